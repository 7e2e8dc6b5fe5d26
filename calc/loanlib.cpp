// libamortize.so and liblumpsum.so ("Payout Analysis DLL"): one source built
// twice. libamortize.so is the loan payout analysis: the host calls PAYOUTBL
// with references to its 28 loan variables and the library runs the dialog
// "STLOANBL". liblumpsum.so is the balloon payout analysis: BALLOUT takes a
// 29th reference, the balloon payment, and the dialog is "STBALLOUT". Either
// writes the solved values back. LEDGERLY_LOAN_BALLOON selects the library.
#include <cstdint>

#include "calc/loandialog.h"
#include "platform/help.h"
#include "platform/resources.h"

#if LEDGERLY_LOAN_BALLOON
#define LOAN_DLGPROC DOBALLOUT
#define LOAN_ENTRY BALLOUT
#define LOAN_MODULE "lumpsum"
#define LOAN_TEMPLATE calc::kBalloonTemplate
#define LOAN_DIALOG "STBALLOUT"
#define LOAN_BALLOON_PARAM , double* blpay
#define LOAN_BALLOON_REF blpay
#else
#define LOAN_DLGPROC DOPAYOUTBL
#define LOAN_ENTRY PAYOUTBL
#define LOAN_MODULE "amortize"
#define LOAN_TEMPLATE calc::kLoanTemplate
#define LOAN_DIALOG "STLOANBL"
#define LOAN_BALLOON_PARAM
#define LOAN_BALLOON_REF nullptr
#endif

namespace {

constexpr bool kBalloon = LEDGERLY_LOAN_BALLOON != 0;
calc::LoanTerms gTerms;
HINSTANCE ghInst = nullptr;
[[maybe_unused]] const char kDescription[] = "Payout Analysis DLL";

__attribute__((constructor)) void LibMain() {
  ghInst = platform::CreateModuleInstance(LOAN_MODULE);
  platform::RegisterDialogTemplate(ghInst, LOAN_TEMPLATE);
  platform::AddHelpDirectoryOfModule(reinterpret_cast<const void*>(&LibMain));
}

}  // namespace

extern "C" {

BOOL LOAN_DLGPROC(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return calc::LoanDialogProc(gTerms, kBalloon, hDlg, uMsg, wParam, lParam);
}

std::int16_t LOAN_ENTRY(double* amt, double* apr, double* numpay, double* sch_pmt, double* insrate1, double* insfrq1,
                        double* insyears1, double* insrate2, double* insfrq2, double* insyears2, double* yrlytax,
                        std::int16_t* skpmonth, char* fduedt, std::int16_t* int_flg, double* freq,
                        std::int16_t* orig_mth, std::int16_t* orig_day, std::int16_t* orig_yr, std::int16_t* mat_mth,
                        std::int16_t* mat_day, std::int16_t* mat_yr, double* initialins1, double* initialins2,
                        double* insterm1, double* insterm2, double* yrlyhoins, double* yrlyotrins,
                        double* years LOAN_BALLOON_PARAM) {
  const calc::LoanRefs refs{amt,         apr,         numpay,   sch_pmt,  insrate1,  insfrq1,   insyears1, insrate2,
                            insfrq2,     insyears2,   yrlytax,  skpmonth, fduedt,    int_flg,   freq,      orig_mth,
                            orig_day,    orig_yr,     mat_mth,  mat_day,  mat_yr,    initialins1, initialins2,
                            insterm1,    insterm2,    yrlyhoins, yrlyotrins, years,  LOAN_BALLOON_REF};
  calc::CopyIn(refs, gTerms);
  FARPROC proc = MakeProcInstance(reinterpret_cast<FARPROC>(&LOAN_DLGPROC), ghInst);
  DialogBox(ghInst, LOAN_DIALOG, nullptr, reinterpret_cast<DLGPROC>(proc));
  calc::WriteBack(gTerms, refs, kBalloon);
  FreeProcInstance(proc);
  return 0;
}

int WEP(int) { return 1; }

}  // extern "C"
