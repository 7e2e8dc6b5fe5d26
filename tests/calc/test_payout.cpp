// The payout engine: solving for the payment, for the number of payments,
// both given, balloon notes, charges and insurance, and refused terms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "calc/finance.h"
#include "calc/payout.h"

using namespace calc;

namespace {

// Fields not set here keep the defaults of LoanTerms. An int_flg of 0 selects the 360-day basis
// and 1 the 365-day basis. The payment or the count is left at 0 when the engine is to solve for
// it. The due date is copied without a length check, so it must fit fduedt.
LoanTerms Loan(double amt, double apr, double freq, double numpay, double sch_pmt = 0, int int_flg = 0,
               const char* due = "01152000") {
  LoanTerms t;
  t.amt = amt;
  t.apr = apr;
  t.freq = freq;
  t.numpay = numpay;
  t.sch_pmt = sch_pmt;
  t.int_flg = static_cast<std::int16_t>(int_flg);
  std::strcpy(t.fduedt, due);
  return t;
}

double Round2(double v) { return std::round(v * 100) / 100; }

}  // namespace

TEST(Payout, LevelPaymentOnThe360DayBasis) {
  LoanTerms t = Loan(100000, 12, 12, 360);
  PayoutEngine e(t);
  AnalysisResult r = e.SolveForPayment();
  ASSERT_EQ(r.status, AnalysisStatus::Ok);
  // USPV is the present value of one unit paid each period, so dividing the amount by it gives the
  // level payment.
  EXPECT_NEAR(r.scheduled, 100000 / USPV(12, 12, 360), 1e-6);
  EXPECT_EQ(Round2(r.scheduled), 1028.61);
  EXPECT_EQ(Round2(r.lastpmt), 1028.61);
  EXPECT_EQ(Round2(r.totint), 270300.53);
  EXPECT_EQ(Round2(r.totprin), 100000.00);
  EXPECT_EQ(Round2(r.TotalPayout(t)), 370300.53);
  // Everything paid less the amount borrowed must be the interest: 360 payments of about 1028.61
  // come to 370300.53.
  EXPECT_NEAR(r.totint, 360 * r.scheduled - 100000, 1e-4);
  EXPECT_EQ(r.years, 30);
}

TEST(Payout, SolvedPaymentIsTheLevelPaymentOnThe360DayBasis) {
  struct Case {
    double amt, apr, freq, numpay;
  } cases[] = {{25000, 7.5, 12, 180}, {8000, 12, 52, 260}, {150000, 5, 26, 130}, {5000, 9, 24, 48}, {1000, 6, 4, 20}};
  for (const Case& c : cases) {
    LoanTerms t = Loan(c.amt, c.apr, c.freq, c.numpay);
    AnalysisResult r = PayoutEngine(t).SolveForPayment();
    ASSERT_EQ(r.status, AnalysisStatus::Ok);
    double level = c.amt / USPV(c.apr, c.freq, c.numpay);
    // The tolerances scale with the loan, since these amounts range from 1,000 to 150,000.
    EXPECT_NEAR(r.scheduled, level, 1e-6 * level) << c.apr << " " << c.freq;
    EXPECT_NEAR(r.lastpmt, level, 1e-6 * level) << c.apr << " " << c.freq;
    EXPECT_NEAR(r.totprin, c.amt, 1e-6 * c.amt) << c.apr << " " << c.freq;
  }
}

TEST(Payout, ZeroRateLoanPaysAmountOverPayments) {
  // The usual annuity formula becomes 0 / 0 at a zero rate, so both bases must fall back on 12000
  // / 120 = 100.
  for (int flag : {0, 1}) {
    LoanTerms t = Loan(12000, 0, 12, 120, 0, flag);
    AnalysisResult r = PayoutEngine(t).SolveForPayment();
    ASSERT_EQ(r.status, AnalysisStatus::Ok) << flag;
    EXPECT_NEAR(r.scheduled, 100, 1e-9) << flag;
    EXPECT_NEAR(r.lastpmt, 100, 1e-9) << flag;
    EXPECT_NEAR(r.totint, 0, 1e-9) << flag;
  }
}

