// calc_bench: the time of one loan payout analysis (480 monthly payments,
// 365-day basis, solve for the payment, maturity date included), next to a
// plain amortisation schedule of the same loan (closed-form payment, one pass
// of 480 payments) as the yardstick. Medians of repeated runs.
//   calc_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/loandialog.h"
#include "calc/payout.h"

namespace {

calc::LoanTerms Terms() {
  calc::LoanTerms t;
  t.amt = 250000;
  t.apr = 7.25;
  t.numpay = 480;
  t.freq = 12;
  t.int_flg = 1;
  t.yrlytax = 2400;
  t.yrlyhoins = 900;
  std::strcpy(t.fduedt, "01152000");
  return t;
}

volatile double gSink;

double PlainSchedule(const calc::LoanTerms& t) {
  double i = t.apr / 100 / 12;
  double pmt = t.amt * i / (1 - std::pow(1 + i, -t.numpay)) + (t.yrlytax + t.yrlyhoins) / 12;
  double bal = t.amt, interest = 0;
  for (int n = 0; n < 480; ++n) {
    double in = bal * i;
    interest += in;
    bal -= pmt - (t.yrlytax + t.yrlyhoins) / 12 - in;
  }
  return interest + bal;
}

template <typename F>
double MedianSeconds(int rounds, int reps, F f) {
  std::vector<double> v;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < reps; ++k) f();
    auto t1 = std::chrono::steady_clock::now();
    v.push_back(std::chrono::duration<double>(t1 - t0).count() / reps);
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const calc::CalendarDate today{2026, 1, 1};
  calc::LoanTerms once = Terms();
  calc::LoanAnalysis a = calc::AnalyzeLoan(once, false, today);
  int passes = 0;
  {
    calc::LoanTerms t = Terms();
    calc::PayoutEngine e(t, [&](const calc::PaymentRecord& p) { passes += p.payno == 1; });
    e.SolveForPayment();
  }
  double analysis = MedianSeconds(rounds, 20, [&] {
    calc::LoanTerms t = Terms();
    gSink = calc::AnalyzeLoan(t, false, today).result.scheduled;
  });
  double plain = MedianSeconds(rounds, 2000, [&] { gSink = PlainSchedule(Terms()); });
  std::printf("loan analysis, 480 monthly payments, 365-day basis, solve for the payment\n");
  std::printf("  payment %.2f, last payment %.2f, %d refinements, %d payout passes, status %d\n", once.sch_pmt,
              a.result.lastpmt, a.result.iRefinements, passes, static_cast<int>(a.result.status));
  std::printf("  one analysis:            %10.1f us  (median of %d rounds)\n", analysis * 1e6, rounds);
  std::printf("  plain 480-row schedule:  %10.2f us\n", plain * 1e6);
  std::printf("  analysis / plain schedule: %.1fx  (%.2fx per payout pass)\n", analysis / plain,
              analysis / plain / std::max(passes, 1));

  // The longest loan there is: 9,999 monthly payments on the 365-day basis,
  // whose refinement never settles (it is refused after the bracket search).
  calc::LoanTerms longest = Terms();
  longest.amt = 100000, longest.apr = 12, longest.numpay = 9999, longest.yrlytax = longest.yrlyhoins = 0;
  calc::LoanTerms l1 = longest;
  calc::LoanAnalysis la = calc::AnalyzeLoan(l1, false, today);
  double longSeconds = MedianSeconds(std::max(1, rounds / 3), 1, [&] {
    calc::LoanTerms t = longest;
    gSink = calc::AnalyzeLoan(t, false, today).result.scheduled;
  });
  std::printf("loan analysis, 9999 monthly payments, 365-day basis: %.1f ms, %d refinements, status %d\n",
              longSeconds * 1e3, la.result.iRefinements, static_cast<int>(la.result.status));
  return 0;
}
