// DecimalSum: the exact sum of decimal texts such as the stored values of
// numeric fields ("-1234.56"), kept as an integer count of the smallest
// unit seen (cents for two decimals) so that no binary rounding creeps in.
// A sum that reads zero prints without a sign.
#pragma once

#include <string>

class DecimalSum {
 public:
  // Adds the decimal text (leading blanks, an optional sign, digits, an
  // optional point and decimals; trailing blanks). Returns false, and keeps
  // the sum unusable (IsExact() false), for any other text or when the sum
  // leaves the range of 36 digits.
  bool Add(const char* lpcszText);
  // Starts again from a binary number, taken as "%f" writes it (six decimals).
  bool SetDouble(double d);
  void Clear();

  bool IsExact() const { return bExact; }
  int Decimals() const { return iScale; }
  // The sum as a decimal text with Decimals() decimals ("0" style for none):
  // "300.75", "-0.05", "0.00" (never "-0.00").
  std::string Text() const;
  // The sum as the nearest double.
  double Value() const;

 private:
  __int128 myUnits = 0;  // the sum times 10^iScale
  int iScale = 0;
  bool bExact = true;

  bool Rescale(int iNewScale);
};

// The decimal text of d as "%f" writes it, without the sign of a zero ("-0.000000" reads "0.000000").
std::string FormatDoubleNoNegativeZero(double d);
