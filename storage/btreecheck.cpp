// IndexFileCheck: the page-by-page check of an index file (btreecheck.h).
#include "storage/btreecheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/byteorder.h"
#include "storage/btreepage.h"

namespace {

std::string F(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text past 511 characters is cut off by vsnprintf, so key text is appended to the result with +
// instead of going through the format.
std::string F(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

using byteorder::Get32;

// Bytes from 0x80 up pass through unchanged; only control bytes and 0x7F are escaped, so byte 7
// becomes \x07. The loop variable is unsigned so that high bytes do not compare as negative.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
    else out += F("\\x%02X", c);
  }
  return out;
}

// The key as a person reads it: without the blanks that pad it to its width.
std::string Unformat(const std::string& key, IndexTypes type) {
  std::size_t a = 0, b = key.size();
  if (type == NUMERIC_INDEX) while (a < b && key[a] == ' ') ++a;
  else while (b > a && key[b - 1] == ' ') --b;
  return key.substr(a, b - a);
}

// Numbers are padded on the left and text on the right: "42" at width 5 gives "   42" or "42   ".
// strnlen never gives more than width, so width - n cannot wrap.
std::string FormatKey(const char* raw, unsigned width, IndexTypes type) {
  std::size_t n = strnlen(raw, width);
  std::string s(raw, n);
  std::string pad(width - n, ' ');
  return type == NUMERIC_INDEX ? pad + s : s + pad;
}

}  // namespace

IndexFileCheck::IndexFileCheck(unsigned wKeySize, IndexTypes type, ReadFn read, ProblemFn problem, ItemFn item,
                               KEYDECODE pfnDecode)
    : wKeySize_(wKeySize),
      type_(type),
      read_(std::move(read)),
      problem_(std::move(problem)),
      item_(std::move(item)),
      decode_(pfnDecode) {}

// Counts the problem even when no callback was given, since Run returns this count.
void IndexFileCheck::Problem(const char* kind, const std::string& text) {
  ++problems_;
  if (problem_) problem_(kind, text);
}

// Equal keys are ordered by record number, ascending and unsigned, even when a decoder reverses
// the order of the keys themselves.
int IndexFileCheck::Cmp(const Item& a, const Item& b) const {
  int c = CompareIndexKeys(a.key.c_str(), b.key.c_str(), type_, decode_, 0);
  if (c != 0) return c;
  return a.number == b.number ? 0 : (a.number < b.number ? -1 : 1);
}

unsigned IndexFileCheck::Run(std::uint64_t qwLength, std::int32_t lRoot, std::int32_t lFirstFree, bool bFreeList) {
  problems_ = 0;
  leafDepth_ = 0;
  size_ = BtRecordSize(wKeySize_);
  // Rounds down, so a partial record at the end counts as outside the file.
  pages_ = qwLength / size_;
  if (qwLength % size_ != 0) Problem("header", "the file's length is not a whole number of records");
  seen_.assign(pages_, 0);
  if (lRoot != 0) {
    if (lRoot < 0 || static_cast<std::uint64_t>(lRoot) >= pages_)
      Problem("page", F("the root page %d lies outside the file (%llu records)", lRoot,
                        static_cast<unsigned long long>(pages_)));
    else
      Walk(lRoot, 1, nullptr, nullptr);
  }
  // Must come after the walk: FreeList relies on the marks Walk leaves in seen_ to recognise a
  // listed record that belongs to the tree.
  if (bFreeList) FreeList(lFirstFree);
  return problems_;
}

