// The message-box answering hook for tests and fuzzing (see boxanswer.h).
#include "boxanswer.h"

#include "msgbox.h"

namespace platform {

namespace {
MessageBoxAnswerer g_answerer = nullptr;
}  // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { g_answerer = answerer; }

MessageBoxAnswerer CurrentMessageBoxAnswerer() { return g_answerer; }

int AnswerHarmlessly(HWND, LPCSTR, LPCSTR, UINT uType) {
  switch (uType & 0x0F) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

}  // namespace platform
