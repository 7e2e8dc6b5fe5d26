// COMPARE: key comparison by index type (see compare.h).
#include "storage/compare.h"

#include <cstdint>
#include <cstring>

#include "platform/ansi.h"
#include "storage/btreepage.h"

COMPARERS Compare(const char* lpcszKey1, const char* lpcszKey2, IndexTypes IndexType) {
  return IndexType == NUMERIC_INDEX ? RealCompare(lpcszKey1, lpcszKey2) : CharCompare(lpcszKey1, lpcszKey2);
}

COMPARERS CompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                       const unsigned long dwNumber2, IndexTypes IndexType) {
  return IndexType == NUMERIC_INDEX ? RealCompareExact(lpcszKey1, dwNumber1, lpcszKey2, dwNumber2)
                                    : CharCompareExact(lpcszKey1, dwNumber1, lpcszKey2, dwNumber2);
}

COMPARERS CharCompare(const char* lpcszKey1, const char* lpcszKey2) {
  int i = lstrcmp(lpcszKey1, lpcszKey2);
  return i < 0 ? LESS_THAN : (i == 0 ? EQUAL : GREATER_THAN);
}

COMPARERS RealCompare(const char* lpcszKey1, const char* lpcszKey2) {
  int c = CompareNumberText(lpcszKey1, lpcszKey2);
  return c < 0 ? LESS_THAN : (c > 0 ? GREATER_THAN : EQUAL);
}

namespace {

// A number text taken apart: sign, integer digits without leading zeros and
// fraction digits without trailing zeros.
struct NumberParts {
  bool bNegative = false;
  const char* pInt = "";
  std::size_t nInt = 0;
  const char* pFrac = "";
  std::size_t nFrac = 0;
  bool bDigits = false;   // at least one digit
  const char* pEnd = "";  // the first character after the number
};

NumberParts Parse(const char* s) {
  NumberParts n;
  if (s == nullptr) return n;
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '-' || *s == '+') n.bNegative = *s++ == '-';
  const char* i = s;
  while (*s >= '0' && *s <= '9') ++s;
  n.bDigits = s > i;
  while (i < s && *i == '0') ++i;
  n.pInt = i;
  n.nInt = static_cast<std::size_t>(s - i);
  if (*s == '.') {
    const char* f = ++s;
    while (*s >= '0' && *s <= '9') ++s;
    n.bDigits = n.bDigits || s > f;
    std::size_t len = static_cast<std::size_t>(s - f);
    while (len > 0 && f[len - 1] == '0') --len;
    n.pFrac = f;
    n.nFrac = len;
  }
  n.pEnd = s;
  if (n.nInt == 0 && n.nFrac == 0) n.bNegative = false;  // zero has no sign
  return n;
}

// Compares the magnitudes.
int CompareMagnitude(const NumberParts& a, const NumberParts& b) {
  if (a.nInt != b.nInt) return a.nInt < b.nInt ? -1 : 1;
  for (std::size_t i = 0; i < a.nInt; ++i)
    if (a.pInt[i] != b.pInt[i]) return a.pInt[i] < b.pInt[i] ? -1 : 1;
  std::size_t n = a.nFrac < b.nFrac ? a.nFrac : b.nFrac;
  for (std::size_t i = 0; i < n; ++i)
    if (a.pFrac[i] != b.pFrac[i]) return a.pFrac[i] < b.pFrac[i] ? -1 : 1;
  if (a.nFrac != b.nFrac) return a.nFrac < b.nFrac ? -1 : 1;
  return 0;
}

}  // namespace

int CompareNumberText(const char* lpcsz1, const char* lpcsz2) {
  NumberParts a = Parse(lpcsz1), b = Parse(lpcsz2);
  if (a.bNegative != b.bNegative) return a.bNegative ? -1 : 1;
  int c = CompareMagnitude(a, b);
  return a.bNegative ? -c : c;
}

bool IsNumberText(const char* lpcsz) {
  if (lpcsz == nullptr) return false;
  NumberParts n = Parse(lpcsz);
  if (!n.bDigits) return false;
  const char* s = n.pEnd;
  while (*s == ' ' || *s == '\t') ++s;
  return *s == 0;
}

int CompareIndexKeys(const char* lpcszKey1, const char* lpcszKey2, IndexTypes IndexType, KEYDECODE pfnDecode,
                     int bCaseBlind) {
  char a[MaxKeyLen + 1], b[MaxKeyLen + 1];
  const char* in[2] = {lpcszKey1 ? lpcszKey1 : "", lpcszKey2 ? lpcszKey2 : ""};
  char* out[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    std::size_t n = strnlen(in[i], MaxKeyLen);
    std::memcpy(out[i], in[i], n);
    if (IndexType != NUMERIC_INDEX)
      while (n > 0 && out[i][n - 1] == ' ') --n;
    out[i][n] = 0;
    if (pfnDecode) pfnDecode(out[i]);
  }
  int c = IndexType == NUMERIC_INDEX ? CompareNumberText(a, b) : (bCaseBlind ? lstrcmpi(a, b) : lstrcmp(a, b));
  c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return pfnDecode ? -c : c;
}

COMPARERS CharCompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                           const unsigned long dwNumber2) {
  COMPARERS c = CharCompare(lpcszKey1, lpcszKey2);
  return c == EQUAL ? CompareDWORDS(dwNumber1, dwNumber2) : c;
}

COMPARERS RealCompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                           const unsigned long dwNumber2) {
  COMPARERS c = RealCompare(lpcszKey1, lpcszKey2);
  return c == EQUAL ? CompareDWORDS(dwNumber1, dwNumber2) : c;
}

COMPARERS CompareDWORDS(const unsigned long dwNumber1, const unsigned long dwNumber2) {
  if (dwNumber1 == dwNumber2) return EQUAL;
  auto diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(dwNumber1 - dwNumber2));
  return diff < 0 ? LESS_THAN : GREATER_THAN;
}
