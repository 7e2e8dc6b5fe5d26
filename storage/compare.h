// COMPARE: key comparison by index type. Numeric keys compare as the decimal
// numbers they spell, exactly at any width (no conversion to a binary
// number, so neither 32-bit wrap nor rounding); all others by the locale
// comparison of the platform; the exact forms break ties by record number.
//
// A number text is read as strtod would: leading blanks, an optional sign,
// digits with at most one decimal point; reading stops at the first other
// character, and a text without digits is 0. -0 equals 0.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "storage/btreepage.h"
#include "storage/storerec.h"

enum COMPARERS { LESS_THAN = 10, EQUAL = 11, GREATER_THAN = 12 };

COMPARERS Compare(const char* lpcszKey1, const char* lpcszKey2, IndexTypes IndexType);
COMPARERS CompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                       const unsigned long dwNumber2, IndexTypes IndexType);
COMPARERS CharCompare(const char* lpcszKey1, const char* lpcszKey2);
COMPARERS RealCompare(const char* lpcszKey1, const char* lpcszKey2);
COMPARERS CharCompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                           const unsigned long dwNumber2);
COMPARERS RealCompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                           const unsigned long dwNumber2);
// -1, 0 or 1 as the number in lpcsz1 is less than, equal to or greater than
// the one in lpcsz2.
int CompareNumberText(const char* lpcsz1, const char* lpcsz2);
// Whether the whole text (blanks around it aside) is one number: an optional
// sign, digits and at most one decimal point, with at least one digit.
bool IsNumberText(const char* lpcsz);
// Turns a key of an order-reversing key filter back into the key it came from, in place.
using KEYDECODE = void (*)(char* lpKey);
// Two keys in the order of an index: -1, 0 or 1. Numeric keys by exact value;
// text keys by the locale collation without trailing blanks (with bCaseBlind
// without its case level). With pfnDecode both keys are decoded first and the
// result reversed. Keys of at most MaxKeyLen characters count.
int CompareIndexKeys(const char* lpcszKey1, const char* lpcszKey2, IndexTypes IndexType, KEYDECODE pfnDecode,
                     int bCaseBlind);
// CompareIndexKeys of two keys as the tree stores them: width characters
// (numeric keys right-aligned in blanks, others padded with blanks), ended
// early by a zero byte. Reads at most width bytes of each and copies nothing.
int CompareStoredKeys(const char* lpcszKey1, const char* lpcszKey2, unsigned width, IndexTypes IndexType,
                      KEYDECODE pfnDecode, int bCaseBlind);
// CompareStoredKeys of two text keys without a decoder (case included or
// not) when it is decided where the keys first differ: both have there a
// character that is neither a zero byte nor a blank (so both keys go on past
// it, and all before it is the same in both), and the two characters'
// first-level collation weights differ; or the keys are the same. 2 when
// that does not decide. Reads at most width bytes of each.
inline int QuickStoredTextOrder(const char* lpcszKey1, const char* lpcszKey2, unsigned width);
// The order of two stored number keys when each is blanks followed by a
// whole number without leading zeros (or the one digit 0) up to its end:
// more digits is more, else the digits decide. 2 for any other keys (signs,
// fractions, zeros in front, blanks after): the full comparison answers.
inline int QuickStoredNumberOrder(const char* lpcszKey1, const char* lpcszKey2, unsigned width);
// CompareStoredKeys, the quick answers above first.
inline int StoredKeyOrder(const char* lpcszKey1, const char* lpcszKey2, unsigned width, IndexTypes IndexType,
                          KEYDECODE pfnDecode, int bCaseBlind) {
  if (pfnDecode == nullptr) {
    int q = IndexType != NUMERIC_INDEX ? QuickStoredTextOrder(lpcszKey1, lpcszKey2, width)
                                       : QuickStoredNumberOrder(lpcszKey1, lpcszKey2, width);
    if (q != 2) return q;
  }
  return CompareStoredKeys(lpcszKey1, lpcszKey2, width, IndexType, pfnDecode, bCaseBlind);
}
// A number that orders stored keys (as CompareStoredKeys, case included)
// wherever two of them differ: a smaller prefix means the key comes first.
// Equal prefixes say nothing; the keys are then compared in full. A sort
// computes it once per key.
std::uint64_t StoredKeyPrefix(const char* lpcszKey, unsigned width, IndexTypes IndexType, KEYDECODE pfnDecode);
// Equal, or the sign of the 32-bit difference taken as signed.
COMPARERS CompareDWORDS(const unsigned long dwNumber1, const unsigned long dwNumber2);

namespace compare_detail {
// The first-level collation weight of every character.
struct PrimaryWeights {
  unsigned short w[256];
  PrimaryWeights();
};
extern const PrimaryWeights kPrimary;

inline int DecideAt(unsigned cx, unsigned cy) {
  if (cx == cy) return 0;  // both zero bytes: the same key
  if (cx == 0 || cy == 0 || cx == ' ' || cy == ' ') return 2;
  const unsigned px = kPrimary.w[cx], py = kPrimary.w[cy];
  if (px == py) return 2;
  return px < py ? -1 : 1;
}
}  // namespace compare_detail

inline int QuickStoredTextOrder(const char* lpcszKey1, const char* lpcszKey2, unsigned width) {
  const auto* x = reinterpret_cast<const unsigned char*>(lpcszKey1);
  const auto* y = reinterpret_cast<const unsigned char*>(lpcszKey2);
  if (width > MaxKeyLen) width = MaxKeyLen;  // no key is longer
  unsigned i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the lowest byte that differs or is zero in x.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    for (; i + 8 <= width; i += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, x + i, 8);
      std::memcpy(&b, y + i, 8);
      const std::uint64_t stop = (a ^ b) | ((a - kOnes) & ~a & kHighs);
      if (stop != 0) {
        const unsigned j = i + static_cast<unsigned>(std::countr_zero(stop)) / 8;
        return compare_detail::DecideAt(x[j], y[j]);
      }
    }
  }
  for (; i < width; ++i)
    if (x[i] != y[i] || x[i] == 0) return compare_detail::DecideAt(x[i], y[i]);
  return 0;  // the same key
}

namespace compare_detail {
// The digits of a whole number key (blanks in front, no zeros in front, the
// one digit 0 as no digits), or false for a key of any other form.
inline bool WholeDigits(const unsigned char* k, unsigned width, const unsigned char** pDigits, unsigned* pCount) {
  unsigned i = 0;
  while (i < width && k[i] == ' ') ++i;
  const unsigned start = i;
  while (i < width && k[i] >= '0' && k[i] <= '9') ++i;
  if (i == start || (i < width && k[i] != 0)) return false;
  if (k[start] == '0') {
    if (i - start != 1) return false;
    *pDigits = k + start;
    *pCount = 0;
    return true;
  }
  *pDigits = k + start;
  *pCount = i - start;
  return true;
}
}  // namespace compare_detail

inline int QuickStoredNumberOrder(const char* lpcszKey1, const char* lpcszKey2, unsigned width) {
  if (width > MaxKeyLen) width = MaxKeyLen;  // no key is longer
  const unsigned char *dx = nullptr, *dy = nullptr;
  unsigned nx = 0, ny = 0;
  if (!compare_detail::WholeDigits(reinterpret_cast<const unsigned char*>(lpcszKey1), width, &dx, &nx) ||
      !compare_detail::WholeDigits(reinterpret_cast<const unsigned char*>(lpcszKey2), width, &dy, &ny))
    return 2;
  if (nx != ny) return nx < ny ? -1 : 1;
  const int c = std::memcmp(dx, dy, nx);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
