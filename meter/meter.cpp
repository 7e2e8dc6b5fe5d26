// The percentage meter: the "MyMeter" bar control, the dialog
// "METER_DIALOG" and its procedure, and DontBeAPig.
#include "meter/meter.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/assertbox.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/gdiext.h"
#include "platform/modeless.h"
#include "platform/msgloop.h"
#include "platform/ui.h"

namespace {

constexpr const char* kModule = "RUNMETER.CPP";
constexpr char kBarClass[] = "MyMeter";

// The bar's state (the original keeps it in 10 window extra bytes).
struct BarState {
  DWORD dwRange = 100;
  DWORD dwPos = 50;
  HFONT hFont = nullptr;
  int iShownPercent = -1;  // what the last paint showed, so that unchanged
  int iShownWidth = -1;    // positions do not repaint
};

std::map<HWND, BarState>& Bars() {
  static std::map<HWND, BarState> m;
  return m;
}

// Meters by their dialog (the original keeps the address in the two hidden
// texts, which cannot hold a pointer of this machine).
std::map<HWND, Meter*>& Dialogs() {
  static std::map<HWND, Meter*> m;
  return m;
}

void Effective(const BarState& s, DWORD* range, DWORD* pos) {
  *range = s.dwRange;
  *pos = s.dwPos;
  if (*range == 0) {
    *range = 1;
    *pos = 0;
  }
}

int PercentOf(const BarState& s) {
  DWORD range, pos;
  Effective(s, &range, &pos);
  return static_cast<int>(static_cast<std::uint64_t>(pos) * 100 / range);
}

int DoneWidth(HWND hwnd, const BarState& s) {
  DWORD range, pos;
  Effective(s, &range, &pos);
  RECT rc;
  GetClientRect(hwnd, &rc);
  std::uint64_t w = static_cast<std::uint64_t>(pos) * static_cast<std::uint64_t>(rc.right) / range;
  return static_cast<int>(w > static_cast<std::uint64_t>(rc.right) ? rc.right : w);
}

void Repaint(HWND hwnd, bool bOnlyWhenChanged) {
  auto it = Bars().find(hwnd);
  if (it == Bars().end()) return;
  if (bOnlyWhenChanged && it->second.iShownPercent == PercentOf(it->second) &&
      it->second.iShownWidth == DoneWidth(hwnd, it->second))
    return;
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

void PaintBar(HWND hwnd, BarState& s) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  if (!hdc) return;
  if (s.hFont) SelectObject(hdc, s.hFont);
  char text[16];
  int percent = PercentOf(s);
  std::snprintf(text, sizeof text, "%d%%", percent);
  RECT rc;
  GetClientRect(hwnd, &rc);
  RECT done = rc;
  done.right = DoneWidth(hwnd, s);
  RECT rest = rc;
  rest.left = done.right;
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  const COLORREF bar = METER_BAR_COLOUR;
  DWORD x = GetTextExtent(hdc, "X", 1);
  DWORD ext = GetTextExtent(hdc, text, -1);
  int tx = rc.right / 2 - LOWORD(ext) / 2;
  int ty = (rc.bottom - HIWORD(x)) / 2;
  // The done part: window-coloured text on the bar colour; the rest: the
  // other way round. The text is cut where the bar ends.
  SetTextColor(hdc, window);
  SetBkColor(hdc, bar);
  ExtTextOut(hdc, tx, ty, ETO_CLIPPED | ETO_OPAQUE, &done, text, -1, nullptr);
  SetTextColor(hdc, bar);
  SetBkColor(hdc, window);
  ExtTextOut(hdc, tx, ty, ETO_CLIPPED | ETO_OPAQUE, &rest, text, -1, nullptr);
  EndPaint(hwnd, &ps);
  s.iShownPercent = percent;
  s.iShownWidth = done.right;
}

LRESULT BarProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto& bars = Bars();
  switch (uMsg) {
    case WM_CREATE:
      bars[hwnd] = BarState{};
      return 0;
    case WM_DESTROY:
      bars.erase(hwnd);
      return 0;
    case METER_SETRANGE:
      bars[hwnd].dwRange = static_cast<DWORD>(lParam);
      Repaint(hwnd, true);
      return 0;
    case METER_GETRANGE:
      return static_cast<LRESULT>(bars[hwnd].dwRange);
    case METER_SETPOS:
      bars[hwnd].dwPos = static_cast<DWORD>(lParam);
      Repaint(hwnd, true);
      return 0;
    case METER_GETPOS:
      return static_cast<LRESULT>(bars[hwnd].dwPos);
    case WM_SETFONT:
      bars[hwnd].hFont = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(static_cast<DWORD>(lParam))) Repaint(hwnd, false);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(bars[hwnd].hFont);
    case WM_ENABLE:
      Repaint(hwnd, false);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT: {
      auto it = bars.find(hwnd);
      if (it != bars.end()) PaintBar(hwnd, it->second);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, uMsg, wParam, lParam);
  }
}

