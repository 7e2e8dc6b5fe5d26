// liblumpsum.so, "Payout Analysis DLL": the balloon payout analysis. The host
// calls BALLOUT with references to its 29 loan variables; the library runs
// the dialog "STBALLOUT" and writes the solved values back.
#include <cstdint>

#include "calc/loandialog.h"
#include "platform/help.h"
#include "platform/resources.h"

namespace {

// Shared by BALLOUT and DOBALLOUT, since a dialog procedure has no parameter for the terms:
// BALLOUT fills it before the dialog opens, the analysis works on it, and BALLOUT reads it
// afterwards.
calc::LoanTerms gTerms;
HINSTANCE ghInst = nullptr;
[[maybe_unused]] const char kDescription[] = "Payout Analysis DLL";

// Runs when the library is loaded, so the instance and the template are in place before the host
// can call BALLOUT.
__attribute__((constructor)) void LibMain() {
  ghInst = platform::CreateModuleInstance("lumpsum");
  platform::RegisterDialogTemplate(ghInst, calc::kBalloonTemplate);
  platform::AddHelpDirectoryOfModule(reinterpret_cast<const void*>(&LibMain));
}

}  // namespace

extern "C" {

BOOL DOBALLOUT(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return calc::LoanDialogProc(gTerms, true, hDlg, uMsg, wParam, lParam);
}

std::int16_t BALLOUT(double* amt, double* apr, double* numpay, double* sch_pmt, double* insrate1, double* insfrq1,
                      double* insyears1, double* insrate2, double* insfrq2, double* insyears2, double* yrlytax,
                     std::int16_t* skpmonth, char* fduedt, std::int16_t* int_flg, double* freq,
                      std::int16_t* orig_mth, std::int16_t* orig_day, std::int16_t* orig_yr, std::int16_t* mat_mth,
                      std::int16_t* mat_day, std::int16_t* mat_yr, double* initialins1, double* initialins2,
                      double* insterm1, double* insterm2, double* yrlyhoins, double* yrlyotrins, double* years, double* blpay) {
  // Filled by position: the order must stay that of LoanRefs, and as most neighbours are double
  // pointers, two swapped ones would still compile.
  const calc::LoanRefs refs{amt,         apr,         numpay,   sch_pmt,  insrate1,  insfrq1,   insyears1, insrate2,
                            insfrq2,     insyears2,   yrlytax,  skpmonth, fduedt,    int_flg,   freq,      orig_mth,
                            orig_day,    orig_yr,     mat_mth,  mat_day,  mat_yr,    initialins1, initialins2,
                            insterm1,    insterm2,    yrlyhoins, yrlyotrins, years,  blpay};
  // Must come before DialogBox, because the analysis runs on gTerms as soon as the dialog opens.
  calc::CopyIn(refs, gTerms);
  FARPROC proc = MakeProcInstance(reinterpret_cast<FARPROC>(&DOBALLOUT), ghInst);
  DialogBox(ghInst, "STBALLOUT", nullptr, reinterpret_cast<DLGPROC>(proc));
  // DialogBox returns only when the dialog has ended, so gTerms now holds the solved values; they
  // go back however it was closed.
  calc::WriteBack(gTerms, refs, true);
  FreeProcInstance(proc);
  return 0;
}

int WEP(int) { return 1; }

}  // extern "C"
