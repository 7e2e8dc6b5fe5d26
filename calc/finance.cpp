// Compound-interest factors and calendar routines of the loan libraries.
#include "finance.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace calc {

// Turns a yearly rate into growth and annuity factors, and converts between dates and day numbers.
// The two factor families share their formulas and differ in the rate per period: an even share of
// the year, or a day count times the daily rate. The calendar routines index daytab by leap year
// and month, which is why its unused column 0 exists.
const std::uint8_t daytab[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

namespace {

double PeriodicRate(double apr, double freq) { return apr / freq / 100; }

// Interest of one period on the daily rate, in the order the factors have
// always evaluated it.
double DailyPeriodRate(double apr, double freq) {
  // At 12 % and 12 payments a year this gives 0.12 / 365 * 30.4463, about 0.0100098, against 0.01
  // from PeriodicRate. The listed frequencies must be tested before the general formula, which
  // would give 24 payments a year 15.21 days instead of 15.
  double dec_apr = apr * 0.01;
  double dfactor = dec_apr / 365;
  if (freq == 12) return dfactor * 30.4463;
  if (freq == 24) return dfactor * 15;
  if (freq == 26) return dfactor * 14;
  if (freq == 52) return dfactor * 7;
  return (365 / freq) * dfactor;
}

}  // namespace

double SPFV(double apr, double freq, double periods) { return std::pow(PeriodicRate(apr, freq) + 1, periods); }

double SPPV(double apr, double freq, double periods) { return 1 / SPFV(apr, freq, periods); }

double USPV(double apr, double freq, double periods) {
  double i = PeriodicRate(apr, freq);
  // The closed formula would be 0 / 0 here. Otherwise, 12 % with 12 monthly payments gives (1 - 1
  // / 1.126825) / 0.01, about 11.255.
  if (i == 0) return periods;
  return (1 - 1 / SPFV(apr, freq, periods)) / i;
}

double USFV(double apr, double freq, double periods) {
  double i = PeriodicRate(apr, freq);
  if (i == 0) return periods;
  return (SPFV(apr, freq, periods) - 1) / i;
}

double TSFSPFV(double apr, double periods, double freq) {
  return std::pow(DailyPeriodRate(apr, freq) + 1, periods);
}

double TSFSPPV(double apr, double periods, double freq) { return 1 / TSFSPFV(apr, periods, freq); }

double TSFUSPV(double apr, double periods, double freq) {
  double p = DailyPeriodRate(apr, freq);
  if (p == 0) return periods;
  return (1 - 1 / TSFSPFV(apr, periods, freq)) / p;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int LeapYearsBetween(int a, int b) {
  int n = 0;
  for (int y = a; y <= b; ++y) n += IsLeapYear(y);
  return n;
}

int MonthLength(int year, int month) {
  if (month <= 0) return 0;
  // The year must move on before the month is reduced, as both use the original month: month 14 of
  // 2023 becomes February 2024, with 29 days.
  year += (month - 1) / 12;
  month = (month - 1) % 12 + 1;
  return daytab[IsLeapYear(year)][month];
}

std::int16_t day_of_year(std::int16_t year, std::int16_t month, std::int16_t day) {
  int leap = IsLeapYear(year);
  int d = day;
  // The bound of 12 keeps the index inside daytab when the month is too large. March 1, 2024 gives
  // 1 + 31 + 29 = 61.
  for (int i = 1; i < month && i <= 12; ++i) d += daytab[leap][i];
  return static_cast<std::int16_t>(d);
}

void month_day(std::int16_t year, std::int16_t yearday, std::int16_t* pmonth, std::int16_t* pday) {
  // Takes off whole months until the rest fits: day 61 of 2024 leaves 30 after January and 1 after
  // February, so March 1.
  int leap = IsLeapYear(year);
  int i = 1;
  int d = yearday;
  while (i < 12 && d > daytab[leap][i]) d -= daytab[leap][i++];
  if (pmonth) *pmonth = static_cast<std::int16_t>(i);
  if (pday) *pday = static_cast<std::int16_t>(d);
}

int invalid(const char* fduedt) {
  if (!fduedt || fduedt[0] == 0) return 0;
  // The length is settled first, since the checks below read eight characters by position.
  if (std::strlen(fduedt) != 8) return 1;
  for (int i = 0; i < 8; ++i)
    if (!std::isdigit(static_cast<unsigned char>(fduedt[i]))) return 1;
  if (fduedt[0] == '0' && fduedt[1] == '0') return 1;
  if (fduedt[2] == '0' && fduedt[3] == '0') return 1;
  if (fduedt[4] == '0') return 1;
  auto num = [&](int at, int n) {
    int v = 0;
    for (int k = 0; k < n; ++k) v = v * 10 + (fduedt[at + k] - '0');
    return v;
  };
  // The day is compared with 31 and not with its month's length, so 02302025 counts as well formed
  // here.
  if (num(0, 2) > 12 || num(2, 2) > 31 || num(4, 4) > 9998) return 1;
  return 0;
}

}  // namespace calc