TEST(Payout, The365DayBasisSettlesWithALastPaymentWithinTheSchedule) {
  for (double apr : {6.0, 9.5, 14.0}) {
    LoanTerms t = Loan(100000, apr, 12, 360, 0, 1);
    AnalysisResult r = PayoutEngine(t).SolveForPayment();
    ASSERT_EQ(r.status, AnalysisStatus::Ok) << apr;
    EXPECT_GE(r.lastpmt, 0) << apr;
    EXPECT_LE(r.lastpmt, r.scheduled) << apr;
    // Daily interest makes the payment close to, but not the same as, the level payment.
    EXPECT_NEAR(r.scheduled, 100000 / USPV(apr, 12, 360), 0.05 * r.scheduled) << apr;
  }
}

TEST(Payout, CountIsThePaymentThatTakesTheBalanceBelowZero) {
  // Each payment exceeds the first month's interest of 1000. With less, the balance would never
  // fall and the loop below would not end.
  for (double pmt : {1100.0, 1500.0, 2500.0}) {
    // The balance on the 360-day basis, payment by payment.
    double bal = 100000;
    int n = 0;
    // An independent count: each round takes off the payment less 1 % interest on the balance. The
    // payment that pushes the balance below zero is still counted, and it is the one the engine
    // must report.
    while (bal >= 0) {
      ++n;
      bal -= pmt - bal * 0.01;
    }
    LoanTerms t = Loan(100000, 12, 12, 0, pmt);
    AnalysisResult r = PayoutEngine(t).SolveForCount();
    ASSERT_EQ(r.status, AnalysisStatus::Ok);
    EXPECT_EQ(r.numpay, n) << pmt;
    // The term in years has a floor of one, even for a loan paid off sooner.
    EXPECT_DOUBLE_EQ(r.years, std::max(1.0, n / 12.0)) << pmt;
    EXPECT_GE(r.lastpmt, 0) << pmt;
    EXPECT_LE(r.lastpmt, pmt + 1e-9) << pmt;
  }
}

TEST(Payout, CountPassStopsAfter9999Payments) {
  LoanTerms t = Loan(100000, 12, 12, 0, 999);  // never more than the interest
  PayoutEngine e(t);
  AnalysisResult r = e.SolveForCount();
  EXPECT_EQ(r.status, AnalysisStatus::PaymentCount);
  // The counter stands one past the limit of 9999 when the pass gives up.
  EXPECT_EQ(e.payno, 10000);
  EXPECT_EQ(r.numpay, 0);  // the terms' count is untouched
}

TEST(Payout, LeapFebruaryOnThe365DayBasis) {
  LoanTerms t = Loan(100000, 10, 12, 12, 9000, 1, "02152004");
  std::vector<PaymentRecord> rows;
  // The callback receives every payment of every pass. BothGiven makes a single pass, hence
  // exactly 12 rows.
  PayoutEngine e(t, [&](const PaymentRecord& p) { rows.push_back(p); });
  e.BothGiven();
  ASSERT_EQ(rows.size(), 12u);
  const double daily = 0.10 / 365;
  // The first period is charged for the month of the due date, February 2004 with 29 days: 100000
  // * 29 * 0.10 / 365 is about 794.52. Each row's bal is the balance after its payment, so the
  // next row's interest is worked out from it.
  EXPECT_NEAR(rows[0].intpay, 100000 * 29 * daily, 1e-9);
  EXPECT_NEAR(rows[1].intpay, rows[0].bal * 31 * daily, 1e-9);
  EXPECT_NEAR(rows[2].intpay, rows[1].bal * 30 * daily, 1e-9);
  // 2005 is no leap year: its February (payment 13 would be) is not reached; December has 31.
  EXPECT_NEAR(rows[10].intpay, rows[9].bal * 31 * daily, 1e-9);
}

TEST(Payout, NonWholeCountNeverReachesTheLastPaymentRule) {
  // Payment numbers are whole and can never equal 359.5, so the rule that pays off the balance
  // does not apply and lastpmt stays 0, although 360 payments are made.
  LoanTerms t = Loan(100000, 12, 12, 359.5, 1028.61);
  int n = 0;
  PayoutEngine e(t, [&](const PaymentRecord&) { ++n; });
  AnalysisResult r = e.BothGiven();
  EXPECT_EQ(n, 360);
  EXPECT_EQ(r.lastpmt, 0);
}

