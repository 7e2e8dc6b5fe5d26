// libamortize.so, "Payout Analysis DLL": the loan payout analysis. The host
// calls PAYOUTBL with references to its 28 loan variables; the library runs
// the dialog "STLOANBL" and writes the solved values back.
#include <cstdint>

#include "calc/loandialog.h"
#include "platform/help.h"
#include "platform/resources.h"

namespace {

// Bridges the host's pointer arguments and the shared loan analysis. PAYOUTBL copies the host's
// values into gTerms, runs a modal dialog whose procedure analyses and updates gTerms, then writes
// the results back. gTerms carries the data between them because a dialog procedure has no
// argument for it, so it must be filled before the dialog starts and read only after it ends.
calc::LoanTerms gTerms;
HINSTANCE ghInst = nullptr;
[[maybe_unused]] const char kDescription[] = "Payout Analysis DLL";

// Runs when the library is loaded, so ghInst and the template are in place before the host can
// call PAYOUTBL. Its own address serves to identify this module.
__attribute__((constructor)) void LibMain() {
  ghInst = platform::CreateModuleInstance("amortize");
  platform::RegisterDialogTemplate(ghInst, calc::kLoanTemplate);
  platform::AddHelpDirectoryOfModule(reinterpret_cast<const void*>(&LibMain));
}

}  // namespace

extern "C" {

BOOL DOPAYOUTBL(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return calc::LoanDialogProc(gTerms, false, hDlg, uMsg, wParam, lParam);
}

std::int16_t PAYOUTBL(double* amt, double* apr, double* numpay, double* sch_pmt, double* insrate1, double* insfrq1,
                      double* insyears1, double* insrate2, double* insfrq2, double* insyears2, double* yrlytax,
                      std::int16_t* skpmonth, char* fduedt, std::int16_t* int_flg, double* freq,
                      std::int16_t* orig_mth, std::int16_t* orig_day, std::int16_t* orig_yr, std::int16_t* mat_mth,
                      std::int16_t* mat_day, std::int16_t* mat_yr, double* initialins1, double* initialins2,
                      double* insterm1, double* insterm2, double* yrlyhoins, double* yrlyotrins, double* years) {
  // The closing nullptr stands for blpay, which this entry point does not offer; CopyIn reads it
  // as 0 and WriteBack is told not to touch it.
  const calc::LoanRefs refs{amt,         apr,         numpay,   sch_pmt,  insrate1,  insfrq1,   insyears1, insrate2,
                            insfrq2,     insyears2,   yrlytax,  skpmonth, fduedt,    int_flg,   freq,      orig_mth,
                            orig_day,    orig_yr,     mat_mth,  mat_day,  mat_yr,    initialins1, initialins2,
                            insterm1,    insterm2,    yrlyhoins, yrlyotrins, years,  nullptr};
  calc::CopyIn(refs, gTerms);
  FARPROC proc = MakeProcInstance(reinterpret_cast<FARPROC>(&DOPAYOUTBL), ghInst);
  DialogBox(ghInst, "STLOANBL", nullptr, reinterpret_cast<DLGPROC>(proc));
  // Runs however the dialog ended, so after a refused analysis the host gets back whatever gTerms
  // then holds.
  calc::WriteBack(gTerms, refs, false);
  FreeProcInstance(proc);
  return 0;
}

int WEP(int) { return 1; }

}  // extern "C"
