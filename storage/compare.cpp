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

// Reads the number at s, looking at the characters before e only.
NumberParts Parse(const char* s, const char* e) {
  NumberParts n;
  if (s == nullptr) return n;
  while (s < e && (*s == ' ' || *s == '\t')) ++s;
  if (s < e && (*s == '-' || *s == '+')) n.bNegative = *s++ == '-';
  const char* i = s;
  while (s < e && *s >= '0' && *s <= '9') ++s;
  n.bDigits = s > i;
  while (i < s && *i == '0') ++i;
  n.pInt = i;
  n.nInt = static_cast<std::size_t>(s - i);
  if (s < e && *s == '.') {
    const char* f = ++s;
    while (s < e && *s >= '0' && *s <= '9') ++s;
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

NumberParts Parse(const char* s) { return Parse(s, s ? s + std::strlen(s) : s); }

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

namespace {
int CompareParts(const NumberParts& a, const NumberParts& b) {
  if (a.bNegative != b.bNegative) return a.bNegative ? -1 : 1;
  int c = CompareMagnitude(a, b);
  return a.bNegative ? -c : c;
}
}  // namespace

int CompareNumberText(const char* lpcsz1, const char* lpcsz2) { return CompareParts(Parse(lpcsz1), Parse(lpcsz2)); }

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

// ---- stored keys ------------------------------------------------------------

namespace {

// The stored key as CompareIndexKeys reads it: up to its zero byte, text keys
// without their trailing blanks.
std::size_t KeyLength(const char* k, unsigned width, IndexTypes type) {
  std::size_t n = strnlen(k, width > MaxKeyLen ? MaxKeyLen : width);
  if (type != NUMERIC_INDEX)
    while (n > 0 && k[n - 1] == ' ') --n;
  return n;
}

// The first-level weights of the collation, numbered 1, 2, ... in their
// order (0 for the zero byte), so that eight of them fit a 64-bit number.
struct PrimaryRanks {
  std::uint8_t rank[256];
  PrimaryRanks() {
    unsigned w[256];
    for (int c = 0; c < 256; ++c) w[c] = platform::CollationPrimary(static_cast<unsigned char>(c));
    for (int c = 0; c < 256; ++c) {
      // The number of distinct weights below this one.
      bool seen[1024] = {false};
      unsigned below = 0;
      for (int d = 0; d < 256; ++d)
        if (w[d] < w[c] && w[d] < 1024 && !seen[w[d]]) {
          seen[w[d]] = true;
          ++below;
        }
      rank[c] = static_cast<std::uint8_t>(below);
    }
  }
};

const PrimaryRanks& Ranks() {
  static const PrimaryRanks r;
  return r;
}

std::uint64_t TextPrefix(const char* k, std::size_t n) {
  const std::uint8_t* rank = Ranks().rank;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i)
    v = (v << 8) | (i < n ? rank[static_cast<unsigned char>(k[i])] : 0u);
  return v;
}

// Numbers: a class byte (negatives below 0x80 by their number of integer
// digits, zero 0x80, positives above), then the digits as nibbles (digit + 1,
// ended by 0; for negatives the complement), as far as they fit.
std::uint64_t NumberPrefix(const char* k, std::size_t n) {
  NumberParts p = Parse(k, k + n);
  if (p.nInt == 0 && p.nFrac == 0) return std::uint64_t{0x80} << 56;
  std::uint64_t v = p.bNegative ? 0x7Fu - p.nInt : 0x81u + p.nInt;
  std::size_t total = p.nInt + p.nFrac;
  for (std::size_t i = 0; i < 14; ++i) {
    unsigned nib = 0;
    if (i < total) nib = 1u + static_cast<unsigned>((i < p.nInt ? p.pInt[i] : p.pFrac[i - p.nInt]) - '0');
    v = (v << 4) | (p.bNegative ? 15u - nib : nib);
  }
  return v;
}

}  // namespace

namespace compare_detail {
// Copied once at start (the platform's tables are fixed). Until then (the
// start of other static objects) it is all zero, and QuickStoredTextOrder
// leaves every comparison to the full one.
PrimaryWeights::PrimaryWeights() {
  for (int c = 0; c < 256; ++c)
    w[c] = static_cast<unsigned short>(platform::CollationPrimary(static_cast<unsigned char>(c)));
}
const PrimaryWeights kPrimary;
}  // namespace compare_detail

int CompareStoredKeys(const char* lpcszKey1, const char* lpcszKey2, unsigned width, IndexTypes IndexType,
                      KEYDECODE pfnDecode, int bCaseBlind) {
  if (pfnDecode == nullptr) {
    int q = IndexType != NUMERIC_INDEX ? QuickStoredTextOrder(lpcszKey1, lpcszKey2, width)
                                       : QuickStoredNumberOrder(lpcszKey1, lpcszKey2, width);
    if (q != 2) return q;
  }
  if (pfnDecode != nullptr) {
    char a[MaxKeyLen + 1], b[MaxKeyLen + 1];
    std::size_t na = strnlen(lpcszKey1, width), nb = strnlen(lpcszKey2, width);
    std::memcpy(a, lpcszKey1, na);
    a[na] = 0;
    std::memcpy(b, lpcszKey2, nb);
    b[nb] = 0;
    return CompareIndexKeys(a, b, IndexType, pfnDecode, bCaseBlind);
  }
  std::size_t na = KeyLength(lpcszKey1, width, IndexType), nb = KeyLength(lpcszKey2, width, IndexType);
  int c = IndexType == NUMERIC_INDEX
              ? CompareParts(Parse(lpcszKey1, lpcszKey1 + na), Parse(lpcszKey2, lpcszKey2 + nb))
              : platform::CollateN(lpcszKey1, na, lpcszKey2, nb, !bCaseBlind);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::uint64_t StoredKeyPrefix(const char* lpcszKey, unsigned width, IndexTypes IndexType, KEYDECODE pfnDecode) {
  if (pfnDecode == nullptr) {
    std::size_t n = KeyLength(lpcszKey, width, IndexType);
    return IndexType == NUMERIC_INDEX ? NumberPrefix(lpcszKey, n) : TextPrefix(lpcszKey, n);
  }
  // The order of the decoded keys, reversed.
  char a[MaxKeyLen + 1];
  std::size_t n = KeyLength(lpcszKey, width, IndexType);
  std::memcpy(a, lpcszKey, n);
  a[n] = 0;
  pfnDecode(a);
  n = std::strlen(a);
  return ~(IndexType == NUMERIC_INDEX ? NumberPrefix(a, n) : TextPrefix(a, n));
}
