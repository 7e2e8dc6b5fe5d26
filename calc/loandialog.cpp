// The payout-analysis dialogs: templates, analysis on opening, display fields
// and the host's variables in and out.
#include "calc/loandialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/help.h"
#include "platform/msgbox.h"

namespace calc {
namespace {

// Runs a loan through checking, solving and display for both the plain and the balloon dialog.
// CopyIn fills a LoanTerms, LoanDialogProc passes it to AnalyzeLoan when the dialog opens, and
// WriteBack returns the results once it has closed. AnalyzeLoan picks what to solve from the terms
// left blank, and writes to the terms only after a successful analysis. The same LoanTerms is
// input and output throughout, so the dialog shows the solved values and the host receives them
// from it.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// WS_DISABLED makes the edit fields display only; terms cannot be changed in these dialogs.
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_BORDER | ES_RIGHT | WS_TABSTOP;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;

using platform::ControlKind;
using platform::DialogItemTemplate;

constexpr ControlKind S = ControlKind::Static;
constexpr ControlKind E = ControlKind::Edit;
constexpr ControlKind G = ControlKind::GroupBox;

// The edit ids are those LoanDialogProc fills by number, so an id changed here must change there
// too. Labels may share an id, or use -1, because nothing addresses them.
const DialogItemTemplate kLoanItems[] = {
    {S, 200, "Mortgage/Loan Amount", 16, 21, 78, 9, kStatic},
    {S, 201, "Annual Percentage Rate", 114, 22, 79, 9, kStatic},
    {S, 203, "Number of Payments", 119, 50, 69, 9, kStatic},
    {S, 206, "Total Interest Paid", 208, 96, 62, 8, kStatic},
    {S, 207, "Effective Interest Rate, Balloon Note", 11, 130, 107, 9, kStatic},
    {E, 107, "", 17, 33, 76, 12, kEdit},
    {E, 106, "", 116, 33, 76, 12, kEdit},
    {E, 133, "", 115, 62, 76, 12, kEdit},
    {G, 208, " Loan Input Data", 9, 6, 288, 74, kGroup},
    {E, 123, "", 12, 108, 75, 12, kEdit},
    {E, 124, "", 106, 108, 75, 12, kEdit},
    {E, 112, "", 206, 108, 75, 12, kEdit},
    {E, 114, "", 14, 141, 75, 12, kEdit},
    {G, 209, "Payout Analysis Data", 7, 82, 291, 110, kGroup},
    {E, 125, "", 108, 141, 75, 12, kEdit},
    {E, 126, "", 207, 142, 75, 12, kEdit},
    {E, 127, "", 13, 175, 75, 12, kEdit},
    {S, 206, "Total Insurance", 121, 130, 62, 8, kStatic},
    {S, 206, "Total R.E. Taxes", 208, 129, 62, 8, kStatic},
    {S, 206, "Last Payment", 15, 161, 62, 8, kStatic},
    {E, 113, "", 109, 174, 75, 12, kEdit},
    {S, 205, "Total Payout", 110, 161, 83, 9, kStatic},
    {S, -1, "Scheduled Payment", 17, 97, 67, 8, kStatic},
    {S, -1, "Total Principal", 110, 96, 52, 8, kStatic},
    {E, 130, "", 207, 174, 75, 12, kEdit},
    {S, -1, "Maturity Date (Monthly Pay)", 211, 161, 46, 8, kStatic},
    {E, 131, "", 210, 62, 76, 12, kEdit},
    {E, 132, "", 265, 19, 24, 13, kEdit},
    {S, -1, "Skip Months", 206, 23, 43, 8, kStatic},
    {S, -1, "First Due Date", 220, 53, 49, 8, kStatic},
    {E, 109, "", 18, 62, 76, 12, kEdit},
    {S, -1, "Payments per Year", 19, 50, 65, 8, kStatic},
    {E, 134, "", 265, 36, 24, 13, kEdit},
    {S, -1, "Interest Flag     (360=0, 365=1)", 206, 33, 49, 17, kStatic},
};

// One procedure fills both dialogs, so shared fields keep the ids they have in kLoanItems. Field
// 136, the balloon payment count, exists only here.
const DialogItemTemplate kBalloonItems[] = {
    {S, 200, "Mortgage/Loan Amount", 16, 25, 78, 9, kStatic},
    {S, 201, "Annual Percentage Rate", 114, 26, 79, 9, kStatic},
    {S, 203, "Amortization Period", 119, 54, 69, 9, kStatic},
    {S, 206, "Total Interest Paid", 214, 130, 62, 8, kStatic},
    {S, 207, "Effective Interest Rate, Balloon Note", 10, 160, 107, 9, kStatic},
    {E, 107, "", 17, 37, 76, 12, kEdit},
    {E, 106, "", 116, 37, 76, 12, kEdit},
    {E, 133, "", 115, 66, 76, 12, kEdit},
    {G, 208, " Loan Input Data", 9, 10, 288, 102, kGroup},
    {E, 123, "", 13, 143, 75, 12, kEdit},
    {E, 124, "", 110, 141, 75, 14, kEdit},
    {E, 112, "", 211, 141, 75, 13, kEdit},
    {E, 114, "", 13, 171, 75, 12, kEdit},
    {G, 209, "Payout Analysis Data", 7, 114, 291, 109, kGroup},
    {E, 125, "", 110, 172, 75, 16, kEdit},
    {E, 126, "", 212, 174, 75, 14, kEdit},
    {E, 127, "", 12, 200, 75, 14, kEdit},
    {S, 206, "Total Insurance", 120, 160, 62, 8, kStatic},
    {S, 206, "Total R.E. Taxes", 211, 161, 62, 8, kStatic},
    {S, 206, "Last Payment", 15, 187, 62, 8, kStatic},
    {E, 113, "", 110, 203, 75, 14, kEdit},
    {S, 205, "Total Payout", 114, 191, 69, 9, kStatic},
    {S, -1, "Scheduled Payment", 16, 132, 67, 8, kStatic},
    {S, -1, "Total Principal", 116, 131, 52, 8, kStatic},
    {E, 130, "", 211, 203, 75, 14, kEdit},
    {S, -1, "Maturity Date (Monthly Pay)", 213, 192, 46, 8, kStatic},
    {E, 131, "", 210, 66, 76, 12, kEdit},
    {E, 132, "", 265, 23, 24, 13, kEdit},
    {S, -1, "Skip Months", 206, 27, 43, 8, kStatic},
    {S, -1, "First Due Date", 220, 57, 49, 8, kStatic},
    {E, 109, "", 18, 66, 76, 12, kEdit},
    {S, -1, "Payments per Year", 19, 54, 65, 8, kStatic},
    {E, 134, "", 265, 40, 24, 13, kEdit},
    {S, -1, "Interest Flag     (360=0, 365=1)", 206, 37, 49, 17, kStatic},
    {E, 136, "", 115, 94, 75, 12, kEdit},
    {S, -1, "Total Payments for Balloon Term", 100, 82, 107, 8, kStatic},
};

const char kMissingLoan[] =
    "Loan Input Error!\nNot enought data for processing.\nLoan Terms are missing one of the\nfollowing or "
    "both:\n1. scheduled payment\n2. number of payments\nPlease re-enter correctly from the\ninput loan data "
    "menu.\n\nNOTE: A blank number of payments must\nhave the scheduled payment. A blank\nscheduled payment "
    "must have the number\nof payments entered for the system to\ncalculate properly.";

const char kMissingBalloon[] =
    "Loan Input Error!\nNot enought data for processing.\nLoan Terms are missing one of the\nfollowing or "
    "more:\n1. scheduled payment\n2. number of balloon payments\n3. Amortize years for balloon\nPlease re-enter "
    "correctly from the\ninput loan data menu.\n\nNOTE: Scheduled payment may be left\nblank for system "
    "calculation.  The \nonly other option is to input data\nspecified above and let the system\ncalculate "
    "total interest, principal,\nlast payment, etc.";

const char kPaymentCount[] =
    "Loan Input Error!\n\nThe suggested payment amount will not\ncover insurance charges and taxes for\n9,999 "
    "payments computed. Your payment\namount created an infinite loop.\n\nSUGGESTION:\nCalculate the scheduled "
    "payment first,\ngiving the number of payments required.\nThe computed payment should then cover\ncharges "
    "for insurance and taxes.\n\nReturn to the Input Loan Data Menu and\nchange input.";

// Starts with a line break because the reasons in TermsMessage end without one.
const char kReenter[] = "\nPlease re-enter correctly from the\ninput loan data menu.";

std::string TermsMessage(TermsProblem p, bool bBalloon, const char* term) {
  std::string why;
  // A std::string must not be built from a null pointer, and term stays null unless CheckTerms
  // names one.
  const std::string name = term ? term : "";
  switch (p) {
    case TermsProblem::NotANumber: why = "One of the loan terms is not a number."; break;
    case TermsProblem::Frequency: why = "The number of payments per year\nmust be at least 1."; break;
    case TermsProblem::Amount: why = "The loan amount must not be 0."; break;
    case TermsProblem::InterestFlag: why = "The interest flag must be 0 (360-day\nbasis) or 1 (365-day basis)."; break;
    case TermsProblem::TooManyPayments: why = "A loan can have at most 9,999 payments."; break;
    case TermsProblem::Insurance1:
      why = "The disability insurance needs its\nnumber of insurance periods per year.";
      break;
    case TermsProblem::Insurance2: why = "The life insurance needs its number\nof insurance periods per year."; break;
    case TermsProblem::Negative: why = "The " + name + "\nmust not be negative."; break;
    case TermsProblem::TooLarge:
      // The rate has its own limit and is recognised by its text, so this string must match the
      // name CheckTerms hands out exactly.
      why = name == "Annual Percentage Rate" ? "The Annual Percentage Rate must\nnot be above 1,000."
                                             : "The " + name + "\nmust be below 1,000,000,000,000.";
      break;
    case TermsProblem::FractionalCount:
      why = bBalloon ? "The Amortization Period must be a\nwhole number of payments."
                     : "The Number of Payments must be a\nwhole number.";
      break;
    case TermsProblem::FractionalBalloon:
      why = "The Total Payments for Balloon Term\nmust be a whole number.";
      break;
    case TermsProblem::BalloonAfterLast:
      why = "The Total Payments for Balloon Term\nmust not be more than the\nAmortization Period.";
      break;
    case TermsProblem::FirstDueDate:
      why = "The First Due Date must be a real\ndate written MMDDYYYY, or left\nempty for today.";
      break;
    case TermsProblem::None: break;
  }
  // The reason follows the first blank line; bench/calc_sweep.cpp cuts out the line after it to
  // count refusals, for example "The loan amount must not be 0."
  return "Loan Input Error!\n\n" + why + kReenter;
}

const char kNotSettled[] =
    "Loan Input Error!\n\nNo scheduled payment settles this\nloan to the cent: over so many\npayments at this "
    "rate the last\npayment swings by more than a cent\nwith the smallest change of the\nscheduled payment.\n"
    "Please re-enter correctly from the\ninput loan data menu.";

const char kOverflow[] = "Loan Input Error!\n\nThe loan terms give amounts too large\nto compute.";

// A variable the caller does not supply reads as 0, which AnalyzeLoan treats as left blank for the
// payment and the counts.
double Get(const double* p) { return p ? *p : 0; }
std::int16_t Get(const std::int16_t* p) { return p ? *p : 0; }
template <typename T>
void Put(T* p, T v) {
  if (p) *p = v;
}

void SetField(HWND hDlg, int id, const char* fmt, double v) {
  SetDlgItemText(hDlg, id, FormatField(fmt, v).c_str());
}

void SetDate(HWND hDlg, int id, int m, int d, int y) {
  // Three ints of up to 11 characters, two slashes and the terminator need 36 bytes.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d/%d/%d", m, d, y);
  SetDlgItemText(hDlg, id, buf);
}

void SetInt(HWND hDlg, int id, int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", v);
  SetDlgItemText(hDlg, id, buf);
}

}  // namespace

// The name must equal the one PAYOUTBL gives to DialogBox. The item count comes from the array, so
// a new row needs no change here.
const platform::DialogTemplate kLoanTemplate = {
    "STLOANBL", "Loan Payout Analysis", kDialogStyle, 16, 18, 305, 197, nullptr, 0,
    kLoanItems, sizeof kLoanItems / sizeof kLoanItems[0]};

const platform::DialogTemplate kBalloonTemplate = {
    "STBALLOUT", "Balloon Payout Analysis", kDialogStyle, 17, 18, 304, 231, nullptr, 0,
    kBalloonItems, sizeof kBalloonItems / sizeof kBalloonItems[0]};

// Formats twice, first only to measure, because a large amount can be far longer than the width in
// fmt: 5 becomes "   5.00" under "%7.2f", while 1e300 takes over 300 characters. Infinities and
// NaN show as asterisks, and a formatting error gives an empty string.
std::string FormatField(const char* fmt, double value) {
  if (!std::isfinite(value)) return "********";
  int n = std::snprintf(nullptr, 0, fmt, value);
  if (n < 0) return {};
  // The extra character is room for the terminator snprintf writes; the resize below drops it
  // again.
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), fmt, value);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

