// The maturity date of a loan (see maturity.h for the rules and repairs).
#include "maturity.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "finance.h"

namespace calc {
namespace {

// Reads at most n digits from position at, stopping early at the end of the text or at a character
// that is no digit: "06152004" from 4 for 4 gives 2004, and "6/" from 0 for 2 gives 6.
int Digits(const char* s, std::size_t len, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t k = at; k < at + n && k < len; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) break;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

// The range test is written in the negative so that NaN fails it as well; NaN, infinities and
// values too large to convert become 0.
long Trunc(double v) {
  if (!(v > -2e9 && v < 2e9)) return 0;
  return static_cast<long>(v);
}

struct Date {
  int yr, mth, day;
  int L(int m) const { return MonthLength(yr, m); }
  // With 5/0 this adds May's 31 days and lands on 4/31, which Repair later turns into 4/30.
  void BorrowWithLength(int m) {  // day += L(m), then step back a month
    day += L(m);
    mth -= 1;
    if (mth < 1) {
      mth += 12;
      yr -= 1;
    }
  }
};

// The month is put in range first, because the day steps need its length. Unlike BorrowWithLength,
// the day loop steps back before adding, so 3/0/2005 becomes 2/28/2005.
void Repair(Date& d) {
  while (d.mth > 12) d.mth -= 12, d.yr += 1;
  while (d.mth < 1) d.mth += 12, d.yr -= 1;
  while (d.day < 1) {
    d.mth -= 1;
    if (d.mth < 1) d.mth = 12, d.yr -= 1;
    d.day += MonthLength(d.yr, d.mth);
  }
  // Cuts the day rather than carrying it on: 2/30/2009 becomes 2/28/2009, not a day in March.
  if (d.day > MonthLength(d.yr, d.mth)) d.day = MonthLength(d.yr, d.mth);
}

}  // namespace

CalendarDate Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The C library counts years from 1900 and months from 0.
  return CalendarDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void ParseDueDate(const char* fduedt, int* pMonth, int* pDay, int* pYear) {
  std::size_t len = fduedt ? std::strlen(fduedt) : 0;
  *pMonth = len ? Digits(fduedt, len, 0, 2) : 0;
  *pDay = len ? Digits(fduedt, len, 2, 2) : 0;
  *pYear = len ? Digits(fduedt, len, 4, 4) : 0;
}

MaturityResult MaturityDate(const char* fduedt, std::int16_t skpmonth, double freq, double N, double years,
                            const CalendarDate& today) {
  MaturityResult r;
  int fmth, fday, fyr;
  ParseDueDate(fduedt, &fmth, &fday, &fyr);
  r.fmth = static_cast<std::int16_t>(fmth);
  r.fday = static_cast<std::int16_t>(fday);
  r.fyr = static_cast<std::int16_t>(fyr);

  int skpyr = 0, skpmth = skpmonth;
  if (skpmonth > 12) {
    // Splits a long skip into years and months: 14 gives 1 year and 2 months. Exactly 12 stays 12
    // months.
    skpyr = skpmonth / 12;
    skpmth = skpmonth - 12 * skpyr;
  }

  const bool bGiven = fduedt && fduedt[0];
  const Date start = bGiven ? Date{fyr, fmth, fday} : Date{today.year, today.month, today.day};
  r.orig_yr = static_cast<std::int16_t>(start.yr);
  r.orig_mth = static_cast<std::int16_t>(start.mth);
  r.orig_day = static_cast<std::int16_t>(start.day);
  Date d = start;

  if (freq != 12) {
    int num_days;
    if (freq == 24) num_days = 15;
    else if (freq == 26) num_days = 14;
    else if (freq == 52) num_days = 7;
    else num_days = static_cast<int>(Trunc(365 / freq));
    long ftr = Trunc(freq);
    // A whole number of years moves just the year: 20 quarterly payments add 5. Testing ftr first
    // avoids a remainder by 0.
    if (ftr != 0 && Trunc(N) % ftr == 0) {
      d.yr += static_cast<int>(Trunc(N / freq));
      d.day -= LeapYearsBetween(start.yr, d.yr);
      if (d.day > d.L(d.mth)) {
        d.day -= 30, d.mth += 1;
        if (d.day > d.L(d.mth)) d.day -= 30, d.mth += 1;
        if (d.day < 1) d.BorrowWithLength(d.mth);
      }
      if (d.day < 1) d.BorrowWithLength(d.mth);
    } else {
      long tot_days = Trunc(static_cast<double>(num_days) * N);
      // For example, 30 payments at 26 a year are 420 days: 1 year, then 55 days left, which make
      // 1 month of 30 and 25 days.
      long adv_year = tot_days / 365;
      long rest = tot_days - 365 * adv_year;
      long adv_mth = rest / 30;
      d.yr += static_cast<int>(adv_year);
      int leapcnt = LeapYearsBetween(start.yr, d.yr);
      long adv_day = rest - 30 * adv_mth - leapcnt;
      d.mth = static_cast<int>(d.mth + adv_mth + skpmth);
      d.day = static_cast<int>(d.day + adv_day);
      while (d.mth > 12) d.mth -= 12, d.yr += 1;
      // The months were folded above, so a carry here can reach 13 at first, which MonthLength
      // accepts. A day below 1 that skips this block is left to Repair.
      if (d.day > d.L(d.mth)) {
        d.day -= 30, d.mth += 1;
        if (d.day > d.L(d.mth)) d.day -= 30, d.mth += 1;
        if (d.day < 1) d.BorrowWithLength(d.mth);
        if (d.mth > 12) d.yr += 1, d.mth -= 12;
      }
    }
  } else {
    int advyears, flag;
    if (years > 1) {
      advyears = static_cast<int>(Trunc(N / 12));
      flag = 1;
    } else {
      advyears = 1;
      flag = 0;
    }
    d.yr += advyears + skpyr;
    int advmonths = 0;
    long ntr = Trunc(N);
    // The payments beyond whole years become months: N = 30 gives 30 - 12 * 2 = 6.
    if (ntr % 12 != 0) advmonths = static_cast<int>(Trunc(N - 12.0 * static_cast<double>(ntr / 12)));
    d.mth += advmonths + skpmth;
    if (d.mth > 12) {
      // Month 15 becomes month 3 a year on. Month 24 first adds two years and falls to 0, then is
      // set to December with one year taken back.
      d.yr += d.mth / 12;
      d.mth -= 12;
      if (d.mth >= 12) {
        d.mth -= 12;
        if (d.mth < 1) d.mth = 12, d.yr -= 1;
      }
      if (flag == 0) {
        int futmth = d.mth;
        int advdays = 0;
        // Sums how far the months from the start month to the new one, both included, differ from
        // 30 days. From October to March of a common year that is 1 + 0 + 1 + 1 - 2 + 1 = 2, so
        // day 15 becomes 13.
        for (int m = start.mth; m <= 12; ++m) advdays += MonthLength(start.yr, m) - 30;
        for (int m = 1; m <= futmth; ++m) advdays += MonthLength(start.yr, m) - 30;
        d.day = start.day - advdays;
        if (d.day <= 0) {
          d.day += MonthLength(start.yr, d.mth);
          d.mth -= 1;
          if (d.mth < 1) d.mth = 12, d.yr -= 1;
        }
      } else {
        d.day = start.day;
      }
      d.day -= LeapYearsBetween(start.yr, d.yr);
      if (d.day < 1) d.BorrowWithLength(d.mth);
    } else {
      d.day = start.day;
      int leapcnt = LeapYearsBetween(start.yr, d.yr);
      int daycnt = day_of_year(static_cast<std::int16_t>(d.yr), static_cast<std::int16_t>(d.mth),
                               static_cast<std::int16_t>(d.day));
      // Taking off the leap days can cross into the year before: January 3 less 5 days gives 365 -
      // 2 = 363, counted in the previous year.
      if (daycnt <= leapcnt) {
        daycnt = 365 - (leapcnt - daycnt);
        d.yr -= 1;
      } else {
        daycnt -= leapcnt;
      }
      if (advyears == 0 || skpmonth > 0) {
        if (d.day <= leapcnt) {
          d.mth -= 1;
          if (d.mth < 1) d.yr -= 1, d.mth = 12;
          d.day = d.L(d.mth) - leapcnt;
        } else {
          d.day -= leapcnt;
        }
      } else {
        std::int16_t m, dd;
        // Needs d.yr as adjusted above, since the same day number falls on different dates in leap
        // and common years.
        month_day(static_cast<std::int16_t>(d.yr), static_cast<std::int16_t>(daycnt), &m, &dd);
        d.mth = m;
        d.day = dd;
      }
    }
  }

  // Taken before Repair changes d, so the calculation's own date, such as 4/31, stays visible
  // beside the repaired one.
  r.rawMth = d.mth, r.rawDay = d.day, r.rawYr = d.yr;
  Repair(d);
  r.mth = static_cast<std::int16_t>(d.mth);
  r.day = static_cast<std::int16_t>(d.day);
  r.yr = static_cast<std::int16_t>(d.yr);
  return r;
}

}  // namespace calc
