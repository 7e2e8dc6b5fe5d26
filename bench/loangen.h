// Random loan terms for the calculator sweeps: both interest bases, taxes
// and insurance, skip months, balloons and first due dates at month ends and
// on leap days, with a share of terms that have no sound analysis (first
// due dates that are not dates, fractional counts, balloons after the last
// payment, negative terms). The same seed gives the same loans everywhere.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "calc/payout.h"

namespace loangen {

inline bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
inline int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

struct Loan {
  calc::LoanTerms terms;
  bool bBalloon = false;
};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  Loan Next() {
    Loan l;
    calc::LoanTerms& t = l.terms;
    t.amt = std::round(Uniform(100, 5e6) * 100) / 100;
    t.apr = Chance(0.05) ? 0 : std::round(Uniform(0.25, 40) * 1000) / 1000;
    static const double kFreqs[] = {12, 12, 12, 12, 24, 26, 52, 4, 2, 1};
    t.freq = kFreqs[Pick(10)];
    t.numpay = std::min(9999.0, std::max(1.0, std::round(Uniform(0.05, 50) * t.freq)));
    t.int_flg = static_cast<std::int16_t>(Pick(2));
    if (Chance(0.3)) t.yrlytax = std::round(Uniform(100, 20000));
    if (Chance(0.3)) t.yrlyhoins = std::round(Uniform(100, 5000));
    if (Chance(0.2)) t.yrlyotrins = std::round(Uniform(10, 2000));
    if (Chance(0.3)) {
      t.insfrq1 = Chance(0.5) ? 1 : 12;
      t.initialins1 = std::round(Uniform(10, 2000)), t.insrate1 = Uniform(0.0005, 0.03);
      t.insterm1 = 1 + Pick(static_cast<int>(t.numpay));
    }
    if (Chance(0.3)) {
      t.insfrq2 = Chance(0.5) ? 1 : 12;
      t.initialins2 = std::round(Uniform(10, 2000)), t.insrate2 = Uniform(0.0005, 0.03);
      t.insterm2 = 1 + Pick(static_cast<int>(t.numpay));
    }
    if (Chance(0.3)) t.skpmonth = static_cast<std::int16_t>(1 + Pick(24));
    int year = 1980 + Pick(60), month = 1 + Pick(12);
    int day = Chance(0.4) ? DaysIn(year, month) : 1 + Pick(DaysIn(year, month));
    if (Chance(0.1)) year = 1996 + 4 * Pick(10), month = 2, day = 29;
    Due(t, "%02d%02d%04d", month, day, year);
    l.bBalloon = t.numpay > 1 && Chance(0.25);
    if (l.bBalloon) t.blpay = 1 + Pick(static_cast<int>(t.numpay));
    // Terms without a sound analysis.
    switch (Pick(40)) {
      case 0: Due(t, "%02d/%02d/%02d", month, day, year % 100); break;
      case 1: Due(t, "%02d%02d%04d", 2, 30 + Pick(2), year); break;
      case 2: Due(t, "%s", "garbage!!"); break;
      case 3: t.numpay += 0.5; break;
      case 4: if (l.bBalloon) t.blpay = t.numpay + 1 + Pick(100); break;
      case 5: t.yrlytax = -t.yrlytax - 1; break;
      case 6: t.fduedt[0] = 0; break;  // today
      default: break;
    }
    return l;
  }

 private:
  // The text as the host keeps it: at most 10 characters.
  template <typename... A>
  static void Due(calc::LoanTerms& t, const char* fmt, A... args) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    std::snprintf(t.fduedt, sizeof t.fduedt, "%.10s", buf);
  }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * (rng_() / 4294967296.0); }
  bool Chance(double p) { return Uniform(0, 1) < p; }
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  std::mt19937 rng_;
};

}  // namespace loangen