void CopyIn(const LoanRefs& r, LoanTerms& v) {
  // Clears what an earlier run left, since PAYOUTBL reuses one LoanTerms for every call.
  v = LoanTerms{};
  v.amt = Get(r.amt), v.apr = Get(r.apr), v.numpay = Get(r.numpay), v.sch_pmt = Get(r.sch_pmt);
  v.insrate1 = Get(r.insrate1), v.insfrq1 = Get(r.insfrq1), v.insyears1 = Get(r.insyears1);
  v.insrate2 = Get(r.insrate2), v.insfrq2 = Get(r.insfrq2), v.insyears2 = Get(r.insyears2);
  v.yrlytax = Get(r.yrlytax);
  v.skpmonth = Get(r.skpmonth);
  // Reads at most 10 characters, so the host's text need not be terminated within them. That is
  // more than the 8 of MMDDYYYY, so an overlong date stays too long for invalid() instead of being
  // cut to a valid one. The destination needs 11 bytes.
  if (r.fduedt) {
    std::size_t n = 0;
    while (n < 10 && r.fduedt[n]) ++n;
    std::memcpy(v.fduedt, r.fduedt, n);
    v.fduedt[n] = 0;
  }
  v.int_flg = Get(r.int_flg);
  v.freq = Get(r.freq);
  v.orig_mth = Get(r.orig_mth), v.orig_day = Get(r.orig_day), v.orig_yr = Get(r.orig_yr);
  v.mat_mth = Get(r.mat_mth), v.mat_day = Get(r.mat_day), v.mat_yr = Get(r.mat_yr);
  v.initialins1 = Get(r.initialins1), v.initialins2 = Get(r.initialins2);
  v.insterm1 = Get(r.insterm1), v.insterm2 = Get(r.insterm2);
  v.yrlyhoins = Get(r.yrlyhoins), v.yrlyotrins = Get(r.yrlyotrins);
  v.years = Get(r.years);
  v.blpay = Get(r.blpay);
}