TEST(Payout, SinglePaymentIsTheLastPayment) {
  // One month at 1 % on 1000 is 10, so the only payment is 1010. The balance is cleared whatever
  // the scheduled payment says.
  LoanTerms t = Loan(1000, 12, 12, 1, 1010);
  std::vector<PaymentRecord> rows;
  PayoutEngine e(t, [&](const PaymentRecord& p) { rows.push_back(p); });
  AnalysisResult r = e.BothGiven();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(r.lastpmt, 1010);  // the balance and a month's interest
  EXPECT_DOUBLE_EQ(r.totprin, 1000);
  EXPECT_DOUBLE_EQ(r.totint, 10);
  EXPECT_EQ(rows[0].bal, 0);
  EXPECT_EQ(r.years, 1);
}

TEST(Payout, DisabilityInsuranceForItsTermOnly) {
  LoanTerms t = Loan(10000, 12, 12, 24, 0, 0);
  // The first premium comes from the initial amount, 120 / 12 = 10. Later ones are the balance
  // times the rate over insfrq1, until payment 12, halfway through the loan.
  t.initialins1 = 120;
  t.insfrq1 = 12;
  t.insrate1 = 0.006;
  t.insterm1 = 12;
  std::vector<PaymentRecord> rows;
  PayoutEngine e(t, [&](const PaymentRecord& p) { rows.push_back(p); });
  AnalysisResult r = e.SolveForPayment();
  // SolveForPayment reports its trial passes as well, so the rows of all three passes lie one
  // after another.
  ASSERT_EQ(rows.size(), 24u * 3);  // payout pass, one iteration, final pass
  // Index 48 is the first payment of the third pass, the one the result describes. The pointer
  // stays valid because nothing is added to rows after this.
  const PaymentRecord* last = &rows[48];
  EXPECT_DOUBLE_EQ(last[0].dinsprnt, 120.0 / 12);
  for (int i = 1; i < 12; ++i) EXPECT_NEAR(last[i].dinsprnt, last[i - 1].bal * 0.006 / 12, 1e-12) << i;
  for (int i = 12; i < 24; ++i) EXPECT_EQ(last[i].dinsprnt, 0) << i;
  double sum = 0;
  for (int i = 0; i < 12; ++i) sum += last[i].dinsprnt;
  // The total covers the final pass alone; summing the trial passes too would triple the count of
  // premiums. With no second insurance it is also the whole of TotalInsurance.
  EXPECT_NEAR(r.disins, sum, 1e-9);
  EXPECT_NEAR(r.TotalInsurance(t), sum, 1e-9);
}

TEST(Payout, YearlyChargesAreSpreadOverThePayments) {
  LoanTerms t = Loan(50000, 8, 12, 120, 0, 0);
  t.yrlytax = 1200;
  t.yrlyhoins = 600;
  t.yrlyotrins = 240;
  std::vector<PaymentRecord> rows;
  PayoutEngine e(t, [&](const PaymentRecord& p) { rows.push_back(p); });
  AnalysisResult r = e.SolveForPayment();
  ASSERT_EQ(r.status, AnalysisStatus::Ok);
  // The 120 monthly payments last 10 years, so each carries 1200 * 10 / 120 = 100 of tax, 50 of
  // homeowner's insurance and 20 of other insurance.
  EXPECT_DOUBLE_EQ(rows.back().taxprnt, 1200.0 * 10 / 120);
  EXPECT_DOUBLE_EQ(rows.back().hoprnt, 600.0 * 10 / 120);
  EXPECT_DOUBLE_EQ(rows.back().otrprnt, 240.0 * 10 / 120);
  EXPECT_DOUBLE_EQ(r.TotalTaxes(t), 12000);
  // The charges come on top of principal and interest: 2040 a year for 10 years is 20400.
  EXPECT_NEAR(r.TotalPayout(t), r.totprin + r.totint + (1200 + 600 + 240) * 10.0, 1e-6);
  // The level payment now carries the charges too.
  EXPECT_NEAR(r.scheduled, 50000 / USPV(8, 12, 120) + (1200 + 600 + 240) / 12.0, 1e-6);
}

