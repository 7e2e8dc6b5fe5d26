// The payout-analysis dialogs of the loan libraries: the templates
// "STLOANBL" (amortize) and "STBALLOUT" (lumpsum), the dialog procedure that
// runs the analysis when the dialog opens and fills its display fields, and
// the copying of the host's variables in and of the solved values back.
#pragma once

#include <string>

#include "calc/maturity.h"
#include "calc/payout.h"
#include "platform/dialog.h"

namespace calc {

extern const platform::DialogTemplate kLoanTemplate;     // "STLOANBL"
extern const platform::DialogTemplate kBalloonTemplate;  // "STBALLOUT"

// References to the host's variables, in the order of the export's
// parameters (blpay only for the balloon note). A null reference reads as 0
// (or an empty text) and is not written back.
struct LoanRefs {
  double *amt, *apr, *numpay, *sch_pmt, *insrate1, *insfrq1, *insyears1, *insrate2, *insfrq2, *insyears2,
      *yrlytax;
  std::int16_t* skpmonth;
  char* fduedt;
  std::int16_t* int_flg;
  double* freq;
  std::int16_t *orig_mth, *orig_day, *orig_yr, *mat_mth, *mat_day, *mat_yr;
  double *initialins1, *initialins2, *insterm1, *insterm2, *yrlyhoins, *yrlyotrins, *years;
  double* blpay;
};

// Copies the terms (of fduedt the first 10 bytes, kept zero-terminated).
void CopyIn(const LoanRefs& refs, LoanTerms& v);
// Writes back orig_mth, orig_day, orig_yr, mat_mth, mat_day, mat_yr, sch_pmt,
// numpay, years and, for the balloon note, blpay.
void WriteBack(const LoanTerms& v, const LoanRefs& refs, bool bBalloon);

// The dialog procedure on the module's copies of the terms.
BOOL LoanDialogProc(LoanTerms& v, bool bBalloon, HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The analysis of WM_INITDIALOG without the dialog: what the fields show.
// Refused terms, a payment that does not settle and amounts too large to
// compute give a message, fields with the terms and zero results, and
// nothing solved to hand back (the maturity date goes back as 0/0/0). After
// an analysis, field 131 shows the first due date used: the one given, or
// today's when none is.
struct LoanAnalysis {
  AnalysisResult result;
  bool bComputed = false;  // the results are those of a finished analysis
  std::string message;     // the message box text, empty when none
};
LoanAnalysis AnalyzeLoan(LoanTerms& v, bool bBalloon, const CalendarDate& today);

// printf formatting of one field into a buffer as long as the text needs;
// values that are not finite show as "********".
std::string FormatField(const char* fmt, double value);

}  // namespace calc
