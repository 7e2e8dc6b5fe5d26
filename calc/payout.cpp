// The payout engine: payout, estimate and count passes and the three solving
// procedures (see payout.h).
#include "payout.h"

#include <algorithm>
#include <cmath>

#include "finance.h"
#include "maturity.h"

namespace calc {

double AnalysisResult::TotalInsurance(const LoanTerms& t) const {
  return disins + lifeins + t.yrlyhoins * years + t.yrlyotrins * years;
}

double AnalysisResult::TotalTaxes(const LoanTerms& t) const { return t.yrlytax * years; }

double AnalysisResult::TotalPayout(const LoanTerms& t) const {
  return totprin + totint + disins + lifeins + t.yrlyhoins * years + t.yrlyotrins * years + t.yrlytax * years;
}

bool RealDueDate(const char* fduedt) {
  if (!fduedt || !fduedt[0]) return true;
  if (invalid(fduedt)) return false;
  int m, d, y;
  ParseDueDate(fduedt, &m, &d, &y);
  return y >= 1000 && d >= 1 && d <= MonthLength(y, m);
}

TermsProblem CheckTerms(const LoanTerms& t, bool bBalloon, const char** ppszTerm) {
  const double used[] = {t.amt,         t.apr,         t.numpay,   t.sch_pmt,  t.insrate1,  t.insfrq1,
                         t.insrate2,    t.insfrq2,     t.yrlytax,  t.freq,     t.initialins1, t.initialins2,
                         t.insterm1,    t.insterm2,    t.yrlyhoins, t.yrlyotrins, t.years,  bBalloon ? t.blpay : 0.0};
  for (double v : used)
    if (!std::isfinite(v)) return TermsProblem::NotANumber;
  if (!(t.freq >= 1)) return TermsProblem::Frequency;

  struct Named {
    double value;
    const char* name;
  };
  // The terms that cannot be negative, by the names the person knows them by.
  const Named terms[] = {
      {t.amt, "Mortgage/Loan Amount"},
      {t.apr, "Annual Percentage Rate"},
      {t.numpay, bBalloon ? "Amortization Period" : "Number of Payments"},
      {t.freq, "Payments per Year"},
      {static_cast<double>(t.skpmonth), "Skip Months"},
      {t.yrlytax, "yearly real-estate taxes"},
      {t.yrlyhoins, "yearly homeowner's insurance"},
      {t.yrlyotrins, "yearly other insurance"},
      {t.initialins1, "disability insurance premium"},
      {t.insrate1, "disability insurance rate"},
      {t.insfrq1, "disability insurance periods per year"},
      {t.insterm1, "disability insurance term"},
      {t.initialins2, "life insurance premium"},
      {t.insrate2, "life insurance rate"},
      {t.insfrq2, "life insurance periods per year"},
      {t.insterm2, "life insurance term"},
      {bBalloon ? t.blpay : 0.0, "Total Payments for Balloon Term"},
  };
  for (const Named& n : terms)
    if (n.value < 0) {
      if (ppszTerm) *ppszTerm = n.name;
      return TermsProblem::Negative;
    }
  if (t.apr > kMaxRate) {
    if (ppszTerm) *ppszTerm = "Annual Percentage Rate";
    return TermsProblem::TooLarge;
  }
  for (const Named& n : terms)
    if (n.value > kMaxTerm) {
      if (ppszTerm) *ppszTerm = n.name;
      return TermsProblem::TooLarge;
    }
  if (std::fabs(t.sch_pmt) > kMaxTerm) {
    if (ppszTerm) *ppszTerm = "Scheduled Payment";
    return TermsProblem::TooLarge;
  }
  if (t.amt == 0) return TermsProblem::Amount;
  if (t.int_flg != 0 && t.int_flg != 1) return TermsProblem::InterestFlag;
  if (t.numpay > kMaxPayments || (bBalloon && t.blpay > kMaxPayments)) return TermsProblem::TooManyPayments;
  if (t.numpay != std::floor(t.numpay)) return TermsProblem::FractionalCount;
  if (bBalloon && t.blpay != std::floor(t.blpay)) return TermsProblem::FractionalBalloon;
  if (bBalloon && t.blpay > t.numpay) return TermsProblem::BalloonAfterLast;
  if (!RealDueDate(t.fduedt)) return TermsProblem::FirstDueDate;
  if (t.initialins1 > 0 && t.insterm1 >= 1 && t.insfrq1 == 0) return TermsProblem::Insurance1;
  if (t.initialins2 > 0 && t.insterm2 >= 1 && t.insfrq2 == 0) return TermsProblem::Insurance2;
  return TermsProblem::None;
}

PayoutEngine::PayoutEngine(const LoanTerms& terms, std::function<void(const PaymentRecord&)> observer)
    : t_(terms), observer_(std::move(observer)) {
  numpay = t_.numpay;
  years = t_.years;
}

void PayoutEngine::StartDate() {
  if (t_.fduedt[0]) {
    int m, d, y;
    ParseDueDate(t_.fduedt, &m, &d, &y);
    adv_mth = static_cast<std::int16_t>(m);
    adv_year = static_cast<std::int16_t>(y);
  } else {
    CalendarDate today = Today();
    adv_mth = static_cast<std::int16_t>(today.month);
    adv_year = static_cast<std::int16_t>(today.year);
  }
}

void PayoutEngine::ZeroTotals() {
  totprin = totint = disins = lifeins = tothoins = tototrins = 0;
  inspay1 = inspay2 = 0;
  inspayno1 = inspayno2 = 0;
}

void PayoutEngine::Years(double N) {
  years = N / t_.freq;
  if (years < 1) years = 1;
}

double PayoutEngine::Interest(Method m) {
  const double freq = t_.freq;
  const double dec_apr = t_.apr * 0.01;
  const double base = payno == 1 ? t_.amt : bal;
  switch (m) {
    case Method::D365: {
      double dfactor = dec_apr / 365;
      if (freq == 12) {
        if (payno > 1) {
          adv_mth = static_cast<std::int16_t>(adv_mth + 1);
          if (adv_mth > 12) {
            adv_mth = static_cast<std::int16_t>(adv_mth - 12);
            adv_year = static_cast<std::int16_t>(adv_year + 1);
          }
        }
        pfactor = MonthLength(adv_year, adv_mth) * dfactor;
      } else if (freq == 24) {
        pfactor = dfactor * 15;
      } else if (freq == 26) {
        pfactor = dfactor * 14;
      } else if (freq == 52) {
        pfactor = dfactor * 7;
      } else {
        pfactor = (365 / freq) * dfactor;
      }
      intpay = pfactor * base;
      break;
    }
    case Method::D360: {
      double dfactor = dec_apr / 360;
      if (freq == 12) pfactor = dfactor * 30;
      else if (freq == 24) pfactor = dfactor * 15;
      else if (freq == 26) pfactor = dfactor * 14;
      else if (freq == 52) pfactor = dfactor * 7;
      else pfactor = (360 / freq) * dfactor;
      intpay = pfactor * base;
      break;
    }
    case Method::Level:
      intpay = USPV(t_.apr, freq, numpay - payno + 1) * levelpay * (t_.apr / freq / 100);
      break;
  }
  totint += intpay;
  return intpay;
}

void PayoutEngine::CreditInsurance() {
  if (t_.initialins1 > 0 && inspayno1 <= t_.insterm1) {
    if (inspayno1 == 1) {
      disins = t_.initialins1 / t_.insfrq1;
      dinsprnt = disins;
    } else {
      inspay1 = bal * t_.insrate1 / t_.insfrq1;
      dinsprnt = inspay1;
      disins += inspay1;
    }
  } else {
    dinsprnt = 0;
  }
  if (t_.initialins2 > 0 && inspayno2 <= t_.insterm2) {
    if (inspayno2 == 1) {
      lifeins = t_.initialins2 / t_.insfrq2;
      linsprnt = lifeins;
    } else {
      inspay2 = bal * t_.insrate2 / t_.insfrq2;
      linsprnt = inspay2;
      lifeins += inspay2;
    }
  } else {
    linsprnt = 0;
  }
}

void PayoutEngine::Charges(double N) {
  taxprnt = t_.yrlytax > 0 ? t_.yrlytax * years / N : 0;
  hoprnt = t_.yrlyhoins > 0 ? t_.yrlyhoins * years / N : 0;
  otrprnt = t_.yrlyotrins > 0 ? t_.yrlyotrins * years / N : 0;
  tothoins += hoprnt;
  tototrins += otrprnt;
}

void PayoutEngine::PayoutPass(double N, Method m) {
  payno = 0;
  ZeroTotals();
  lastpmt = 0;
  StartDate();
  while (payno < N) {
    payno += 1;
    ++inspayno1;
    ++inspayno2;
    Charges(N);
    Interest(m);
    CreditInsurance();
    prinpay = scheduled - taxprnt - hoprnt - otrprnt - dinsprnt - linsprnt - intpay;
    totprin += prinpay;
    schpmt = scheduled;
    if (payno == N) {
      // The last payment (payment 1 too, in a pass of one payment) pays off
      // the balance before it.
      const double before = payno == 1 ? t_.amt : bal;
      totprin -= prinpay;
      prinpay = before;
      totprin += before;
      schpmt = prinpay + taxprnt + hoprnt + otrprnt + dinsprnt + linsprnt + intpay;
      bal = before - prinpay;
      lastpmt = schpmt;
    } else if (payno == 1) {
      bal = t_.amt - prinpay;
    } else {
      bal -= prinpay;
    }
    if (observer_)
      observer_(PaymentRecord{payno, intpay, prinpay, taxprnt, hoprnt, otrprnt, dinsprnt, linsprnt, schpmt, bal});
  }
}

double PayoutEngine::AveragePayment() const {
  return (totint + totprin + disins + lifeins + t_.yrlyhoins * years + t_.yrlyotrins * years +
          t_.yrlytax * years) /
         numpay;
}

void PayoutEngine::EstimatePass() {
  payno = 0;
  if (!bBalloon_) Years(numpay);
  const double i = t_.apr / t_.freq / 100;
  levelpay = Basis365() ? (1 / TSFUSPV(t_.apr, numpay, t_.freq)) * t_.amt
                        : (1 / USPV(t_.apr, t_.freq, numpay)) * t_.amt;
  ZeroTotals();
  while (payno < numpay) {
    payno += 1;
    ++inspayno1;
    ++inspayno2;
    double factor = Basis365() ? TSFUSPV(t_.apr, numpay - payno + 1, t_.freq)
                               : USPV(t_.apr, t_.freq, numpay - payno + 1);
    intpay = factor * levelpay * i;
    totint += intpay;
    prinpay = levelpay - intpay;
    totprin += prinpay;
    if (payno == 1) bal = t_.amt - prinpay;
    else bal -= prinpay;
    CreditInsurance();
  }
  scheduled = AveragePayment();
}

double PayoutEngine::FinalBalance(double payment, double N, Method m) {
  scheduled = payment;
  PayoutPass(N, m);
  return lastpmt - payment;
}

namespace {
// The bracket solver aims a quarter of a cent below a last payment equal to
// the scheduled one, so that the last payment it settles on is never above
// the scheduled payment and at most half a cent below it.
constexpr double kAim = -kSettled / 4;
}  // namespace

// The final balance of a pass falls as the payment rises (each payment's
// principal rises with it, and so does every later balance's reduction), so
// a payment that leaves a balance and one that overpays bracket the payment
// that leaves none. A secant step inside the bracket (the balance is very
// nearly linear in the payment), safeguarded by bisection, closes it.
bool PayoutEngine::SolveOnBracket(double seed, double N, Method m) {
  // f(payment) = final balance less the aim; its root lies on the bracket.
  auto f = [&](double payment) { return FinalBalance(payment, N, m) - kAim; };
  const double tol = kSettled / 4;
  auto usable = [](double p) { return std::isfinite(p) && std::fabs(p) <= kMaxResult; };

  // Start from the best two of the refinement's payment, the estimate and
  // the amount per payment: their secant points at the root.
  struct Point {
    double p, f;
  } pts[3];
  int n = 0;
  for (double p : {seed, estimate_, t_.amt / N}) {
    if (!usable(p)) continue;
    bool bSeen = false;
    for (int k = 0; k < n; ++k) bSeen = bSeen || pts[k].p == p;
    if (bSeen) continue;
    double fp = f(p);
    if (std::isfinite(fp)) pts[n++] = Point{p, fp};
  }
  auto fail = [&] {
    scheduled = n ? pts[0].p : seed;  // without a bracket the payment stays a seed
    return false;
  };
  if (n == 0) return fail();
  for (int i = 1; i < n; ++i)  // nearest the root first
    for (int k = i; k > 0 && std::fabs(pts[k].f) < std::fabs(pts[k - 1].f); --k) std::swap(pts[k], pts[k - 1]);
  double best = pts[0].p, fbest = std::fabs(pts[0].f);
  if (fbest <= tol) {
    scheduled = best;
    return true;
  }

  // b is the point nearest the root; a another on the same side, or one
  // across it, which closes the bracket at once.
  double b = pts[0].p, fb = pts[0].f;
  double a = b, fa = fb;
  bool bBracket = false;
  for (int k = 1; k < n; ++k)
    if ((pts[k].f > 0) != (fb > 0)) {
      a = pts[k].p, fa = pts[k].f;
      bBracket = true;
      break;
    }
  if (!bBracket) {
    const double up = fb > 0 ? 1 : -1;  // a balance left: pay more
    double step = std::max(std::fabs(b) * 1e-3, 0.01);
    if (n > 1) a = pts[1].p, fa = pts[1].f;
    for (int k = 0; k < 200 && !bBracket; ++k) {
      // Aim past the secant's root when it lies ahead, else step ahead.
      double next = b + up * step;
      if (a != b) {
        const double x = b - fb * (b - a) / (fb - fa);
        if (std::isfinite(x) && (x - b) * up > 0) next = x + (x - b) / 8 + up * kSettled;
      }
      step *= 2;
      if (!usable(next)) return fail();
      double fn = f(next);
      if (!std::isfinite(fn)) return fail();
      if ((fn > 0) != (fb > 0)) {
        a = next, fa = fn;
        bBracket = true;
      } else {
        a = b, fa = fb;
        b = next, fb = fn;
      }
      if (std::fabs(fn) < fbest) best = next, fbest = std::fabs(fn);
    }
    if (!bBracket) return fail();
  }

  // a and b bracket the root: lo leaves a balance, hi overpays.
  double lo = fa > 0 ? a : b, flo = fa > 0 ? fa : fb;
  double hi = fa > 0 ? b : a, fhi = fa > 0 ? fb : fa;
  int side = 0;  // which end moved last: -1 lo, +1 hi
  for (int k = 0; k < 200 && fbest > tol; ++k) {
    double x = lo + flo * (hi - lo) / (flo - fhi);  // secant between the ends
    if (!(x > std::min(lo, hi) && x < std::max(lo, hi))) x = lo + (hi - lo) / 2;
    if (x == lo || x == hi) break;  // the bracket cannot shrink any further
    double fx = f(x);
    if (!std::isfinite(fx)) return fail();
    if (std::fabs(fx) < fbest) best = x, fbest = std::fabs(fx);
    // When the same end moves twice, halve the other end's weight (Illinois),
    // so a curved balance cannot stall the secant at one end.
    if (fx > 0) {
      lo = x, flo = fx;
      if (side == -1) fhi /= 2;
      side = -1;
    } else {
      hi = x, fhi = fx;
      if (side == 1) flo /= 2;
      side = 1;
    }
  }
  scheduled = best;
  return fbest <= tol;
}

AnalysisResult PayoutEngine::SolveForPayment(bool bBalloon) {
  bBalloon_ = bBalloon;
  lst_flg = 0;
  if (bBalloon_) Years(t_.blpay);
  EstimatePass();
  estimate_ = scheduled;
  const Method m = Basis365() ? Method::D365 : Method::Level;
  PayoutPass(numpay, m);
  if (!Basis365()) {
    scheduled = AveragePayment();
  } else {
    if (lastpmt > scheduled) {
      double diff = lastpmt - scheduled;
      if (diff < 2) {
        double chg_pmt = diff / numpay;
        scheduled += chg_pmt;
      } else if (t_.apr >= 13) {
        scheduled += 0.1;
      } else if (disins > 0 || lifeins > 0 || tothoins > 0 || tototrins > 0) {
        // the charges explain the difference: keep the payment
      } else {
        scheduled = AveragePayment();
      }
    }
    if (lastpmt < 0) scheduled -= 1;
  }

  int bound = iMaxRefinements;
  if (bound <= 0) bound = static_cast<int>(std::clamp(kRefinementWork / std::max(numpay, 1.0), 20.0,
                                                      static_cast<double>(kMaxRefinements)));
  bool bConverged = false;
  int iterations = 0;
  while (iterations < bound) {
    ++iterations;
    PayoutPass(numpay, m);
    if (!Basis365()) {
      scheduled = AveragePayment();
      bConverged = true;
      break;
    }
    if (!std::isfinite(lastpmt) || !std::isfinite(scheduled)) break;
    if (lastpmt > scheduled) {
      double diff = lastpmt - scheduled;
      if (diff < 2) {
        scheduled += diff / numpay;
      } else if (lst_flg == 1 || 2 * scheduled > diff) {
        if (lst_flg == 0) {
          scheduled += 0.01;
          continue;
        }
      } else {
        scheduled += 1;
        continue;
      }
    }
    if (lastpmt < 0) {
      if (lastpmt > -2 * scheduled || t_.apr >= 25) scheduled -= 0.01;
      else scheduled -= 0.1;
      lst_flg = 1;
      continue;
    }
    if (lst_flg == 1 && t_.apr < 25 && lastpmt > scheduled) {
      scheduled += 0.01;
      continue;
    }
    bConverged = true;
    break;
  }

  // The payment the refinement found stands when it settles the amortisation;
  // otherwise it seeds the bracket solver. Without a balloon the pass that
  // tells is the final pass itself.
  bool bSettled = false, bBracketed = false;
  if (bConverged) {
    PayoutPass(numpay, m);
    bSettled = std::isfinite(lastpmt) && std::fabs(lastpmt - scheduled) <= kSettled;
  }
  if (!bSettled) {
    bBracketed = true;
    bSettled = SolveOnBracket(scheduled, numpay, m);
  }
  if (bBracketed) PayoutPass(numpay, m);
  const double amortLast = lastpmt;
  if (bBalloon_) PayoutPass(t_.blpay, m);
  AnalysisResult r = Result(bSettled ? AnalysisStatus::Ok : AnalysisStatus::NotSettled);
  r.amortLast = amortLast;
  r.iRefinements = iterations;
  r.bBracketed = bBracketed;
  return r;
}

bool PayoutEngine::CountPass() {
  scheduled = t_.sch_pmt;
  payno = 0;
  bal = t_.amt;
  ZeroTotals();
  StartDate();
  // The count stops at the payment that pays off the balance.
  while (bal >= kPaidOff) {
    payno += 1;
    ++inspayno1;
    ++inspayno2;
    if (payno > kMaxPayments) return false;
    taxprnt = t_.yrlytax > 0 ? t_.yrlytax / 12 : 0;
    hoprnt = t_.yrlyhoins > 0 ? t_.yrlyhoins / 12 : 0;
    otrprnt = t_.yrlyotrins > 0 ? t_.yrlyotrins / 12 : 0;
    Interest(DayCount());
    CreditInsurance();
    prinpay = scheduled - taxprnt - hoprnt - otrprnt - dinsprnt - linsprnt - intpay;
    if (payno == 1) bal = t_.amt - prinpay;
    else bal -= prinpay;
  }
  numpay = payno;
  return true;
}

void PayoutEngine::CheckPasses() {
  for (;;) {
    // Check pass: one payment fewer while the last payment comes out negative.
    for (;;) {
      payno = 0;
      Years(numpay);
      ZeroTotals();
      bal = t_.amt;
      PayoutPass(numpay, DayCount());
      if (lastpmt < 0 && numpay > 1) numpay -= 1;
      else break;
    }
    // The pass of the both-given procedure, reached from here (top_flag 0).
    top_flag = 0;
    ZeroTotals();
    scheduled = t_.sch_pmt;
    levelpay = (1 / USPV(t_.apr, t_.freq, numpay)) * t_.amt;
    payno = 0;
    Years(numpay);
    PayoutPass(numpay, Basis365() ? Method::D365 : Method::Level);
    if (lastpmt < 0 && top_flag == 0 && numpay > 1) {
      numpay -= 1;
      continue;
    }
    break;
  }
}

AnalysisResult PayoutEngine::SolveForCount() {
  bBalloon_ = false;
  lst_flg = 0;
  if (!CountPass()) return Result(AnalysisStatus::PaymentCount);
  CheckPasses();
  return Result(AnalysisStatus::Ok);
}

AnalysisResult PayoutEngine::BothGiven(bool bBalloon) {
  bBalloon_ = bBalloon;
  top_flag = 1;
  ZeroTotals();
  scheduled = t_.sch_pmt;
  levelpay = (1 / USPV(t_.apr, t_.freq, numpay)) * t_.amt;
  payno = 0;
  const double N = bBalloon_ ? t_.blpay : numpay;
  Years(N);
  PayoutPass(N, Basis365() ? Method::D365 : Method::Level);
  top_flag = 0;
  return Result(AnalysisStatus::Ok);
}

AnalysisResult PayoutEngine::Result(AnalysisStatus status) const {
  AnalysisResult r;
  r.status = status;
  r.scheduled = scheduled;
  r.numpay = numpay;
  r.years = years;
  r.totprin = totprin;
  r.totint = totint;
  r.lastpmt = lastpmt;
  r.disins = disins;
  r.lifeins = lifeins;
  if (status == AnalysisStatus::NotSettled) {
    // A payment that does not settle because the payments come to more
    // than amounts can hold to the cent.
    if (!std::isfinite(r.scheduled) || std::fabs(r.scheduled) * numpay > kMaxResult)
      r.status = AnalysisStatus::Overflow;
  }
  if (status == AnalysisStatus::Ok) {
    const double all[] = {r.scheduled, r.numpay,  r.years,           r.totprin,           r.totint,
                          r.lastpmt,   r.disins,  r.lifeins,         r.TotalPayout(t_),   r.TotalInsurance(t_),
                          r.TotalTaxes(t_)};
    for (double v : all)
      if (!std::isfinite(v) || std::fabs(v) > kMaxResult) r.status = AnalysisStatus::Overflow;
  }
  return r;
}

}  // namespace calc