// low and high are exclusive bounds, null where there is none. They point into the items vector of
// a calling Walk, which must stay unchanged while its children are walked.
void IndexFileCheck::Walk(std::int32_t page, unsigned depth, const Item* low, const Item* high) {
  if (depth > BT_MAX_HEIGHT) {
    Problem("page", F("page %d lies deeper than %d levels", page, BT_MAX_HEIGHT));
    return;
  }
  if (page <= 0 || static_cast<std::uint64_t>(page) >= pages_) {
    Problem("page", F("a page reference names record %d, outside the file", page));
    return;
  }
  if (seen_[page]) {
    Problem("page", F("page %d is reached twice (the pages form a loop or share a child)", page));
    return;
  }
  // Marked before the children are followed, so a reference back to this page from below is
  // caught.
  seen_[page] = 1;
  std::vector<std::uint8_t> rec(size_);
  if (!read_(static_cast<std::uint64_t>(page) * size_, rec.data(), size_)) {
    Problem("page", F("page %d cannot be read", page));
    return;
  }
  unsigned count = rec[0];
  // This limit keeps every item offset used below inside rec, which has room for exactly
  // BT_PAGE_ITEMS slots.
  if (count > BT_PAGE_ITEMS) {
    Problem("page", F("page %d holds %u items, more than %d", page, count, BT_PAGE_ITEMS));
    return;
  }
  if (count == 0 && depth > 1) {
    Problem("page", F("page %d holds no item", page));
    return;
  }
  std::int32_t first = static_cast<std::int32_t>(Get32(rec.data() + 1));
  std::vector<Item> items;
  // One more child than items: children[0] lies below the first item, children[i + 1] to the right
  // of item i.
  std::vector<std::int32_t> children{first};
  const unsigned slot = wKeySize_ + ItemOverhead;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* it = rec.data() + PageOverhead + i * slot;
    const char* key = reinterpret_cast<const char*>(it + 8);
    // Looks at one byte more than the key size, the place of the stored zero byte; a key filling
    // its whole width is valid only if that byte is zero.
    if (strnlen(key, wKeySize_ + 1) > wKeySize_) {
      Problem("page", F("page %d, item %u: the key has no end within its %u characters", page, i + 1, wKeySize_));
      return;
    }
    Item item{FormatKey(key, wKeySize_, type_), Get32(it)};
    // Equal neighbours (the same key of the same record twice) are in order
    // for the tree; the check of keys against records counts them.
    if (!items.empty() && Cmp(items.back(), item) > 0)
      Problem("order", F("page %d, item %u: key \"", page, i + 1) + Printable(Unformat(item.key, type_)) +
                           "\" is out of order");
    items.push_back(item);
    children.push_back(static_cast<std::int32_t>(Get32(it + 4)));
  }
  for (const Item& item : items) {
    if ((low && Cmp(item, *low) <= 0) || (high && Cmp(item, *high) >= 0))
      Problem("order", F("page %d: key \"", page) + Printable(Unformat(item.key, type_)) +
                           "\" lies outside the range its parent gives it");
    // Items are handed over page by page, a parent's before its children's, so not in key order;
    // misplaced ones are included.
    if (item_) item_(item.key, item.number);
  }
  unsigned zero = 0;
  for (std::int32_t c : children) zero += c == 0;
  if (zero == children.size()) {
    // Depths start at 1, so 0 means no leaf has been met; the first leaf sets the level for the
    // others.
    if (leafDepth_ == 0) leafDepth_ = depth;
    else if (leafDepth_ != depth)
      Problem("page", F("leaf page %d lies on level %u, other leaves on level %u", page, depth, leafDepth_));
    return;
  }
  if (zero != 0) {
    Problem("page", F("page %d has children for some items and none for others", page));
    return;
  }
  // With items 10 and 20, the three children get the ranges low to 10, 10 to 20 and 20 to high.
  for (std::size_t i = 0; i < children.size(); ++i)
    Walk(children[i], depth + 1, i == 0 ? low : &items[i - 1], i == items.size() ? high : &items[i]);
}

// Each free record holds the number of the next one in its first four bytes, and -1 ends the list.
// Marking records in seen_ stops a list that loops.
void IndexFileCheck::FreeList(std::int32_t first) {
  std::int32_t cur = first;
  for (std::uint64_t steps = 0; cur != -1; ++steps) {
    if (cur <= 0 || static_cast<std::uint64_t>(cur) >= pages_) {
      Problem("free list", F("the free list names record %d, outside the file", cur));
      return;
    }
    if (seen_[cur]) {
      Problem("free list", F("the free list names record %d, which is a page of the tree or already listed", cur));
      return;
    }
    seen_[cur] = 1;
    std::uint8_t next[4];
    if (steps > pages_ || !read_(static_cast<std::uint64_t>(cur) * size_, next, 4)) return;
    cur = static_cast<std::int32_t>(Get32(next));
  }
}
