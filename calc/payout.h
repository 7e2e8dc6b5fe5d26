// The payout engine of the loan libraries: loan terms in, a payment-by-payment
// payout and its totals out.
//
// Each payment carries real-estate taxes, homeowner's and other insurance
// (yearly amounts spread over the payments), disability and life insurance on
// the balance, interest on a 360- or 365-day basis and principal; the last
// payment pays off whatever balance is left. Around the payout pass the
// engine solves for the scheduled payment, for the number of payments, or
// takes both as given. No amount is rounded; only the display rounds.
//
// Interest methods: D365 (days of the due date's month, or of the period,
// times the daily rate, on the balance), D360 (the same on a 360-day year)
// and L (the interest share of the level payment that amortises amt over
// numpay payments, whatever the balance).
//
// Safeguards of this implementation (the host's values arrive unchecked):
//  - CheckTerms refuses terms the formulas cannot take or that make no
//    sense: values that are not numbers, payments per year below 1, a zero
//    amount, an interest flag other than 0 or 1, more than 9,999 payments, a
//    number of payments (or of balloon payments) that is not whole, a balloon
//    after the last payment of the amortisation, negative amounts, rates,
//    taxes, insurance terms and skip months, magnitudes beyond kMaxTerm (an
//    annual rate beyond kMaxRate), a first due date that is not a real date,
//    and an insurance in use with no insurance periods per year. The dialogs
//    show why.
//  - A solved payment settles when the last payment of the amortisation is
//    within a cent of the scheduled payment. The refinement of the 365-day
//    basis (and the averaging of the 360-day basis) comes first, bounded by
//    kMaxRefinements passes and by kRefinementWork payments in all; when it
//    does not settle, the payment is solved on a bracket: the final balance
//    of the payout pass (last payment less scheduled payment) falls as the
//    payment rises, so a safeguarded secant between a payment that leaves a
//    balance and one that overpays finds the payment that leaves none. The
//    analysis reports NotSettled only when no such payment can be found.
//  - One payment is the last payment: a pass over one payment pays off the
//    balance with it (a balloon of one payment is the balloon payment).
//  - Solving for the number of payments stops at the payment that pays off
//    the balance (a balance below half a cent counts as paid off).
//  - Results that are not finite numbers or beyond kMaxResult are reported
//    as Overflow.
#pragma once

#include <cstdint>
#include <functional>

namespace calc {

struct LoanTerms {
  double amt = 0, apr = 0, numpay = 0, sch_pmt = 0;
  double insrate1 = 0, insfrq1 = 0, insyears1 = 0;
  double insrate2 = 0, insfrq2 = 0, insyears2 = 0;
  double yrlytax = 0;
  std::int16_t skpmonth = 0;
  char fduedt[11] = {};  // MMDDYYYY or empty
  std::int16_t int_flg = 0;
  double freq = 0;
  std::int16_t orig_mth = 0, orig_day = 0, orig_yr = 0;
  std::int16_t mat_mth = 0, mat_day = 0, mat_yr = 0;
  double initialins1 = 0, initialins2 = 0, insterm1 = 0, insterm2 = 0;
  double yrlyhoins = 0, yrlyotrins = 0;
  double years = 0;
  double blpay = 0;  // balloon notes only
};

enum class AnalysisStatus {
  Ok,
  MissingData,    // the terms name neither a payment nor a number of payments
  PaymentCount,   // the count pass passed 9,999 payments
  BadTerms,       // CheckTerms refused the terms
  NotSettled,     // no payment settles the amortisation to the cent
  Overflow,       // the results are too large to be numbers
};

enum class TermsProblem {
  None,
  NotANumber,
  Frequency,
  Amount,
  InterestFlag,
  TooManyPayments,
  Insurance1,
  Insurance2,
  Negative,           // the term named is below 0
  TooLarge,           // the term named is beyond kMaxTerm (the rate beyond kMaxRate)
  FractionalCount,    // the number of payments is not whole
  FractionalBalloon,  // the number of balloon payments is not whole
  BalloonAfterLast,   // more balloon payments than payments of the amortisation
  FirstDueDate,       // the first due date is neither empty nor a real date MMDDYYYY
};

// One payment of a payout pass, for those who watch the passes.
struct PaymentRecord {
  double payno, intpay, prinpay, taxprnt, hoprnt, otrprnt, dinsprnt, linsprnt, schpmt, bal;
};

struct AnalysisResult {
  AnalysisStatus status = AnalysisStatus::Ok;
  TermsProblem problem = TermsProblem::None;
  double scheduled = 0, numpay = 0, years = 0;
  double totprin = 0, totint = 0, lastpmt = 0;
  double disins = 0, lifeins = 0;
  int iRefinements = 0;
  bool bBracketed = false;  // the bracket solver found the payment
  // Solving for the payment: the last payment of the whole amortisation at
  // the payment found (for a balloon note, of the pass over numpay).
  double amortLast = 0;
  double TotalInsurance(const LoanTerms& t) const;
  double TotalTaxes(const LoanTerms& t) const;
  double TotalPayout(const LoanTerms& t) const;
};

constexpr int kMaxRefinements = 5000;
constexpr double kRefinementWork = 2e6;  // payments of all refinement passes together
constexpr double kMaxPayments = 9999;
constexpr double kMaxTerm = 1e12;    // amounts and other terms
constexpr double kMaxRate = 1000;    // annual percentage rate
constexpr double kMaxResult = 1e13;  // any amount computed
constexpr double kSettled = 0.01;    // last payment against scheduled payment
constexpr double kPaidOff = 0.005;   // a balance below this is paid off

class PayoutEngine {
 public:
  enum class Method { D365, D360, Level };

