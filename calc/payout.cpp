// The payout engine: payout, estimate and count passes and the three solving
// procedures (see payout.h).
#include "payout.h"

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

TermsProblem CheckTerms(const LoanTerms& t, bool bBalloon) {
  const double used[] = {t.amt,         t.apr,         t.numpay,   t.sch_pmt,  t.insrate1,  t.insfrq1,
                         t.insrate2,    t.insfrq2,     t.yrlytax,  t.freq,     t.initialins1, t.initialins2,
                         t.insterm1,    t.insterm2,    t.yrlyhoins, t.yrlyotrins, t.years,  bBalloon ? t.blpay : 0.0};
  for (double v : used)
    if (!std::isfinite(v)) return TermsProblem::NotANumber;
  if (!(t.freq > 0)) return TermsProblem::Frequency;
  if (t.amt == 0) return TermsProblem::Amount;
  if (t.int_flg != 0 && t.int_flg != 1) return TermsProblem::InterestFlag;
  if (t.numpay > kMaxPayments || (bBalloon && t.blpay > kMaxPayments)) return TermsProblem::TooManyPayments;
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
    if (payno == 1) {
      bal = t_.amt - prinpay;
    } else if (payno == N) {
      totprin -= prinpay;
      prinpay = bal;
      totprin += bal;
      schpmt = prinpay + taxprnt + hoprnt + otrprnt + dinsprnt + linsprnt + intpay;
      bal -= prinpay;
      lastpmt = schpmt;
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

AnalysisResult PayoutEngine::SolveForPayment(bool bBalloon) {
  bBalloon_ = bBalloon;
  lst_flg = 0;
  if (bBalloon_) Years(t_.blpay);
  EstimatePass();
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

  bool bSettled = false;
  int iterations = 0;
  while (iterations < iMaxRefinements) {
    ++iterations;
    PayoutPass(numpay, m);
    if (!Basis365()) {
      scheduled = AveragePayment();
      bSettled = true;
      break;
    }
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
    bSettled = true;
    break;
  }

  PayoutPass(bBalloon_ ? t_.blpay : numpay, m);
  AnalysisResult r = Result(bSettled ? AnalysisStatus::Ok : AnalysisStatus::NotSettled);
  r.iRefinements = iterations;
  return r;
}

bool PayoutEngine::CountPass() {
  scheduled = t_.sch_pmt;
  payno = 0;
  bal = t_.amt;
  ZeroTotals();
  StartDate();
  while (bal >= 0) {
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
  if (status == AnalysisStatus::Ok || status == AnalysisStatus::NotSettled) {
    const double all[] = {r.scheduled, r.numpay, r.years, r.totprin, r.totint, r.lastpmt, r.TotalPayout(t_)};
    for (double v : all)
      if (!std::isfinite(v)) r.status = AnalysisStatus::Overflow;
  }
  return r;
}

}  // namespace calc
