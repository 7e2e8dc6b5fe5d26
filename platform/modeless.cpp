// Modeless dialogs from templates given as data.
#include "modeless.h"

#include <strings.h>

#include <string>
#include <vector>

#include "ansi.h"
#include "msgloop.h"
#include "ui.h"
#include "windowimpl.h"

namespace {

// Builds a dialog window and its controls from a template and routes its messages to the caller's
// dialog procedure. CreateModelessDialog registers the class, creates the windows, attaches the
// procedure, sends WM_INITDIALOG and only then shows the dialog. RecordDialogEnd reads the same
// window record to write the transcript entry.
constexpr char kDialogClass[] = "LedgerlyModelessDialog";

LRESULT DialogWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  HWND__* w = platform::detail::Live(hwnd);
  // A nonzero result from the dialog procedure means the message is handled; otherwise the
  // defaults below apply.
  if (w && w->dlgProc && w->dlgProc(hwnd, uMsg, wParam, lParam)) return TRUE;
  // The window is not destroyed here: command 2 passes through this function again to the dialog
  // procedure, which decides.
  if (uMsg == WM_CLOSE) {
    // The close box is Cancel for a dialog.
    SendMessage(hwnd, WM_COMMAND, 2, 0);
    return 0;
  }
  return DefWindowProc(hwnd, uMsg, wParam, lParam);
}

// Registered on every use: the class table may have been emptied since (tests).
void EnsureClass() {
  WNDCLASS wc{};
  wc.lpfnWndProc = DialogWindowProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kDialogClass;
  RegisterClass(&wc);  // 0 when it is registered already
}

// Dialog units to pixels with the system font (7 by 16 pixels).
int DuX(int v) { return v * 7 / 4; }
// Multiplying before dividing loses less to truncation: 5 units across give 35 / 4 = 8 pixels, and
// 5 down give 80 / 8 = 10.
int DuY(int v) { return v * 16 / 8; }

}  // namespace

namespace platform::detail {

void RecordDialogEnd(HWND hwnd) {
  HWND__* w = Live(hwnd);
  // The texts come from the live child windows, so this has to run before they are gone.
  if (!w || !ui::TranscriptActive()) return;
  std::vector<std::pair<std::string, std::string>> controls;
  for (HWND c : w->children) {
    if (strcasecmp(c->className.c_str(), "STATIC") == 0 || strcasecmp(c->className.c_str(), "EDIT") == 0)
      controls.emplace_back(std::to_string(c->id), platform::Cp1252ToUtf8(c->text));
  }
  ui::TranscriptRecord("dialog")
      .Add("name", w->dialogName)
      .Add("caption", w->text)
      .AddObject("controls", controls)
      .Add("result", 0)
      .Write();
}

}  // namespace platform::detail

namespace platform {

HWND CreateModelessDialog(const ModelessTemplate& tmpl, HWND hwndOwner, DLGPROC lpDialogFunc, LPARAM lInitParam) {
  EnsureClass();
  HWND dlg = CreateWindow(kDialogClass, tmpl.lpszCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU, DuX(tmpl.x),
                          DuY(tmpl.y), DuX(tmpl.cx), DuY(tmpl.cy), hwndOwner, nullptr, nullptr, nullptr);
  if (!dlg) return nullptr;
  dlg->isDialog = true;
  dlg->dialogName = tmpl.lpszName ? tmpl.lpszName : "";
  for (int i = 0; i < tmpl.nControls; ++i) {
    const ModelessControl& c = tmpl.pControls[i];
    HWND ctl = CreateWindow(c.lpszClass, c.lpszText, WS_CHILD | WS_VISIBLE | c.style, DuX(c.x), DuY(c.y),
                            DuX(c.cx), DuY(c.cy), dlg,
                            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(c.id)), nullptr, nullptr);
    if (ctl && strcasecmp(c.lpszClass, "BUTTON") == 0 && (c.style & BS_DEFPUSHBUTTON)) dlg->defaultButton = c.id;
  }
  // Attached only now, so messages sent while the controls were being created do not reach the
  // caller's procedure.
  dlg->dlgProc = lpDialogFunc;
  SendMessage(dlg, WM_INITDIALOG, 0, lInitParam);
  // The procedure may have destroyed the dialog during WM_INITDIALOG, so dlg must be checked
  // before it is used again.
  if (!IsWindow(dlg)) return nullptr;
  ShowWindow(dlg, SW_SHOW);
  return dlg;
}

}  // namespace platform