  explicit PayoutEngine(const LoanTerms& terms, std::function<void(const PaymentRecord&)> observer = nullptr);

  // The three procedures. N is the number of payments of the analysis; for a
  // balloon note (bBalloon) the final pass runs over blpay payments.
  AnalysisResult SolveForPayment(bool bBalloon = false);
  AnalysisResult SolveForCount();
  AnalysisResult BothGiven(bool bBalloon = false);

  // 0: kMaxRefinements, fewer for long loans (kRefinementWork).
  int iMaxRefinements = 0;

  // Working values, readable after a procedure.
  double scheduled = 0, levelpay = 0, payno = 0, bal = 0;
  double intpay = 0, prinpay = 0, taxprnt = 0, hoprnt = 0, otrprnt = 0, dinsprnt = 0, linsprnt = 0;
  std::int16_t inspayno1 = 0, inspayno2 = 0;
  double inspay1 = 0, inspay2 = 0, disins = 0, lifeins = 0;
  double totprin = 0, totint = 0, tothoins = 0, tototrins = 0, schpmt = 0, lastpmt = 0, pfactor = 0;
  std::int16_t adv_mth = 0, adv_year = 0, lst_flg = 0, top_flag = 0;
  double years = 0, numpay = 0;

 private:
  void StartDate();
  void ZeroTotals();
  void Years(double N);
  double Interest(Method m);
  void CreditInsurance();
  void Charges(double N);
  void PayoutPass(double N, Method m);
  void EstimatePass();
  bool CountPass();
  double AveragePayment() const;
  double FinalBalance(double payment, double N, Method m);
  bool SolveOnBracket(double seed, double N, Method m);
  void CheckPasses();
  AnalysisResult Result(AnalysisStatus status) const;
  bool Basis365() const { return t_.int_flg == 1; }
  Method DayCount() const { return Basis365() ? Method::D365 : Method::D360; }

  LoanTerms t_;
  std::function<void(const PaymentRecord&)> observer_;
  bool bBalloon_ = false;
  double estimate_ = 0;  // the payment of the estimate pass
};

// What is wrong with the terms, if anything (see above). blpay is checked
// for balloon notes. For Negative and TooLarge, *ppszTerm (when given)
// receives the name of the term as the person knows it.
TermsProblem CheckTerms(const LoanTerms& t, bool bBalloon, const char** ppszTerm = nullptr);

// 1 when the first-due-date text is empty or a real calendar date written
// MMDDYYYY (month 1-12, a day of that month, year 1000-9998).
bool RealDueDate(const char* fduedt);

}  // namespace calc