// Hands back only what an analysis can set; amount, rates, charges and the first due date text
// stay as the host has them. Pointers that are null are skipped.
void WriteBack(const LoanTerms& v, const LoanRefs& r, bool bBalloon) {
  Put(r.orig_mth, v.orig_mth);
  Put(r.orig_day, v.orig_day);
  Put(r.orig_yr, v.orig_yr);
  Put(r.mat_mth, v.mat_mth);
  Put(r.mat_day, v.mat_day);
  Put(r.mat_yr, v.mat_yr);
  Put(r.sch_pmt, v.sch_pmt);
  Put(r.numpay, v.numpay);
  Put(r.years, v.years);
  if (bBalloon) Put(r.blpay, v.blpay);
}

// Refusals return early with a message and bComputed false, before any assignment to v. With
// bComputed true, v holds the solved payment, count, years and dates.
LoanAnalysis AnalyzeLoan(LoanTerms& v, bool bBalloon, const CalendarDate& today) {
  LoanAnalysis a;
  a.result.years = v.years;  // what the yearly-charge fields use when nothing is computed
  enum class Case { Payment, Count, Both, Missing } c;
  const char* term = nullptr;
  TermsProblem problem = CheckTerms(v, bBalloon, &term);
  // The blank term decides the case: a payment of 0 with 480 payments solves for the payment, and
  // a payment of 1500 with a count of 0 solves for the count. The balloon dialog has no Count
  // case, because it needs both the amortization period and the balloon count.
  if (bBalloon) {
    if (v.sch_pmt == 0 && v.numpay > 1 && v.blpay > 0) c = Case::Payment;
    else if (v.sch_pmt > 0 && v.numpay > 1 && v.blpay > 0) c = Case::Both;
    else c = Case::Missing;
  } else {
    if (v.sch_pmt == 0 && v.numpay > 0) c = Case::Payment;
    else if (v.sch_pmt > 0 && v.numpay < 1) c = Case::Count;
    else if (v.sch_pmt > 0 && v.numpay > 1) c = Case::Both;
    else c = Case::Missing;
  }
  // NaN fails every comparison above and lands in Missing, so it is reported first, as what it is.
  // Other problems wait behind the missing-data message, so that a form left blank is told to
  // supply its terms instead of hearing about a single one.
  if (problem == TermsProblem::NotANumber || (c != Case::Missing && problem != TermsProblem::None)) {
    a.result.status = AnalysisStatus::BadTerms;
    a.result.problem = problem;
    a.message = TermsMessage(problem, bBalloon, term);
    return a;
  }
  if (c == Case::Missing) {
    a.result.status = AnalysisStatus::MissingData;
    a.message = bBalloon ? kMissingBalloon : kMissingLoan;
    return a;
  }
  // Built only after the checks, since the factors in finance.cpp divide by the payment frequency.
  PayoutEngine engine(v);
  AnalysisResult r;
  if (c == Case::Payment) r = engine.SolveForPayment(bBalloon);
  else if (c == Case::Count) r = engine.SolveForCount();
  else r = engine.BothGiven(bBalloon);

  // Keeps the engine's figures but restores the years that were entered. LoanDialogProc closes the
  // dialog on this status.
  if (r.status == AnalysisStatus::PaymentCount) {
    a.result = r;
    a.result.years = v.years;
    a.message = kPaymentCount;
    return a;
  }
  if (r.status == AnalysisStatus::Overflow || r.status == AnalysisStatus::NotSettled) {
    // Nothing of an analysis that did not finish is shown or handed back.
    a.result.status = r.status;
    // These two describe the search and not the loan, so they survive a refusal;
    // bench/calc_bench.cpp prints the refinements of a loan that never settles.
    a.result.iRefinements = r.iRefinements;
    a.result.bBracketed = r.bBracketed;
    a.message = r.status == AnalysisStatus::Overflow ? kOverflow : kNotSettled;
    return a;
  }
  a.result = r;
  a.bComputed = true;
  // A payment the user entered stays as typed; only a solved one is stored.
  if (c == Case::Payment) v.sch_pmt = r.scheduled;
  // Count and years must be stored before MaturityDate is called, which is given them from v; in
  // the Count case numpay was still below 1. A balloon loan matures at its balloon payment, so
  // with 60 of 360 payments the date is worked out for 60.
  v.numpay = r.numpay;
  v.years = r.years;
  MaturityResult m = MaturityDate(v.fduedt, v.skpmonth, v.freq, bBalloon ? v.blpay : v.numpay, v.years, today);
  v.orig_mth = m.orig_mth, v.orig_day = m.orig_day, v.orig_yr = m.orig_yr;
  v.mat_mth = m.mth, v.mat_day = m.day, v.mat_yr = m.yr;
  return a;
}

