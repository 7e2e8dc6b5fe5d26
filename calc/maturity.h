// The maturity date of a loan: the date of its last payment, from the first
// due date (MMDDYYYY, or today when empty), the skip months, the payments per
// year, the number of payments N and the loan's length in years.
//
// The calculation advances by the loan's length with approximations of its
// own (30-day months, 365-day years less one day per leap year counted from
// the start year to the end year) and has one branch for monthly payments and
// one for every other frequency; the monthly branch applies the skip months,
// whole years of the other branch do not.
//
// Two repairs keep the result a real date; every other result is the
// calculation's own:
//  - Steps that borrow a month add the length of the month they borrow into
//    (not the one they land in), so real first due dates can come out as
//    4/31/2004 or 2/30/2009. At the end, a month outside 1..12 is carried into
//    the year, a day below 1 borrows from the month before it, and a day past
//    its month's length becomes the month's last day.
//  - Month 13 or 14, reached before a month is folded back, has the length of
//    January or February of the following year (MonthLength).
// The day count of the non-monthly branch (days per period times N) is kept
// in 32 bits, so long loans of few payments a year do not wrap around.
// Payments per year below 1 (0 when truncated) take the not-whole-years path.
#pragma once

#include <cstdint>

namespace calc {

struct CalendarDate {
  int year = 0, month = 0, day = 0;
};

// Today's local date.
CalendarDate Today();

struct MaturityResult {
  std::int16_t mth = 0, day = 0, yr = 0;               // the maturity date
  std::int16_t orig_mth = 0, orig_day = 0, orig_yr = 0;  // the start date
  std::int16_t fmth = 0, fday = 0, fyr = 0;            // the first due date as parsed
  int rawMth = 0, rawDay = 0, rawYr = 0;               // before the repair
};

MaturityResult MaturityDate(const char* fduedt, std::int16_t skpmonth, double freq, double N, double years,
                            const CalendarDate& today);

// Month, day and year of a first-due-date text: the decimal values of
// characters 1-2, 3-4 and 5-8 (the digits there; 0 for none).
void ParseDueDate(const char* fduedt, int* pMonth, int* pDay, int* pYear);

}  // namespace calc
