// Solved loans against an independent model of the payout, and the terms a
// person may hand over that have no sound analysis.
//
// The model is written from the payout rules alone: charges spread over the
// payments, interest on the balance by the calendar month (365-day basis) or
// the level share (360-day basis), credit insurance on the balance, the last
// payment paying off what is left. Its final balance is linear in the
// payment, so the payment that settles a loan is found in closed form from
// two passes, without any iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "calc/loandialog.h"
#include "calc/payout.h"

using namespace calc;

namespace {

// ---- the model ----

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

struct Totals {
  double last = 0, prin = 0, interest = 0, dis = 0, life = 0;
};

// One payout pass over n payments at payment s. bLevel: the level-interest
// share of the 360-day basis, else the balance's interest by the day count.
Totals Pass(const LoanTerms& t, double s, int n, double years, bool bLevel, int startMonth, int startYear) {
  Totals r;
  const double i = t.apr / t.freq / 100;
  const double level = i == 0 ? t.amt / t.numpay : t.amt * i / (1 - std::pow(1 + i, -t.numpay));
  double bal = t.amt;
  int month = startMonth, year = startYear;
  const double charges = (t.yrlytax > 0 ? t.yrlytax : 0) * years / n + (t.yrlyhoins > 0 ? t.yrlyhoins : 0) * years / n +
                         (t.yrlyotrins > 0 ? t.yrlyotrins : 0) * years / n;
  for (int k = 1; k <= n; ++k) {
    double interest;
    if (bLevel) {
      double remaining = t.numpay - k + 1;
      interest = i == 0 ? 0 : level * (1 - std::pow(1 + i, -remaining));
    } else {
      double days;
      if (t.freq == 12) {
        if (k > 1 && ++month > 12) month = 1, ++year;
        days = DaysIn(year, month);
      } else if (t.freq == 24) {
        days = 15;
      } else if (t.freq == 26) {
        days = 14;
      } else if (t.freq == 52) {
        days = 7;
      } else {
        days = 365 / t.freq;
      }
      interest = bal * t.apr / 100 / 365 * days;
    }
    double dis = 0, life = 0;
    if (t.initialins1 > 0 && k <= t.insterm1) dis = k == 1 ? t.initialins1 / t.insfrq1 : bal * t.insrate1 / t.insfrq1;
    if (t.initialins2 > 0 && k <= t.insterm2) life = k == 1 ? t.initialins2 / t.insfrq2 : bal * t.insrate2 / t.insfrq2;
    r.interest += interest;
    r.dis += dis;
    r.life += life;
    double principal = k == n ? bal : s - charges - dis - life - interest;
    if (k == n) r.last = bal + charges + dis + life + interest;
    r.prin += principal;
    bal -= principal;
  }
  return r;
}

struct Solved {
  double payment = 0;  // the payment whose last payment equals it
  double slope = 0;    // change of the final balance per unit of payment
  Totals settle;       // the amortisation at that payment
};

Solved Solve(const LoanTerms& t, double years, int month, int year) {
  const bool bLevel = t.int_flg == 0;
  const int n = static_cast<int>(t.numpay);
  auto g = [&](double s) { return Pass(t, s, n, years, bLevel, month, year).last - s; };
  double s0 = t.amt / n, s1 = 2 * t.amt / n + 1;
  double g0 = g(s0), g1 = g(s1);
  Solved r;
  r.slope = (g1 - g0) / (s1 - s0);
  r.payment = s0 - g0 / r.slope;
  r.settle = Pass(t, r.payment, n, years, bLevel, month, year);
  return r;
}

void DueDate(const LoanTerms& t, int* pMonth, int* pYear) {
  *pMonth = (t.fduedt[0] - '0') * 10 + (t.fduedt[1] - '0');
  *pYear = std::atoi(t.fduedt + 4);
}

// ---- terms as a host hands them over ----

LoanTerms Parse(const std::string& text) {
  LoanTerms t;
  std::istringstream in(text);
  std::string kv;
  while (in >> kv) {
    std::string k = kv.substr(0, kv.find('=')), v = kv.substr(kv.find('=') + 1);
    double d = std::strtod(v.c_str(), nullptr);
    if (k == "amt") t.amt = d;
    else if (k == "apr") t.apr = d;
    else if (k == "numpay") t.numpay = d;
    else if (k == "sch_pmt") t.sch_pmt = d;
    else if (k == "freq") t.freq = d;
    else if (k == "int_flg") t.int_flg = static_cast<std::int16_t>(d);
    else if (k == "skpmonth") t.skpmonth = static_cast<std::int16_t>(d);
    else if (k == "yrlytax") t.yrlytax = d;
    else if (k == "yrlyhoins") t.yrlyhoins = d;
    else if (k == "yrlyotrins") t.yrlyotrins = d;
    else if (k == "initialins1") t.initialins1 = d;
    else if (k == "insrate1") t.insrate1 = d;
    else if (k == "insfrq1") t.insfrq1 = d;
    else if (k == "insterm1") t.insterm1 = d;
    else if (k == "initialins2") t.initialins2 = d;
    else if (k == "insrate2") t.insrate2 = d;
    else if (k == "insfrq2") t.insfrq2 = d;
    else if (k == "insterm2") t.insterm2 = d;
    else if (k == "blpay") t.blpay = d;
    else if (k == "fduedt") std::snprintf(t.fduedt, sizeof t.fduedt, "%s", v.c_str());
    else ADD_FAILURE() << "unknown term " << k;
  }
  return t;
}

std::string F(double v) { return FormatField("%7.2f", v); }

// The terms as a calchost command line, to repeat a failing loan.
std::string Describe(const LoanTerms& t) {
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "amt=%.17g apr=%.17g numpay=%.17g freq=%.17g int_flg=%d skpmonth=%d yrlytax=%.17g yrlyhoins=%.17g "
                "yrlyotrins=%.17g initialins1=%.17g insrate1=%.17g insfrq1=%.17g insterm1=%.17g initialins2=%.17g "
                "insrate2=%.17g insfrq2=%.17g insterm2=%.17g blpay=%.17g fduedt=%s",
                t.amt, t.apr, t.numpay, t.freq, t.int_flg, t.skpmonth, t.yrlytax, t.yrlyhoins, t.yrlyotrins,
                t.initialins1, t.insrate1, t.insfrq1, t.insterm1, t.initialins2, t.insrate2, t.insfrq2, t.insterm2,
                t.blpay, t.fduedt);
  return buf;
}

