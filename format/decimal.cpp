// DecimalSum: exact sums of decimal texts.
#include "format/decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Adds decimal texts exactly by holding the sum as an integer count of units of 10^-iScale. Add
// parses a text, lets Rescale widen the sum to the larger number of decimals and brings the new
// value to the same scale. A failure clears bExact, after which Add refuses everything until Clear
// or SetDouble starts again. Text puts the point back in, and Value goes through Text.
constexpr int kMaxDigits = 36;  // well inside the 38 digits of a signed 128-bit integer

__int128 Pow10(int n) {
  __int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

const __int128 kLimit = Pow10(kMaxDigits);

bool InRange(__int128 v) { return v < kLimit && v > -kLimit; }

}  // namespace

void DecimalSum::Clear() {
  myUnits = 0;
  iScale = 0;
  bExact = true;
}

bool DecimalSum::Rescale(int iNewScale) {
  // The scale only grows: 12.5 is 125 at scale 1, and adding "0.25" makes it 1250 at scale 2, then
  // 1275.
  if (iNewScale <= iScale) return true;
  if (iNewScale > kMaxDigits) return false;
  __int128 f = Pow10(iNewScale - iScale);
  // Tested by division before the multiplication, so the product cannot leave the range.
  __int128 limit = kLimit / f;
  if (myUnits >= limit || myUnits <= -limit) return false;
  myUnits *= f;
  iScale = iNewScale;
  return true;
}

bool DecimalSum::Add(const char* lpcszText) {
  if (!bExact) return false;
  auto fail = [this] {
    bExact = false;
    return false;
  };
  if (!lpcszText) return fail();
  const char* s = lpcszText;
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  __int128 value = 0;
  int decimals = 0, digits = 0;
  bool point = false;
  for (; (*s >= '0' && *s <= '9') || (*s == '.' && !point); ++s) {
    if (*s == '.') {
      point = true;
      continue;
    }
    if (value == 0 && *s == '0' && !point) continue;  // leading zeros count for nothing
    if (++digits > kMaxDigits) return fail();
    value = value * 10 + (*s - '0');
    if (point) ++decimals;
  }
  bool any = false;
  // Leading zeros are not counted in digits, so the text is searched again to tell "0" from a
  // blank.
  for (const char* t = lpcszText; t < s; ++t) any = any || (*t >= '0' && *t <= '9');
  while (*s == ' ' || *s == '\t') ++s;
  if (*s != 0) return fail();
  if (!any) {
    // An empty or blank value counts as zero, as an empty numeric field reads.
    for (const char* t = lpcszText; *t; ++t)
      if (*t != ' ' && *t != '\t') return fail();
    return true;
  }
  if (!Rescale(decimals)) return fail();
  value *= Pow10(iScale - decimals);
  myUnits += negative ? -value : value;
  if (!InRange(myUnits)) return fail();
  return true;
}

bool DecimalSum::SetDouble(double d) {
  Clear();
  if (!std::isfinite(d)) {
    bExact = false;
    return false;
  }
  return Add(FormatDoubleNoNegativeZero(d).c_str());
}

std::string DecimalSum::Text() const {
  __int128 v = myUnits < 0 ? -myUnits : myUnits;
  std::string digits;
  // Runs at least once, so zero gives "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  if (iScale > 0) {
    // Keeps a digit before the point: 5 units at scale 2 are padded to "005" and become "0.05".
    if (static_cast<int>(digits.size()) <= iScale) digits.insert(0, static_cast<std::size_t>(iScale + 1 - digits.size()), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(iScale), ".");
  }
  if (myUnits < 0) digits.insert(digits.begin(), '-');
  return digits;
}

double DecimalSum::Value() const { return std::strtod(Text().c_str(), nullptr); }

std::string FormatDoubleNoNegativeZero(double d) {
  // The first call only measures the length.
  int n = std::snprintf(nullptr, 0, "%f", d);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%f", d);
  s.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  // Also catches small negative numbers that "%f" rounds to zero.
  if (!s.empty() && s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  return s;
}