TEST(Payout, RefinementThatDoesNotSettleIsFinishedOnABracket) {
  // A century of monthly payments: the refinement swings between too low and
  // too high until its bound; the bracket solver then settles the payment.
  LoanTerms t = Loan(100000, 6, 12, 1200, 0, 1);
  AnalysisResult r = PayoutEngine(t).SolveForPayment();
  ASSERT_EQ(r.status, AnalysisStatus::Ok);
  EXPECT_TRUE(r.bBracketed);
  // The limit shrinks as the loan gets longer, because each refinement walks through all the
  // payments. Equality shows that the whole allowance was used before the bracket took over.
  EXPECT_EQ(r.iRefinements, static_cast<int>(kRefinementWork / 1200));
  EXPECT_LE(r.lastpmt, r.scheduled);
  EXPECT_GE(r.lastpmt, r.scheduled - kSettled);
  EXPECT_NEAR(r.totprin, 100000, 1e-6);

  // However few refinements it gets, the payment settles on the same value.
  LoanTerms u = Loan(100000, 12, 12, 480, 0, 1);
  PayoutEngine bounded(u);
  // Allows a single refinement, while the second engine keeps its default limit. The route taken
  // must not change the payment by more than half a cent.
  bounded.iMaxRefinements = 1;
  AnalysisResult b = bounded.SolveForPayment();
  AnalysisResult full = PayoutEngine(u).SolveForPayment();
  ASSERT_EQ(b.status, AnalysisStatus::Ok);
  ASSERT_EQ(full.status, AnalysisStatus::Ok);
  EXPECT_NEAR(b.scheduled, full.scheduled, 0.005);
  EXPECT_NEAR(b.lastpmt, b.scheduled, kSettled);
}

TEST(Payout, PaymentThatCannotSettleToTheCentIsRefused) {
  // 9,999 monthly payments at 12 % on the 365-day basis: the final balance
  // moves by far more than a cent between neighbouring payments.
  LoanTerms t = Loan(100000, 12, 12, 9999, 0, 1);
  AnalysisResult r = PayoutEngine(t).SolveForPayment();
  // The bracket was tried, as the next check shows, but its payment still misses the tolerance.
  // The status says so, and callers must look at it before they use the figures.
  EXPECT_EQ(r.status, AnalysisStatus::NotSettled);
  EXPECT_TRUE(r.bBracketed);
  EXPECT_LE(r.iRefinements, static_cast<int>(kRefinementWork / 9999));
}

TEST(Payout, BalloonPaysTheRemainingBalanceWithPayment60) {
  // The 360 payments fix the size of the level payment; blpay only says at which payment the rest
  // falls due.
  LoanTerms t = Loan(100000, 12, 12, 360);
  t.blpay = 60;
  AnalysisResult r = PayoutEngine(t).SolveForPayment(true);
  ASSERT_EQ(r.status, AnalysisStatus::Ok);
  double p = 100000 / USPV(12, 12, 360);
  EXPECT_NEAR(r.scheduled, p, 1e-6);
  // The growth factor over 59 months. The balance after payment 59 is the grown loan less the
  // grown payments, and payment 60 settles it with one more month's interest, hence the factor
  // 1.01 below.
  double g = std::pow(1.01, 59);
  double balance59 = 100000 * g - p * (g - 1) / 0.01;
  EXPECT_NEAR(r.lastpmt, balance59 * 1.01, 1e-4);
  EXPECT_EQ(r.years, 5);
}

