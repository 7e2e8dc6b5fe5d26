// Construction, copying and destruction of the shared storage records.
#include "storerec.h"

#include <cstdlib>
#include <cstring>

#include "platform/assertbox.h"

namespace {

// Heap copy of a text; null stays null.
char* Dup(const char* s) {
  // An empty text is not null: it gets a one-byte block of its own, so the two stay distinct. A
  // failed allocation also returns null and then looks like an absent text.
  if (s == nullptr) return nullptr;
  std::size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p != nullptr) std::memcpy(p, s, n);
  return p;
}

}  // namespace

// Each object frees its own name and picture, so sharing the pointers here would free them twice.
TFIELDDEF::TFIELDDEF(const TFIELDDEF& other)
    : lpszName(Dup(other.lpszName)),
      dwNumber(other.dwNumber),
      dwType(other.dwType),
      lpszPicture(Dup(other.lpszPicture)),
      wLength(other.wLength),
      bDecimalPlaces(other.bDecimalPlaces),
      bIndexed(other.bIndexed) {}

TFIELDDEF& TFIELDDEF::operator=(const TFIELDDEF& other) {
  if (this != &other) {
    SetName(other.lpszName);
    SetPicture(other.lpszPicture);
    dwNumber = other.dwNumber;
    dwType = other.dwType;
    wLength = other.wLength;
    bDecimalPlaces = other.bDecimalPlaces;
    bIndexed = other.bIndexed;
  }
  return *this;
}

TFIELDDEF::~TFIELDDEF() {
  std::free(lpszName);
  std::free(lpszPicture);
}

void TFIELDDEF::SetName(const char* lpcszName) {
  // The copy is made before the old text is freed, so the argument may be the current name itself
  // or a part of it.
  char* copy = Dup(lpcszName);
  std::free(lpszName);
  lpszName = copy;
}

void TFIELDDEF::SetPicture(const char* lpcszPicture) {
  char* copy = Dup(lpcszPicture);
  std::free(lpszPicture);
  lpszPicture = copy;
}

TFLE::~TFLE() {
  // An entry is expected to own a definition by the time it is destroyed; a missing one is
  // reported through Assert.
  if (FieldDef == nullptr) {
    Assert("ASSERT(FieldDef != NULL) failed", __LINE__, "STOREREC.CPP");
    return;
  }
  delete FieldDef;
}

void AppendFieldEntry(TFLE** ppHead, TFLE* pEntry) {
  if (*ppHead == nullptr) {
    pEntry->next = pEntry->prev = pEntry;
    *ppHead = pEntry;
    return;
  }
  // The head's prev is the last entry, so appending needs no walk. With A and B in the list, C
  // gets prev B and next A, then B.next and A.prev become C; the head stays A.
  TFLE* head = *ppHead;
  TFLE* last = head->prev;
  pEntry->prev = last;
  pEntry->next = head;
  last->next = pEntry;
  head->prev = pEntry;
}

void DestroyFieldList(TFLE** ppHead) {
  TFLE* head = *ppHead;
  if (head == nullptr) return;
  // With one entry head->prev is the head itself, so its own next becomes null and the loop
  // deletes just that entry.
  head->prev->next = nullptr;  // open the ring, then walk it
  for (TFLE* p = head; p != nullptr;) {
    TFLE* n = p->next;
    delete p;
    p = n;
  }
  *ppHead = nullptr;
}

std::uint32_t CountFieldList(const TFLE* pHead) {
  if (pHead == nullptr) return 0;
  std::uint32_t n = 0;
  const TFLE* p = pHead;
  do {
    ++n;
    p = p->next;
  } while (p != nullptr && p != pHead);
  return n;
}

MemoPointer ParseMemoPointer(const char* lpcsz, std::size_t cchMax, std::uint32_t* pdwValue) {
  std::uint64_t v = 0;
  *pdwValue = 0;
  if (lpcsz == nullptr) return MemoPointer::None;
  std::size_t i = 0;
  while (i < cchMax && lpcsz[i] == ' ') ++i;
  bool bDigits = false;
  for (; i < cchMax && lpcsz[i] >= '0' && lpcsz[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned>(lpcsz[i] - '0');
    // Testing after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however many digits follow. 4294967295 is accepted, 4294967296 is
    // Damaged.
    if (v > 0xFFFFFFFFull) return MemoPointer::Damaged;
    bDigits = true;
  }
  while (i < cchMax && lpcsz[i] == ' ') ++i;
  // Only the end of the field or a zero byte may follow the trailing blanks: "  12 " gives 12,
  // while "1 2" stops at the 2 and is Damaged.
  if (i < cchMax && lpcsz[i] != '\0') return MemoPointer::Damaged;
  if (!bDigits || v == 0) return MemoPointer::None;
  *pdwValue = static_cast<std::uint32_t>(v);
  return MemoPointer::Memo;
}

TMEMO::TMEMO()
    : MemoBuffer(static_cast<char*>(std::calloc(MAX_MEMO, 1))),
      lpszBufferCopy(static_cast<char*>(std::calloc(MAX_MEMO, 1))) {}

// Only this buffer's own memory goes; next is not followed, so the rest of a chain must be
// destroyed separately.
TMEMO::~TMEMO() {
  std::free(MemoName);
  std::free(MemoBuffer);
  std::free(lpszBufferCopy);
}
