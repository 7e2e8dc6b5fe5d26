// Compound-interest factors and calendar routines shared by the loan
// libraries (amortize and lumpsum).
//
// Periodic factors use i = apr / freq / 100; daily factors use the daily rate
// apr / 100 / 365 times the days of a period, D(freq): 30.4463 for 12, 15 for
// 24, 14 for 26, 7 for 52, else 365 / freq. Rates are in percent, freq is
// payments per year, periods a (possibly non-whole) number of payments.
//
// At a zero rate the uniform-series factors take their limits (the present
// and future value of n payments of 1 are both n), so a 0 % loan pays
// amount / payments. freq must not be 0 (callers refuse such terms).
#pragma once

#include <cstdint>

namespace calc {

double SPFV(double apr, double freq, double periods);
double SPPV(double apr, double freq, double periods);
double USPV(double apr, double freq, double periods);
double USFV(double apr, double freq, double periods);
// The daily-rate family takes the periods second and freq third.
double TSFSPFV(double apr, double periods, double freq);
double TSFSPPV(double apr, double periods, double freq);
double TSFUSPV(double apr, double periods, double freq);

// Month lengths: row 0 common years, row 1 leap years; index 0 is 0.
extern const std::uint8_t daytab[2][13];

bool IsLeapYear(int year);
// Leap years among A, A+1, ..., B (0 when B < A).
int LeapYearsBetween(int yearA, int yearB);
// Length of month m of year. Months past 12 run on into the following years
// (13 is January, 14 February of year + 1), so the maturity date's month 13
// and 14 have real lengths; month 0 is 0 as in daytab, negative months 0.
int MonthLength(int year, int month);

std::int16_t day_of_year(std::int16_t year, std::int16_t month, std::int16_t day);
// Stops at month 12 with the remaining days when yearday runs past the year.
void month_day(std::int16_t year, std::int16_t yearday, std::int16_t* pmonth, std::int16_t* pday);
// 1 when the first-due-date text (MMDDYYYY or empty) is malformed, else 0.
int invalid(const char* fduedt);

}  // namespace calc