BOOL MeterDialogProc(HWND hdlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      Dialogs()[hdlg] = reinterpret_cast<Meter*>(lParam);
      HWND bar = GetDlgItem(hdlg, IDC_METER_BAR);
      SendMessage(bar, METER_SETRANGE, 0, 0);
      SendMessage(bar, METER_SETPOS, 0, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(wParam)) == 2) {
        auto it = Dialogs().find(hdlg);
        if (it != Dialogs().end() && it->second) it->second->bCancelPressed = 1;
        return TRUE;
      }
      return FALSE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hdlg, &ps);
      if (hdc) {
        RECT rc;
        GetClientRect(hdlg, &rc);
        RECT all{rc.left - 1, rc.top - 1, rc.right + 1, rc.bottom + 1};
        HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
        FillRect(hdc, &all, grey);
        DeleteObject(grey);
      }
      EndPaint(hdlg, &ps);
      // Children are not clipped out of the dialog's painting: the bar comes back on top.
      Repaint(GetDlgItem(hdlg, IDC_METER_BAR), false);
      return TRUE;
    }
    case WM_DESTROY:
      Dialogs().erase(hdlg);
      return TRUE;
    default:
      return FALSE;
  }
}

const ModelessControl kMeterControls[] = {
    {kBarClass, "", IDC_METER_BAR, 10, 9, 105, 12, 0},
    {"STATIC", "", IDC_METER_HIGH, 31, -3, 16, 8, 0},
    {"STATIC", "", IDC_METER_LOW, 76, -3, 16, 8, 0},
    {"BUTTON", "&Cancel", 2, 49, 27, 30, 14, BS_PUSHBUTTON | WS_TABSTOP},
};
const ModelessTemplate kMeterTemplate = {"METER_DIALOG", "", 61, 45, 124, 46, kMeterControls, 4};

}  // namespace

int Meter::iCount = 0;

int RegisterControlClass() {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = BarProc;
  wc.cbWndExtra = 10;
  wc.hInstance = MeterModule();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = kBarClass;
  if (RegisterClass(&wc)) return 1;
  // Refused: either the class is there already (it may be used), or the record is bad.
  HWND probe = CreateWindow(kBarClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) return 0;
  DestroyWindow(probe);
  return 1;
}

Meter::Meter(HINSTANCE, HWND hwnd, DWORD dwParts, LPCSTR lpcTitle, int)
    : hMeterDlg(nullptr), dwPartsDone(0), bCancelPressed(0), dwPartsinJob(dwParts), iLastPercent(-1) {
  std::snprintf(szTitle, sizeof szTitle, "%s", lpcTitle ? lpcTitle : "");
  if (iCount == 0) {
    int bOK = RegisterControlClass();
    LY_ASSERT(bOK, kModule);
  }
  ++iCount;
  hMeterDlg = platform::CreateModelessDialog(kMeterTemplate, hwnd, MeterDialogProc, reinterpret_cast<LPARAM>(this));
  LY_ASSERT(hMeterDlg, kModule);
  if (hMeterDlg) {
    ShowWindow(hMeterDlg, SW_SHOW);
    UpdateWindow(hMeterDlg);
    SetWindowText(hMeterDlg, szTitle);
    HWND bar = GetDlgItem(hMeterDlg, IDC_METER_BAR);
    SendMessage(bar, METER_SETRANGE, 0, static_cast<LPARAM>(dwParts));
    SendMessage(bar, METER_SETPOS, 0, 0);
  }
  Record("start", PercentShown());
}

