// DecimalSum: exact sums of stored decimal texts, checked against integer cents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "format/decimal.h"
#include "format/stringcls.h"

namespace {

TEST(DecimalSum, AddsInTheFieldsOwnDecimals) {
  struct Case {
    std::vector<const char*> values;
    const char* text;
  };
  const Case cases[] = {
      {{"100.50", "200.00", "0.25"}, "300.75"},
      {{"0.10", "0.20"}, "0.30"},                       // 0.1 + 0.2 is not 0.3 in doubles
      {{"10.25", "-10.25"}, "0.00"},                    // netting to zero: no sign
      {{"-0.05", "0.01"}, "-0.04"},
      {{"  12.5", "1.125 "}, "13.625"},                 // blanks as the driver leaves them; more decimals rescale
      {{"99999999999.99", "99999999999.99", "99999999999.99", "99999999999.99", "99999999999.99",
        "99999999999.99", "99999999999.99", "99999999999.99", "99999999999.99", "99999999999.99",
        "99999999999.99"},
       "1099999999999.89"},
      {{"", "   ", "7"}, "7"},                          // an empty field counts as zero
      {{"-0.00"}, "0.00"},
      {{"+3", "0004.50"}, "7.50"},
      {{}, "0"},
  };
  for (const auto& c : cases) {
    DecimalSum sum;
    for (const char* v : c.values) EXPECT_TRUE(sum.Add(v)) << v;
    EXPECT_TRUE(sum.IsExact());
    EXPECT_EQ(c.text, sum.Text());
  }
}

TEST(DecimalSum, ForeignTextMakesTheSumInexactAndSaysSo) {
  const char* bad[] = {"12,50", "abc", "1.2.3", "1e5", "--1", "1234567890123456789012345678901234567"};
  for (const char* b : bad) {
    DecimalSum sum;
    ASSERT_TRUE(sum.Add("1.00"));
    EXPECT_FALSE(sum.Add(b)) << b;
    EXPECT_FALSE(sum.IsExact()) << b;
    EXPECT_FALSE(sum.Add("1.00")) << "stays inexact after " << b;
  }
}

// Many random cent values: the sum matches integer cents where a running double drifts.
TEST(DecimalSum, RandomCentTablesMatchIntegerCents) {
  std::mt19937_64 rng(20);
  int doubleWrong = 0;
  for (int table = 0; table < 200; ++table) {
    DecimalSum sum;
    std::int64_t cents = 0;
    double running = 0;
    for (int i = 0; i < 5000; ++i) {
      std::int64_t v = static_cast<std::int64_t>(rng() % 200000000) - (table % 4 == 0 ? 100000000 : 0);
      cents += v;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", static_cast<long long>((v < 0 ? -v : v) / 100),
                    static_cast<long long>((v < 0 ? -v : v) % 100));
      ASSERT_TRUE(sum.Add(buf));
      running += ReadNumber(buf);
    }
    char expected[40];
    std::int64_t a = cents < 0 ? -cents : cents;
    std::snprintf(expected, sizeof expected, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    EXPECT_EQ(expected, sum.Text());
    // The old way: "%f" of the running double, cut after two decimals.
    char viaDouble[64];
    std::snprintf(viaDouble, sizeof viaDouble, "%f", running);
    std::string cut = viaDouble;
    cut.resize(cut.find('.') + 3);
    doubleWrong += cut != expected;
  }
  // The fixture is one where doubles go wrong, so the comparison means something.
  EXPECT_GT(doubleWrong, 0);
}

TEST(DecimalSum, DoublesPrintWithoutANegativeZero) {
  EXPECT_EQ("0.000000", FormatDoubleNoNegativeZero(-0.0));
  EXPECT_EQ("0.000000", FormatDoubleNoNegativeZero(-0.0000001));
  EXPECT_EQ("-0.000001", FormatDoubleNoNegativeZero(-0.000001));
  EXPECT_EQ("-2.500000", FormatDoubleNoNegativeZero(-2.5));
  String s(-0.0);
  EXPECT_STREQ("0.000000", s.c_str());
  s = -1e-9;
  EXPECT_STREQ("0.000000", s.c_str());
}

}  // namespace
