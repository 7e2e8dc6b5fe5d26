// The maturity date of a loan: the worked examples, the repair of days past
// their month's end, and that every result is a real date.
#include <gtest/gtest.h>

#include "calc/finance.h"
#include "calc/maturity.h"

using namespace calc;

namespace {

// A fixed current date keeps the results independent of the day the tests run.
const CalendarDate kToday{2026, 12, 21};

// The term in years, never less than one: 360 monthly payments give 30, while 2 monthly payments
// give 1 and not 0.17.
double Years(double n, double freq) { return n / freq < 1 ? 1 : n / freq; }

// Note the order MaturityDate takes: the skip months come before the frequency and the count.
MaturityResult Mature(const char* due, double freq, double n, std::int16_t skip = 0) {
  return MaturityDate(due, skip, freq, n, Years(n, freq), kToday);
}

}  // namespace

TEST(Maturity, WorkedExamples) {
  // In the first row, thirty years of 365 days fall 8 leap days short of the calendar, so 01/15
  // becomes 01/07.
  struct Case {
    const char* due;
    double freq, n;
    std::int16_t skip;
    int mth, day, yr;
  } cases[] = {
      {"01152000", 12, 360, 0, 1, 7, 2030},   // 8 leap years from 2000 to 2030
      {"03152001", 12, 12, 0, 3, 15, 2002},   // one year, no leap year
      {"06102001", 52, 104, 0, 6, 10, 2003},  // two whole years weekly
      {"06102001", 52, 104, 5, 6, 10, 2003},  // whole years ignore the skip months
      {"01102001", 26, 30, 0, 3, 5, 2002},    // 420 days: a year, a month and 25 days
  };
  for (const Case& c : cases) {
    MaturityResult r = Mature(c.due, c.freq, c.n, c.skip);
    EXPECT_EQ(r.mth, c.mth) << c.due << " " << c.freq << " " << c.n;
    EXPECT_EQ(r.day, c.day) << c.due << " " << c.freq << " " << c.n;
    EXPECT_EQ(r.yr, c.yr) << c.due << " " << c.freq << " " << c.n;
  }
}

TEST(Maturity, StartAndParsedDatesAreHandedBack) {
  MaturityResult r = Mature("03152001", 12, 12);
  EXPECT_EQ(r.orig_mth, 3);
  EXPECT_EQ(r.orig_day, 15);
  EXPECT_EQ(r.orig_yr, 2001);
  EXPECT_EQ(r.fmth, 3);
  EXPECT_EQ(r.fday, 15);
  EXPECT_EQ(r.fyr, 2001);
}

TEST(Maturity, EmptyDueDateStartsToday) {
  MaturityResult r = Mature("", 12, 12);
  // With no due date the parsed fields stay 0 while the orig fields take the current date, which
  // lets a caller tell the two cases apart.
  EXPECT_EQ(r.fmth, 0);
  EXPECT_EQ(r.fday, 0);
  EXPECT_EQ(r.fyr, 0);
  EXPECT_EQ(r.orig_mth, kToday.month);
  EXPECT_EQ(r.orig_day, kToday.day);
  EXPECT_EQ(r.orig_yr, kToday.year);
  EXPECT_EQ(r.yr, kToday.year + 1);
  EXPECT_EQ(r.mth, 12);
}

TEST(Maturity, SkipMonthsMoveMonthlyLoans) {
  // 12 payments from 03/15/2001 with 14 skip months: a year and two months later.
  MaturityResult plain = Mature("03152001", 12, 24);
  // Fourteen skip months are one year and two months. Comparing the month as plain.mth + 2 works
  // only while the plain loan matures in October or earlier; a later month would run over into the
  // next year.
  MaturityResult skipped = Mature("03152001", 12, 24, 14);
  EXPECT_EQ(skipped.yr, plain.yr + 1);
  EXPECT_EQ(skipped.mth, plain.mth + 2);
}