// Does all its work while the dialog opens; later messages only close it or call up help. TRUE
// means the message was handled.
BOOL LoanDialogProc(LoanTerms& v, bool bBalloon, HWND hDlg, UINT uMsg, WPARAM, LPARAM) {
  switch (uMsg) {
    case WM_CLOSE:
      EndDialog(hDlg, 1);
      return TRUE;
    case WM_GETDLGCODE:
      if (bBalloon) return FALSE;
      WinHelp(hDlg, "sumtool.hlp", HELP_CONTEXT, 222);
      return TRUE;
    case WM_INITDIALOG:
      break;
    default:
      return FALSE;
  }

  // Updates the caller's terms in place, which is how the results reach WriteBack after the dialog
  // ends.
  LoanAnalysis a = AnalyzeLoan(v, bBalloon, Today());
  if (!a.message.empty()) MessageBox(hDlg, a.message.c_str(), nullptr, MB_OK | MB_ICONSTOP);
  // Closes before any field is filled, so the maturity date in v keeps the value it came in with.
  // After other refusals the dialog stays open, showing the entered terms beside dates of 0/0/0.
  if (a.result.status == AnalysisStatus::PaymentCount) {
    EndDialog(hDlg, 1);
    return TRUE;
  }
  const AnalysisResult& r = a.result;
  // The first due date the analysis used: the one given, or today's.
  int fmth = a.bComputed ? v.orig_mth : 0, fday = a.bComputed ? v.orig_day : 0, fyr = a.bComputed ? v.orig_yr : 0;
  int mth = a.bComputed ? v.mat_mth : 0, day = a.bComputed ? v.mat_day : 0, yr = a.bComputed ? v.mat_yr : 0;
  // The excess of all payments over the amount, in percent of the amount and not per year: 12
  // payments of 90 on 1000 give (1080 - 1000) / 1000 * 100 = 8. It counts the full numpay for a
  // balloon loan too. A refused loan can arrive here with an amount of 0, hence the test.
  const double effective = v.amt != 0 ? (v.sch_pmt * v.numpay - v.amt) / v.amt * 100 : 0;

  SetDate(hDlg, 131, fmth, fday, fyr);
  SetInt(hDlg, 132, v.skpmonth);
  SetInt(hDlg, 134, v.int_flg);
  SetField(hDlg, 107, "%7.2f", v.amt);
  SetField(hDlg, 106, "%7.2f", v.apr);
  SetField(hDlg, 133, "%7.2f", v.numpay);
  // Reads v and not the result, so an entered payment is shown even when nothing was computed.
  SetField(hDlg, 123, "%7.2f", v.sch_pmt);
  SetField(hDlg, 113, "%7.2f", r.TotalPayout(v));
  SetField(hDlg, 112, "%7.2f", r.totint);
  SetField(hDlg, 114, "%7.2f", effective);
  SetField(hDlg, 124, "%7.2f", r.totprin);
  SetField(hDlg, 125, "%7.2f", r.TotalInsurance(v));
  SetField(hDlg, 126, "%7.2f", r.TotalTaxes(v));
  SetField(hDlg, 127, "%7.2f", r.lastpmt);
  SetDate(hDlg, 130, mth, day, yr);
  SetField(hDlg, 109, "%7.2f", v.freq);
  // Only the balloon template has this control.
  if (bBalloon) SetField(hDlg, 136, "%7.2f", v.blpay);
  // After a refusal this sets the maturity date to zeros, so the host does not get an old date
  // back as if it belonged to these terms. After a success it stores the same values again.
  v.mat_mth = static_cast<std::int16_t>(mth);
  v.mat_day = static_cast<std::int16_t>(day);
  v.mat_yr = static_cast<std::int16_t>(yr);
  return TRUE;
}

}  // namespace calc
