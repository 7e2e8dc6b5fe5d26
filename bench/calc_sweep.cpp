// calc_sweep: thousands of random loans solved for their payment, as the
// loan dialogs solve them, and what became of each: settled (the last
// payment of the amortisation within a cent of the scheduled payment) or
// refused with a message, by reason. Any other outcome is a fault and makes
// the program fail.
//   calc_sweep [loans] [seed]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "calc/loandialog.h"
#include "loangen.h"

int main(int argc, char** argv) {
  const int loans = argc > 1 ? std::atoi(argv[1]) : 5000;
  const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20261221);
  const calc::CalendarDate today{2026, 1, 1};
  loangen::Generator gen(seed);
  int settled = 0, bracketed = 0, faults = 0;
  double worst = 0;  // largest |last payment - scheduled payment| of a settled loan
  std::map<std::string, int> refused;
  double slowest = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < loans; ++i) {
    loangen::Loan l = gen.Next();
    calc::LoanTerms v = l.terms;
    auto t0 = std::chrono::steady_clock::now();
    calc::LoanAnalysis a = calc::AnalyzeLoan(v, l.bBalloon, today);
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (a.bComputed) {
      double gap = std::fabs(a.result.amortLast - v.sch_pmt);
      if (a.result.status == calc::AnalysisStatus::Ok && a.message.empty() && gap <= calc::kSettled) {
        ++settled;
        bracketed += a.result.bBracketed;
        worst = std::max(worst, gap);
      } else {
        ++faults;
        std::printf("fault: loan %d computed with a gap of %.6f (status %d)\n", i, gap,
                    static_cast<int>(a.result.status));
      }
    } else if (!a.message.empty()) {
      std::string why = a.message.substr(a.message.find("\n\n") + 2);
      why = why.substr(0, why.find('\n'));
      ++refused[why];
    } else {
      ++faults;
      std::printf("fault: loan %d neither computed nor refused\n", i);
    }
  }
  double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int nRefused = 0;
  for (const auto& [why, n] : refused) nRefused += n;
  std::printf("%d loans solved for the payment (seed %u)\n", loans, seed);
  std::printf("  settled: %d (%d of them on the bracket), largest gap %.4f\n", settled, bracketed, worst);
  std::printf("  refused: %d\n", nRefused);
  for (const auto& [why, n] : refused) std::printf("    %5d  %s\n", n, why.c_str());
  std::printf("  faults:  %d\n", faults);
  std::printf("  time: %.3f s in all, %.1f ms the slowest loan\n", total, slowest * 1e3);
  return faults == 0 ? 0 : 1;
}
