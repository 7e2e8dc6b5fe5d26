// liboncost.so ("Markup cost DLL") and libonprice.so ("Markup price DLL"):
// one source built twice; LEDGERLY_MARKUP_ON_PRICE selects the library's
// names, dialog, formula and help topic (markup.h).
#include <cstdint>

#include "calc/markup.h"
#include "platform/help.h"
#include "platform/resources.h"

#if LEDGERLY_MARKUP_ON_PRICE
#define MARKUP_DLGPROC DOMKUPPR
#define MARKUP_ENTRY MKUPPR
#define MARKUP_MODULE "onprice"
#define MARKUP_VARIANT calc::kOnPrice
#else
#define MARKUP_DLGPROC DOMKUPCO
#define MARKUP_ENTRY MKUPCO
#define MARKUP_MODULE "oncost"
#define MARKUP_VARIANT calc::kOnCost
#endif

namespace {

calc::MarkupState gState;
HINSTANCE ghInst = nullptr;

__attribute__((constructor)) void LibMain() {
  ghInst = platform::CreateModuleInstance(MARKUP_MODULE);
  platform::RegisterDialogTemplate(ghInst, *MARKUP_VARIANT.pTemplate);
  platform::AddHelpDirectoryOfModule(reinterpret_cast<const void*>(&LibMain));
}

}  // namespace

extern "C" {

BOOL MARKUP_DLGPROC(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return calc::MarkupDialogProc(MARKUP_VARIANT, gState, hDlg, uMsg, wParam, lParam);
}

std::int16_t MARKUP_ENTRY() {
  FARPROC proc = MakeProcInstance(reinterpret_cast<FARPROC>(&MARKUP_DLGPROC), ghInst);
  DialogBox(ghInst, MARKUP_VARIANT.lpszTemplate, nullptr, reinterpret_cast<DLGPROC>(proc));
  FreeProcInstance(proc);
  return 0;
}

int WEP(int) { return 1; }

}  // extern "C"