TEST(Maturity, DaysPastTheMonthEndBecomeItsLastDay) {
  struct Case {
    const char* due;
    double freq, n;
    // The raw fields hold the date before the repair. In these rows only the day changes: 02/30
    // becomes 02/28 in 2009 but 02/29 in the leap year 2004.
    int rawMth, rawDay, rawYr, mth, day, yr;
  } cases[] = {
      {"05012002", 24, 48, 4, 31, 2004, 4, 30, 2004},
      {"12312007", 12, 2, 2, 30, 2009, 2, 28, 2009},
      {"12312002", 12, 2, 2, 30, 2004, 2, 29, 2004},
  };
  for (const Case& c : cases) {
    MaturityResult r = Mature(c.due, c.freq, c.n);
    EXPECT_EQ(r.rawMth, c.rawMth) << c.due;
    EXPECT_EQ(r.rawDay, c.rawDay) << c.due;
    EXPECT_EQ(r.rawYr, c.rawYr) << c.due;
    EXPECT_EQ(r.mth, c.mth) << c.due;
    EXPECT_EQ(r.day, c.day) << c.due;
    EXPECT_EQ(r.yr, c.yr) << c.due;
  }
}

TEST(Maturity, EveryResultIsARealDateAndRealDatesAreKept) {
  const double freqs[] = {12, 24, 26, 52, 4, 2, 1, 0.5};
  // Counts results whose raw date was not real, so that the check at the end can prove the repair
  // was exercised at all.
  int repaired = 0;
  for (double f : freqs)
    for (int n : {1, 2, 5, 11, 12, 13, 23, 24, 30, 48, 60, 104, 359, 360, 480})
      for (int y : {1999, 2000, 2003, 2004})
        for (int m = 1; m <= 12; ++m)
          for (int d : {1, 2, 15, 28, 29, 30, 31}) {
            // Leaves out starts such as 02/30, so every input here is a real date.
            if (d > MonthLength(y, m)) continue;
            char due[11];
            std::snprintf(due, sizeof due, "%02d%02d%04d", m, d, y);
            for (std::int16_t skip : {0, 3, 13}) {
              MaturityResult r = Mature(due, f, n, skip);
              // The loops make over 100,000 cases, and ASSERT stops at the first bad one. The
              // month is checked before the day because MonthLength needs a valid month.
              ASSERT_GE(r.mth, 1) << due << " " << f << " " << n;
              ASSERT_LE(r.mth, 12) << due << " " << f << " " << n;
              ASSERT_GE(r.day, 1) << due << " " << f << " " << n;
              ASSERT_LE(r.day, MonthLength(r.yr, r.mth)) << due << " " << f << " " << n;
              // The month range is tested first, so the short circuit keeps MonthLength from
              // seeing a month outside 1 to 12. A raw date that is already real must come through
              // unchanged.
              bool rawReal = r.rawMth >= 1 && r.rawMth <= 12 && r.rawDay >= 1 &&
                             r.rawDay <= MonthLength(r.rawYr, r.rawMth);
              if (rawReal) {
                ASSERT_EQ(r.mth, r.rawMth);
                ASSERT_EQ(r.day, r.rawDay);
                ASSERT_EQ(r.yr, r.rawYr);
              } else {
                ++repaired;
              }
            }
          }
  EXPECT_GT(repaired, 0);
}

TEST(Maturity, LongYearlyLoansDoNotWrapTheDayCount) {
  // 200 payments a year apart: 73000 days, beyond a 16-bit count.
  MaturityResult r = Mature("01152000", 1.5, 200);
  // A signed 16-bit count ends at 32,767 days, less than 90 years, so a wrapped count starting in
  // 2000 could not get past 2100.
  EXPECT_GT(r.yr, 2100);
}

TEST(Maturity, MalformedDueDateStillGivesARealDate) {
  // A month and day out of range, a text that is too short, all zeros and all nines. Only the
  // validity of the result is fixed here, not which date it is.
  for (const char* due : {"13452002", "ab", "00000000", "99999999"}) {
    MaturityResult r = Mature(due, 12, 360);
    EXPECT_GE(r.mth, 1) << due;
    EXPECT_LE(r.mth, 12) << due;
    EXPECT_GE(r.day, 1) << due;
    EXPECT_LE(r.day, MonthLength(r.yr, r.mth)) << due;
  }
}
