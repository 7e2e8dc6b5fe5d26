// Compound-interest factors and calendar routines of the loan libraries.
#include <gtest/gtest.h>

#include <cmath>

#include "calc/finance.h"

using namespace calc;

// Checks the interest factors against closed formulas and the calendar routines against known
// dates, with no state kept between tests. The periodic factors take rate, payments per year and
// count, while the daily ones take rate, count and payments per year, so the last two arguments
// must not be swapped between the families. Rates are yearly percentages: 12 with 12 payments a
// year is 1 % a period.
TEST(Factors, PeriodicFactorsAtOnePercentAMonth) {
  EXPECT_NEAR(SPFV(12, 12, 12), 1.126825030, 1e-9);
  EXPECT_NEAR(USPV(12, 12, 12), 11.25507747, 1e-8);
  EXPECT_NEAR(SPPV(12, 12, 12) * SPFV(12, 12, 12), 1.0, 1e-15);
  // The future value of 12 payments is the present value carried forward.
  EXPECT_NEAR(USFV(12, 12, 12), USPV(12, 12, 12) * SPFV(12, 12, 12), 1e-9);
  // A real power: half a period.
  EXPECT_NEAR(SPFV(12, 12, 0.5), std::sqrt(1.01), 1e-15);
}

// The rate of a period is the yearly rate over 365 times the days the frequency stands for. At 9 %
// and 52 payments that is 0.09 / 365 * 7, about 0.001726.
TEST(Factors, DailyFactorsUseTheDaysOfThePeriod) {
  struct Case {
    double freq, days;
  } cases[] = {{12, 30.4463}, {24, 15}, {26, 14}, {52, 7}, {4, 91.25}, {1, 365}};
  for (const Case& c : cases) {
    double p = 9.0 / 100 / 365 * c.days;
    EXPECT_NEAR(TSFSPFV(9, 40, c.freq), std::pow(1 + p, 40), 1e-12) << c.freq;
    EXPECT_NEAR(TSFSPPV(9, 40, c.freq), 1 / std::pow(1 + p, 40), 1e-12) << c.freq;
    EXPECT_NEAR(TSFUSPV(9, 40, c.freq), (1 - 1 / std::pow(1 + p, 40)) / p, 1e-9) << c.freq;
  }
  // 30.4463 is its own constant, not 365 / 12.
  EXPECT_NE(TSFSPFV(12, 12, 12), std::pow(1 + 0.12 / 12, 12));
}

// At rate zero the annuity formula is 0 / 0. The limit is the payment count itself, and growth is
// 1, so exact comparison is right.
TEST(Factors, ZeroRateTakesTheLimits) {
  EXPECT_EQ(USPV(0, 12, 360), 360);
  EXPECT_EQ(USFV(0, 12, 360), 360);
  EXPECT_EQ(TSFUSPV(0, 360, 12), 360);
  EXPECT_EQ(SPFV(0, 12, 360), 1);
  EXPECT_TRUE(std::isfinite(1 / USPV(0, 12, 360)));
}

TEST(Calendar, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2004));
  EXPECT_FALSE(IsLeapYear(2001));
  // Counts 2000, 2004 and so on to 2028, so a leap year at the start is included. A reversed range
  // gives 0.
  EXPECT_EQ(LeapYearsBetween(2000, 2030), 8);
  EXPECT_EQ(LeapYearsBetween(2001, 2002), 0);
  EXPECT_EQ(LeapYearsBetween(2030, 2000), 0);
}

TEST(Calendar, MonthLengthsRunOnPastDecember) {
  EXPECT_EQ(MonthLength(2003, 2), 28);
  EXPECT_EQ(MonthLength(2004, 2), 29);
  EXPECT_EQ(MonthLength(2003, 13), 31);  // January 2004
  EXPECT_EQ(MonthLength(2003, 14), 29);  // February 2004
  EXPECT_EQ(MonthLength(2004, 14), 28);  // February 2005
  EXPECT_EQ(MonthLength(2004, 0), 0);
}

TEST(Calendar, DayOfYearAndBack) {
  EXPECT_EQ(day_of_year(2000, 3, 1), 61);
  EXPECT_EQ(day_of_year(1900, 3, 1), 60);
  EXPECT_EQ(day_of_year(2001, 1, 17), 17);
  // Month 0 adds no days, so the day comes back unchanged.
  EXPECT_EQ(day_of_year(2001, 0, 5), 5);
  struct Case {
    int year, yearday, month, day;
  } cases[] = {{2001, 60, 3, 1}, {2000, 60, 2, 29}, {2001, 365, 12, 31}, {2000, 366, 12, 31},
               {2001, 1, 1, 1},  {2001, 0, 1, 0},   {2001, 400, 12, 66}};
  // A day past the year's end stays in December: 400 less the 334 days before it is 66. The -1
  // start values expose a result that is never written.
  for (const Case& c : cases) {
    std::int16_t m = -1, d = -1;
    month_day(static_cast<std::int16_t>(c.year), static_cast<std::int16_t>(c.yearday), &m, &d);
    EXPECT_EQ(m, c.month) << c.year << " " << c.yearday;
    EXPECT_EQ(d, c.day) << c.year << " " << c.yearday;
  }
  // Every day of a leap and a common year goes there and back.
  for (int y : {2000, 2001})
    for (int yd = 1; yd <= (IsLeapYear(y) ? 366 : 365); ++yd) {
      std::int16_t m, d;
      month_day(static_cast<std::int16_t>(y), static_cast<std::int16_t>(yd), &m, &d);
      ASSERT_EQ(day_of_year(static_cast<std::int16_t>(y), m, d), yd);
    }
}

// 0 means accepted. Empty text passes, as does 02301999, so the day is not held to the month's
// length; 9998 passes as a year but 9999 and 0999 do not.
TEST(Calendar, FirstDueDateTextCheck) {
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"", 0},         {"02301999", 0}, {"12319998", 0}, {"01012000", 0}, {"13012000", 1}, {"01019999", 1},
      {"0101200", 1},  {"010120001", 1}, {"01a12000", 1}, {"01/12000", 1}, {"00012000", 1}, {"01002000", 1},
      {"01010999", 1}, {"01322000", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(invalid(c.text), c.result) << "\"" << c.text << "\"";
}
