// QueryKeys: a query table's keys in memory (see querykeys.h).
#include "data/querykeys.h"

#include <algorithm>
#include <cstring>

#include "storage/btree.h"
#include "storage/compare.h"

// Cutting the width to MaxKeyLen keeps the padded key within the MaxKeyLen + 1 bytes that Format
// clears, with room for the ending zero.
QueryKeys::QueryKeys(unsigned wKeySize, IndexTypes Type)
    : wKeySize_(std::min<unsigned>(wKeySize, MaxKeyLen)), type_(Type) {}

// Pads each key with blanks to the full width: numeric keys on the left, others on the right. At
// width 5, "42" becomes "   42" as a number and "42   " as text. Longer keys keep their first
// wKeySize_ characters, and lpszOut must hold MaxKeyLen + 1 bytes.
void QueryKeys::Format(const char* lpcszKey, char* lpszOut) const {
  std::memset(lpszOut, 0, MaxKeyLen + 1);
  std::size_t n = lpcszKey ? strnlen(lpcszKey, wKeySize_) : 0;
  if (type_ == NUMERIC_INDEX) {
    std::memset(lpszOut, ' ', wKeySize_ - n);
    std::memcpy(lpszOut + (wKeySize_ - n), lpcszKey, n);
  } else {
    std::memcpy(lpszOut, lpcszKey, n);
    std::memset(lpszOut + n, ' ', wKeySize_ - n);
  }
}

// Takes off the padding Format added, so a text key's own trailing blanks are lost too. The caller
// must pass i within range; a null lpszKey asks for the number alone.
void QueryKeys::Item(std::size_t i, char* lpszKey, unsigned long& dwNumber) const {
  const Entry& e = items_[i];
  dwNumber = e.number;
  if (lpszKey == nullptr) return;
  std::size_t n = strnlen(e.key, wKeySize_);
  if (type_ == NUMERIC_INDEX) {
    std::size_t b = 0;
    while (b < n && e.key[b] == ' ') ++b;
    std::memmove(lpszKey, e.key + b, n - b);
    lpszKey[n - b] = 0;
  } else {
    while (n > 0 && e.key[n - 1] == ' ') --n;
    std::memmove(lpszKey, e.key, n);
    lpszKey[n] = 0;
  }
}

// Equal keys are ordered by record number, which lets Remove find one exact pair among duplicates.
int QueryKeys::Less(const Entry& a, const Entry& b) const {
  int c = CompareIndexKeys(a.key, b.key, type_, nullptr, 0);
  if (c != 0) return c < 0;
  return a.number < b.number;
}

void QueryKeys::Sort() {
  if (sorted_) return;
  std::stable_sort(items_.begin(), items_.end(), [this](const Entry& a, const Entry& b) { return Less(a, b) != 0; });
  sorted_ = true;
}

void QueryKeys::Add(const char* lpcszKey, unsigned long dwNumber) {
  Entry e;
  Format(lpcszKey, e.key);
  e.number = static_cast<std::uint32_t>(dwNumber);
  // Keys arriving in order need no sort later. After 3 and 5, adding 4 clears the flag, and the
  // next move or Remove sorts.
  if (sorted_ && !items_.empty() && Less(e, items_.back())) sorted_ = false;
  items_.push_back(e);
}

int QueryKeys::Remove(const char* lpcszKey, unsigned long dwNumber) {
  if (dwNumber == 0) return 0;
  Sort();
  Entry e;
  Format(lpcszKey, e.key);
  e.number = static_cast<std::uint32_t>(dwNumber);
  auto at = std::lower_bound(items_.begin(), items_.end(), e,
                             [this](const Entry& a, const Entry& b) { return Less(a, b) != 0; });
  // lower_bound stops at the first entry not less than e; if e is less than that one, the pair is
  // not held.
  if (at == items_.end() || Less(e, *at)) return 0;
  const long r = static_cast<long>(at - items_.begin());
  items_.erase(at);
  // Entries after the erased one shift down: with the cursor at 4, removing entry 2 makes it 3,
  // still on the same item.
  if (r < cur_) {
    --cur_;
  } else if (r == cur_) {
    // The cursor steps back and gone_ marks the gap, so NextItem gives the follower and
    // PreviousItem the predecessor.
    cur_ = r - 1;
    gone_ = true;
  }
  return 1;
}

int QueryKeys::Give(std::size_t i, char* lpszKey, unsigned long& dwNumber) {
  Item(i, lpszKey, dwNumber);
  return 1;
}

int QueryKeys::FirstItem(char* lpszKey, unsigned long& dwNumber) {
  // Minus one stands before the first item, so NextItem moves to 0, or fails when there are no
  // keys.
  cur_ = -1;
  gone_ = false;
  return NextItem(lpszKey, dwNumber);
}

int QueryKeys::NextItem(char* lpszKey, unsigned long& dwNumber) {
  Sort();
  gone_ = false;  // standing before the removed item's place, the next is the one that followed it
  const long n = static_cast<long>(items_.size());
  if (cur_ + 1 < n) return Give(static_cast<std::size_t>(++cur_), lpszKey, dwNumber);
  cur_ = n - 1;  // past the end the cursor stays on the last item
  return 0;
}

int QueryKeys::LastItem(char* lpszKey, unsigned long& dwNumber) {
  Sort();
  gone_ = false;
  cur_ = static_cast<long>(items_.size()) - 1;
  if (cur_ < 0) return 0;
  return Give(static_cast<std::size_t>(cur_), lpszKey, dwNumber);
}

int QueryKeys::PreviousItem(char* lpszKey, unsigned long& dwNumber) {
  Sort();
  const long n = static_cast<long>(items_.size());
  if (gone_) {
    gone_ = false;
    // Remove already put the cursor on the predecessor; stepping back again would skip it.
    if (cur_ >= 0) return Give(static_cast<std::size_t>(cur_), lpszKey, dwNumber);
    cur_ = n > 0 ? 0 : -1;
    return 0;
  }
  // With no position yet, walking backwards starts from the last item.
  if (cur_ < 0) {
    if (n == 0) return 0;
    cur_ = n - 1;
    return Give(static_cast<std::size_t>(cur_), lpszKey, dwNumber);
  }
  if (cur_ == 0) return 0;  // before the first item the cursor stays on the first
  return Give(static_cast<std::size_t>(--cur_), lpszKey, dwNumber);
}

int QueryKeys::CurrentItem(char* lpszKey, unsigned long& dwNumber) {
  Sort();
  if (gone_) {
    gone_ = false;
    return 0;  // the item under the cursor was removed
  }
  if (cur_ < 0 || cur_ >= static_cast<long>(items_.size())) return 0;
  return Give(static_cast<std::size_t>(cur_), lpszKey, dwNumber);
}

// Maps a tree's cursor move to its counterpart here, so one move pointer can serve both stores;
// any other move gives 0.
int QueryKeys::Move(int (BPlusTree::*move)(char*, unsigned long&), char* lpszKey, unsigned long& dwNumber) {
  if (move == &BPlusTree::FirstItem) return FirstItem(lpszKey, dwNumber);
  if (move == &BPlusTree::NextItem) return NextItem(lpszKey, dwNumber);
  if (move == &BPlusTree::LastItem) return LastItem(lpszKey, dwNumber);
  if (move == &BPlusTree::PreviousItem) return PreviousItem(lpszKey, dwNumber);
  if (move == &BPlusTree::CurrentItem) return CurrentItem(lpszKey, dwNumber);
  return 0;
}
