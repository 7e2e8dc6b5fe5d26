// COMPARE: key comparison by index type (see compare.h).
#include "storage/compare.h"

#include <cstdint>
#include <cstdlib>

#include "platform/ansi.h"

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
  // strtod skips leading blanks and stops at the first character that does
  // not belong to the number; no number gives 0.
  double d = std::strtod(lpcszKey1, nullptr) - std::strtod(lpcszKey2, nullptr);
  return d < 0 ? LESS_THAN : (d > 0 ? GREATER_THAN : EQUAL);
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