const CalendarDate kToday{2020, 6, 15};

}  // namespace

TEST(Solver, CasesWithTheirSoundResults) {
  // Each analysis as the dialog runs it: what it shows, or why it refuses.
  struct Case {
    bool bBalloon;
    const char* terms;
    const char* refusal;  // part of the message, or null for an analysis
    const char *sch_pmt = nullptr, *numpay = nullptr, *lastpmt = nullptr, *totprin = nullptr, *totint = nullptr;
  } cases[] = {
      // The refinement ran away on these; they settle now.
      {false,
       "amt=1876560.1 apr=27.019 freq=12 int_flg=1 yrlyotrins=286.62 initialins2=759.56 insrate2=0.0197 "
       "insfrq2=1 insterm2=82 fduedt=10312010 numpay=198",
       nullptr, "75938.54", " 198.00", "75938.54", "1876560.10", nullptr},
      {false, "amt=100000 apr=6 numpay=1200 freq=12 int_flg=1 fduedt=01152000", nullptr, " 501.57", "1200.00",
       " 501.57", "100000.00", nullptr},
      // ... but no payment settles 9,999 monthly payments at 12 % to the cent.
      {false, "amt=100000 apr=12 numpay=9999 freq=12 int_flg=1 fduedt=01152000", "settles this\nloan to the cent"},
      // On the level basis the same loan is interest and a little principal.
      {false, "amt=100000 apr=12 numpay=9999 freq=12 fduedt=01152000", nullptr, "1000.00", "9999.00", "1000.00",
       "100000.00", nullptr},
      // The count stops at the payment that pays off the balance.
      {false, "amt=1200 apr=0 sch_pmt=100 numpay=0 freq=12 fduedt=01152000", nullptr, " 100.00", "  12.00",
       " 100.00", "1200.00", "   0.00"},
      {false, "amt=1000 apr=5 sch_pmt=1050 numpay=0 freq=1 fduedt=01152000", nullptr, "1050.00", "   1.00",
       "1050.00", "1000.00", "  50.00"},
      {false, "amt=1000 apr=5 sch_pmt=1050 numpay=0 freq=1 int_flg=1 fduedt=01152000", nullptr, "1050.00",
       "   1.00", "1050.00", "1000.00", "  50.00"},
      // One payment is the last payment; a balloon is in every total.
      {false, "amt=1000 apr=5 numpay=1 freq=1 fduedt=01152000", nullptr, "1050.00", "   1.00", "1050.00",
       "1000.00", "  50.00"},
      {true, "amt=100000 apr=12 numpay=360 blpay=1 freq=12 fduedt=01152000", nullptr, "1028.61", " 360.00",
       "101000.00", "100000.00", "1000.00"},
      {true, "amt=100000 apr=12 numpay=360 blpay=360 freq=12 fduedt=01152000", nullptr, "1028.61", " 360.00",
       "1028.61", "100000.00", "270300.53"},
      // First due dates that are not real dates.
      {false, "amt=100000 apr=12 numpay=360 freq=12 fduedt=01/15/2020", "First Due Date must be a real"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 int_flg=1 fduedt=garbage!!", "First Due Date must be a real"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 fduedt=02302020", "First Due Date must be a real"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 fduedt=13012020", "First Due Date must be a real"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 fduedt=0115200", "First Due Date must be a real"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 fduedt=02292020", nullptr, "1028.61", " 360.00", "1028.61",
       "100000.00", "270300.53"},
      // Nonsense terms.
      {false, "amt=100000 apr=12 numpay=0.5 freq=12 fduedt=01152000", "Number of Payments must be a\nwhole"},
      {false, "amt=100000 apr=12 numpay=359.5 sch_pmt=1100 freq=12 fduedt=01152000", "whole number"},
      {true, "amt=100000 apr=12 numpay=360 blpay=400 freq=12 fduedt=01152000", "not be more than the"},
      {true, "amt=100000 apr=12 numpay=360 blpay=60.5 freq=12 fduedt=01152000", "Balloon Term\nmust be a whole"},
      {true, "amt=100000 apr=12 numpay=360.5 blpay=60 freq=12 fduedt=01152000", "Amortization Period must be"},
      {false, "amt=-100000 apr=12 numpay=360 freq=12 fduedt=01152000", "Mortgage/Loan Amount\nmust not be negative"},
      {false, "amt=100000 apr=-12 numpay=360 freq=12 fduedt=01152000", "Annual Percentage Rate\nmust not be neg"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 yrlytax=-1200 fduedt=01152000", "real-estate taxes\nmust not"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 yrlyhoins=-1 fduedt=01152000", "homeowner's insurance\nmust"},
      {false, "amt=100000 apr=12 numpay=360 freq=-12 fduedt=01152000", "payments per year\nmust be at least 1"},
      {false, "amt=100000 apr=12 numpay=360 freq=0.5 fduedt=01152000", "payments per year\nmust be at least 1"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 skpmonth=-3 fduedt=01152000", "Skip Months\nmust not be neg"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 initialins1=50 insrate1=-0.01 insfrq1=12 insterm1=12 "
              "fduedt=01152000",
       "disability insurance rate\nmust not"},
      {false, "amt=100000 apr=12 numpay=-360 sch_pmt=1100 freq=12 fduedt=01152000", "Number of Payments\nmust not"},
      {false, "amt=100000 apr=1e300 numpay=360 freq=12 fduedt=01152000", "Annual Percentage Rate must\nnot be above"},
      {false, "amt=1e300 apr=12 numpay=360 freq=12 fduedt=01152000", "Loan Amount\nmust be below 1,000,000,000,000"},
      {false, "amt=100000 apr=12 numpay=360 freq=12 yrlytax=1e300 fduedt=01152000", "taxes\nmust be below"},
      {false, "amt=100000 apr=12 sch_pmt=1e300 freq=12 fduedt=01152000", "Scheduled Payment\nmust be below"},
      {false, "amt=999999999999 apr=999 numpay=9999 freq=52 fduedt=01152000", "too large\nto compute"},
      // Loans whose last payment swings by dollars with the last digit of the payment.
      {false, "amt=100000 apr=12 numpay=360 freq=12 initialins1=500 insrate1=0.1 insfrq1=1 insterm1=360 "
              "fduedt=01152000",
       "settles this\nloan to the cent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terms);
    LoanTerms v = Parse(c.terms);
    const double sch_pmt = v.sch_pmt, numpay = v.numpay;
    LoanAnalysis a = AnalyzeLoan(v, c.bBalloon, kToday);
    if (c.refusal) {
      EXPECT_FALSE(a.bComputed);
      EXPECT_NE(a.message.find(c.refusal), std::string::npos) << a.message;
      EXPECT_EQ(a.message.rfind("Loan Input Error!\n\n", 0), 0u) << a.message;
      EXPECT_EQ(v.sch_pmt, sch_pmt);  // nothing to hand back
      EXPECT_EQ(v.numpay, numpay);
      EXPECT_EQ(v.mat_yr, 0);
      continue;
    }
    ASSERT_TRUE(a.bComputed) << a.message;
    EXPECT_EQ(a.message, "");
    if (sch_pmt == 0) {
      // The payment the model solves for.
      int m0, y0;
      DueDate(v, &m0, &y0);
      Solved model = Solve(v, std::max(1.0, (c.bBalloon ? v.blpay : v.numpay) / v.freq), m0, y0);
      EXPECT_NEAR(v.sch_pmt, model.payment, kSettled);
    }
    EXPECT_EQ(F(v.sch_pmt), c.sch_pmt);
    EXPECT_EQ(F(v.numpay), c.numpay);
    EXPECT_EQ(F(a.result.lastpmt), c.lastpmt);
    EXPECT_EQ(F(a.result.totprin), c.totprin);
    if (c.totint) {
      EXPECT_EQ(F(a.result.totint), c.totint);
    }
  }
}

TEST(Solver, RandomLoansAgreeWithTheModel) {
  std::mt19937 rng(20261221);
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (rng() / 4294967296.0); };
  auto chance = [&](double p) { return uniform(0, 1) < p; };
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const double kFreqs[] = {12, 12, 12, 12, 24, 26, 52, 4, 2, 1};
  int iBracketed = 0, iBalloons = 0;
  for (int loan = 0; loan < 250; ++loan) {
    LoanTerms t;
    t.amt = std::round(uniform(500, 2e6) * 100) / 100;
    t.apr = chance(0.05) ? 0 : std::round(uniform(0.5, 30) * 1000) / 1000;
    t.freq = kFreqs[pick(10)];
    t.numpay = std::max(1.0, std::round(uniform(0.5, 40) * t.freq));
    if (t.numpay > 600) t.numpay = 600;
    t.int_flg = static_cast<std::int16_t>(pick(2));
    if (chance(0.3)) t.yrlytax = std::round(uniform(100, 20000));
    if (chance(0.3)) t.yrlyhoins = std::round(uniform(100, 5000));
    if (chance(0.2)) t.yrlyotrins = std::round(uniform(10, 2000));
    // Credit insurance: a yearly rate of a few tenths of a percent of the
    // balance spread over 12 insurance periods, or a smaller one over 1.
    if (chance(0.3)) {
      t.insfrq1 = chance(0.5) ? 1 : 12;
      t.initialins1 = std::round(uniform(10, 2000)), t.insrate1 = uniform(0.0001, 0.003) * (t.insfrq1 == 12 ? 10 : 1);
      t.insterm1 = 1 + pick(static_cast<int>(t.numpay));
    }
    if (chance(0.3)) {
      t.insfrq2 = chance(0.5) ? 1 : 12;
      t.initialins2 = std::round(uniform(10, 2000)), t.insrate2 = uniform(0.0001, 0.003) * (t.insfrq2 == 12 ? 10 : 1);
      t.insterm2 = 1 + pick(static_cast<int>(t.numpay));
    }
    if (chance(0.3)) t.skpmonth = static_cast<std::int16_t>(1 + pick(11));
    // First due dates, month ends and leap days among them.
    int year = 1990 + pick(40), month = 1 + pick(12);
    int day = chance(0.4) ? DaysIn(year, month) : 1 + pick(DaysIn(year, month));
    if (chance(0.1)) year = 2000 + 4 * pick(8), month = 2, day = 29;
    char due[32];
    std::snprintf(due, sizeof due, "%02d%02d%04d", month, day, year);
    std::snprintf(t.fduedt, sizeof t.fduedt, "%.8s", due);
    const bool bBalloon = t.numpay > 1 && chance(0.25);
    if (bBalloon) t.blpay = 1 + pick(static_cast<int>(t.numpay));
    SCOPED_TRACE(testing::Message() << "loan " << loan << ": " << Describe(t));

    ASSERT_EQ(CheckTerms(t, bBalloon), TermsProblem::None);
    PayoutEngine engine(t);
    AnalysisResult r = engine.SolveForPayment(bBalloon);
    ASSERT_EQ(r.status, AnalysisStatus::Ok);
    iBracketed += r.bBracketed;
    iBalloons += bBalloon;

    const double years = std::max(1.0, (bBalloon ? t.blpay : t.numpay) / t.freq);
    EXPECT_DOUBLE_EQ(r.years, years);
    int m0, y0;
    DueDate(t, &m0, &y0);
    Solved model = Solve(t, years, m0, y0);
    // Two passes that round differently drift apart as fast as the final
    // balance moves with the payment.
    const double scale = (t.amt + std::fabs(model.settle.interest) + 1) * std::max(1.0, -model.slope / t.numpay);
    // The payment settles the amortisation: its last payment is within a
    // cent of the payment, and the model agrees on the payment.
    Totals settle = Pass(t, r.scheduled, static_cast<int>(t.numpay), years, t.int_flg == 0, m0, y0);
    EXPECT_LE(std::fabs(settle.last - r.scheduled), kSettled);
    EXPECT_LE(std::fabs(r.scheduled - model.payment), kSettled);
    EXPECT_LE(std::fabs(r.amortLast - r.scheduled), kSettled);
    // The pass shown: the whole amortisation, or up to the balloon.
    const int shown = static_cast<int>(bBalloon ? t.blpay : t.numpay);
    Totals pass = Pass(t, r.scheduled, shown, years, t.int_flg == 0, m0, y0);
    EXPECT_NEAR(r.lastpmt, pass.last, 1e-8 * scale);
    EXPECT_NEAR(r.totprin, pass.prin, 1e-8 * scale);
    EXPECT_NEAR(r.totprin, t.amt, 1e-8 * scale);
    EXPECT_NEAR(r.totint, pass.interest, 1e-8 * scale);
    EXPECT_NEAR(r.disins, pass.dis, 1e-8 * scale);
    EXPECT_NEAR(r.lifeins, pass.life, 1e-8 * scale);
  }
  // The sample reaches both ways of settling, and balloons.
  EXPECT_GT(iBracketed, 0);
  EXPECT_LT(iBracketed, 250);
  EXPECT_GT(iBalloons, 30);
}