TEST(Payout, BalloonFinalPassSpreadsChargesOverTheBalloonTerm) {
  LoanTerms t = Loan(100000, 12, 12, 360);
  t.blpay = 60;
  t.yrlytax = 1200;
  std::vector<PaymentRecord> rows;
  PayoutEngine e(t, [&](const PaymentRecord& p) { rows.push_back(p); });
  e.SolveForPayment(true);
  ASSERT_GE(rows.size(), 60u);
  // The last rows belong to the final pass, which ends at the balloon and not at payment 360.
  EXPECT_DOUBLE_EQ(rows.back().payno, 60);
  // Both passes use the 5 years of the balloon term, but a different number of payments: 1200 * 5
  // / 60 = 100 here, against 1200 * 5 / 360 = 16.67 while amortising.
  EXPECT_DOUBLE_EQ(rows.back().taxprnt, 1200.0 * 5 / 60);
  EXPECT_DOUBLE_EQ(rows.front().taxprnt, 1200.0 * 5 / 360);  // the amortisation passes
}

TEST(Payout, BalloonOfOnePaymentIsTheBalloon) {
  LoanTerms t = Loan(100000, 12, 12, 360);
  t.blpay = 1;
  AnalysisResult r = PayoutEngine(t).SolveForPayment(true);
  EXPECT_NEAR(r.scheduled, 100000 / USPV(12, 12, 360), 1e-6);
  // No regular payment is ever made, so the balloon is the whole loan and one month's interest:
  // 100000 + 1000.
  EXPECT_DOUBLE_EQ(r.lastpmt, 101000);
  EXPECT_DOUBLE_EQ(r.totprin, 100000);
  EXPECT_DOUBLE_EQ(r.TotalPayout(t), 101000);
  // Even a given payment of 1100 has no effect on the result, since the first payment is already
  // the balloon.
  t.sch_pmt = 1100;
  AnalysisResult g = PayoutEngine(t).BothGiven(true);
  EXPECT_DOUBLE_EQ(g.lastpmt, 101000);
  EXPECT_DOUBLE_EQ(g.totprin, 100000);
}

TEST(Payout, TermsTheFormulasCannotTake) {
  struct Case {
    // Each setter alters a loan that is otherwise valid, as the first row confirms, so one
    // condition is tried at a time. Two rules depend on others: blpay counts only when a balloon
    // is asked for, and insurance is checked only with both an initial amount and a term. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    void (*set)(LoanTerms&);
    bool bBalloon;
    TermsProblem problem;
  } cases[] = {
      {[](LoanTerms&) {}, false, TermsProblem::None},
      {[](LoanTerms& t) { t.freq = 0; }, false, TermsProblem::Frequency},
      {[](LoanTerms& t) { t.freq = -12; }, false, TermsProblem::Frequency},
      {[](LoanTerms& t) { t.amt = 0; }, false, TermsProblem::Amount},
      {[](LoanTerms& t) { t.apr = std::nan(""); }, false, TermsProblem::NotANumber},
      {[](LoanTerms& t) { t.yrlytax = INFINITY; }, false, TermsProblem::NotANumber},
      {[](LoanTerms& t) { t.int_flg = 2; }, false, TermsProblem::InterestFlag},
      {[](LoanTerms& t) { t.numpay = 10000; }, false, TermsProblem::TooManyPayments},
      {[](LoanTerms& t) { t.blpay = 10000; }, true, TermsProblem::TooManyPayments},
      {[](LoanTerms& t) { t.blpay = 10000; }, false, TermsProblem::None},
      {[](LoanTerms& t) { t.initialins1 = 50, t.insterm1 = 12; }, false, TermsProblem::Insurance1},
      {[](LoanTerms& t) { t.initialins2 = 50, t.insterm2 = 1; }, false, TermsProblem::Insurance2},
      {[](LoanTerms& t) { t.initialins1 = 50, t.insterm1 = 0; }, false, TermsProblem::None},
      {[](LoanTerms& t) { t.insrate1 = 0.01, t.insterm1 = 12; }, false, TermsProblem::None},
      {[](LoanTerms& t) { t.apr = 0; }, false, TermsProblem::None},
  };
  int i = 0;
  for (const Case& c : cases) {
    LoanTerms t = Loan(100000, 12, 12, 360);
    c.set(t);
    // The row number is printed because a setter has no readable form in a failure message.
    EXPECT_EQ(CheckTerms(t, c.bBalloon), c.problem) << "case " << i;
    ++i;
  }
}