Meter::~Meter() {
  Record("end", PercentShown());
  if (hMeterDlg) {
    Dialogs().erase(hMeterDlg);
    DestroyWindow(hMeterDlg);
  }
  hMeterDlg = nullptr;
  if (--iCount == 0) UnregisterClass(kBarClass, MeterModule());
}

int Meter::PercentShown() const {
  HWND bar = hMeterDlg ? GetDlgItem(hMeterDlg, IDC_METER_BAR) : nullptr;
  auto it = Bars().find(bar);
  if (it != Bars().end()) return PercentOf(it->second);
  // No dialog: the same arithmetic on the meter's own counts.
  BarState s;
  s.dwRange = dwPartsinJob;
  s.dwPos = dwPartsDone < dwPartsinJob ? dwPartsDone : dwPartsinJob;
  return PercentOf(s);
}

int Meter::AnotherPartDone() {
  ++dwPartsDone;
  if (dwPartsDone <= dwPartsinJob && hMeterDlg)
    SendMessage(GetDlgItem(hMeterDlg, IDC_METER_BAR), METER_SETPOS, 0, static_cast<LPARAM>(dwPartsDone));
  int percent = PercentShown();
  const bool bMoved = percent != iLastPercent;
  if (bMoved) Record("step", percent);
  // Messages (a Cancel, a repaint) are let through whenever the bar moves and
  // at least every 20 ms: pumping on every part of a million-part job costs
  // more than the job's own work, and nobody sees a 20 ms delay.
  const auto now = std::chrono::steady_clock::now();
  if (bMoved || dwPartsDone == 1 || now - myLastPump >= std::chrono::milliseconds(20)) {
    myLastPump = now;
    DontBeAPig();
  }
  return bCancelPressed;
}

namespace {
// When each running meter started, and whether the terminal shows it.
struct Shown {
  std::chrono::steady_clock::time_point start;
  bool bPrinted = false;
};
std::map<const Meter*, Shown>& ShownMeters() {
  static auto* m = new std::map<const Meter*, Shown>;
  return *m;
}
// A job done within this time needs no progress line.
constexpr auto kQuietFor = std::chrono::milliseconds(250);
}  // namespace

void Meter::Record(const char* lpcszEvent, int iPercent) {
  const bool end = std::strcmp(lpcszEvent, "end") == 0;
  auto& shown = ShownMeters();
  if (std::strcmp(lpcszEvent, "start") == 0) shown[this] = Shown{std::chrono::steady_clock::now(), false};
  Shown& s = shown[this];
  // A meter speaks only once its job has lasted a quarter of a second, and
  // not at all when the program was asked to be quiet. On a terminal the
  // line is rewritten in place; into a file or a pipe only the final figure
  // goes, so logs do not fill with carriage returns.
  static const bool bTerminal = isatty(2) != 0;
  const bool bLong = s.bPrinted || std::chrono::steady_clock::now() - s.start >= kQuietFor;
  if (ui::CurrentBackend() == ui::Backend::Terminal && !ui::Quiet() && bLong &&
      (iPercent != iLastPercent || end || !s.bPrinted) && (bTerminal || end)) {
    s.bPrinted = true;
    std::string line = "\r" + std::string(szTitle) + ": " + std::to_string(iPercent) + "%";
    if (end) line += bCancelPressed ? " (cancelled)\n" : "\n";
    ui::TerminalPrint(line);
  }
  iLastPercent = iPercent;
  if (end) shown.erase(this);
  if (!ui::TranscriptActive()) return;
  ui::TranscriptRecord("meter").Add("title", szTitle).Add("percent", iPercent).Add("event", lpcszEvent).Write();
}

int DontBeAPig() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the program's own loop
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}
