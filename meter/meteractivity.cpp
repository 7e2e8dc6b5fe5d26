// The activity meters: the dialog "ACTIVITY" with the "WIN_BIT" window that
// shows one bitmap of a cycle, changed on a 200-millisecond timer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/bitmap.h"
#include "platform/dialog.h"
#include "platform/modeless.h"
#include "platform/resources.h"
#include "platform/timer.h"
#include "platform/ui.h"
#include "meter/meter.h"

namespace {

// Shows a cycling picture while a long operation runs, driven by a dialog timer whose ticks arrive
// only when the operation pumps messages. INITMETER creates the dialog, whose procedure records
// the meter in pThis, builds the child windows and picks a frame; later ticks step the meter and
// repaint. The meter's destructor takes the dialog down, and WM_DESTROY resets the shared state so
// that another meter can start. Because that state is global, one meter runs at a time, and its
// object must outlive the dialog that points to it.
constexpr char kBitmapClass[] = "WIN_BIT";
constexpr UINT kTimerId = 1;
constexpr UINT kTimerPeriod = 200;

// The one running activity meter and its two child windows.
ActivityMeter* pThis = nullptr;
HWND hIconWnd = nullptr;
HWND hBitMapWnd = nullptr;
char szNameBitMap[31] = {0};

// The running activity meter's start; the terminal hears of it only once
// it has run a quarter of a second (on a timer tick), unless told to be quiet.
std::chrono::steady_clock::time_point g_started;
bool g_announced = false;

// Called from the timer only, so with 200 ms ticks the first one normally falls short of the 250
// ms limit and the line appears at about 400 ms. g_announced keeps it to one line per meter.
void AnnounceIfLong() {
  if (g_announced || !pThis || ui::CurrentBackend() != ui::Backend::Terminal || ui::Quiet()) return;
  if (std::chrono::steady_clock::now() - g_started < std::chrono::milliseconds(250)) return;
  g_announced = true;
  ui::TerminalPrint(std::string(pThis->GetText()) + ": please wait\n");
}


// An id without a string empties the name, so the previous frame's bitmap is not shown again under
// the new id.
void LoadBitmapName(UINT uId) {
  if (LoadString(MeterModule(), uId, szNameBitMap, sizeof szNameBitMap) == 0) szNameBitMap[0] = 0;
}

LRESULT BitmapWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg != WM_PAINT) return DefWindowProc(hwnd, uMsg, wParam, lParam);
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  // A name that is not a bitmap resource paints nothing.
  if (HBITMAP hbm = hdc ? LoadBitmap(MeterModule(), szNameBitMap) : nullptr) {
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, hbm);
    BITMAP bm{};
    GetObject(hbm, sizeof bm, &bm);
    RECT rc;
    GetClientRect(hwnd, &rc);
    StretchBlt(hdc, 0, 0, rc.right, rc.bottom, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    // The old bitmap goes back first, because a bitmap still selected into a device context cannot
    // be deleted.
    if (old) SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(hbm);
  }
  // Needed even when nothing was drawn: it validates the area, and without that WM_PAINT would
  // keep coming.
  EndPaint(hwnd, &ps);
  return 0;
}

void EndActivityDialog(HWND hdlg) { DestroyWindow(hdlg); }

BOOL ActivityDialogProc(HWND hdlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      // The class must exist before the bitmap window is created from it below.
      REGISTERWAITMETERWNDCLASS();
      // lParam is the meter's address, passed through by INITMETER.
      pThis = reinterpret_cast<ActivityMeter*>(lParam);
      SetWindowText(hdlg, pThis->GetText());
      SetTimer(hdlg, kTimerId, kTimerPeriod, nullptr);
      RECT rc;
      GetClientRect(hdlg, &rc);
      hIconWnd = CreateWindow("static", "", WS_CHILD | WS_VISIBLE, 0, 0, rc.right, rc.bottom, hdlg,
                              reinterpret_cast<HMENU>(static_cast<std::intptr_t>(-1)), nullptr, nullptr);
      hBitMapWnd = CreateWindow(kBitmapClass, "", WS_CHILD | WS_VISIBLE, 0, 0, rc.right, rc.bottom, hIconWnd,
                                nullptr, nullptr, nullptr);
      LoadBitmapName(pThis->GetNextBitMap());
      return TRUE;
    }
    case WM_TIMER:
      if (!pThis) return TRUE;
      // The destructor of a modal meter sets bDeleting and waits; clearing it here is the
      // acknowledgement that ends the wait.
      if (pThis->bDeleting) {
        pThis->bDeleting = 0;
        EndActivityDialog(hdlg);
      } else {
        AnnounceIfLong();
        LoadBitmapName(pThis->GetNextBitMap());
        InvalidateRect(hBitMapWnd, nullptr, TRUE);
        UpdateWindow(hBitMapWnd);  // messages are pumped with PeekMessage, which paints nothing
      }
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(wParam)) == 2) {
        // Cancel closes the dialog and releases a waiting destructor, but sets nothing the
        // operation could query. The owner window stays disabled until the meter is destroyed.
        if (pThis) pThis->bDeleting = 0;
        EndActivityDialog(hdlg);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      KillTimer(hdlg, kTimerId);
      // The bitmap window goes before its class, as a class with a window still open cannot be
      // unregistered.
      DestroyWindow(hBitMapWnd);
      UnregisterClass(kBitmapClass, MeterModule());
      DestroyWindow(hIconWnd);
      hBitMapWnd = hIconWnd = nullptr;
      szNameBitMap[0] = 0;
      // The null handle tells the destructor that the dialog is already gone, and clearing pThis
      // lets INITMETER accept the next meter.
      if (pThis) pThis->hActivityMeterDlg = nullptr;
      pThis = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

const ModelessControl kActivityControls[] = {
    {"BUTTON", "&Cancel", 2, 1, 114, 34, 14, BS_PUSHBUTTON},
};
const ModelessTemplate kActivityTemplate = {"ACTIVITY", "Please Wait", 137, 78, 64, 50, kActivityControls, 1};

// A "start" restarts the clock used by AnnounceIfLong even when no transcript is being written.
void RecordActivity(const ActivityMeter& m, const char* lpcszEvent) {
  if (std::strcmp(lpcszEvent, "start") == 0) {
    g_started = std::chrono::steady_clock::now();
    g_announced = false;
  }
  if (ui::TranscriptActive())
    ui::TranscriptRecord("meter").Add("title", m.GetText()).Add("event", lpcszEvent).Write();
}

}  // namespace

int REGISTERWAITMETERWNDCLASS() {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = BitmapWindowProc;
  wc.hInstance = MeterModule();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour index plus one, cast to a brush handle, is the Windows convention for a class
  // background.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kBitmapClass;
  RegisterClass(&wc);  // 0 when it is registered already
  return 1;
}

// Points into the shared buffer, which the next tick overwrites; copy the text to keep it.
const char* CurrentMeterBitmapName() { return pThis ? szNameBitMap : ""; }

// Keeps its own copy of the title, freed in the destructor; a null title becomes an empty one.
ActivityMeter::ActivityMeter(LPCSTR lpcszTitle)
    : hWnd(nullptr), hActivityMeterDlg(nullptr), bDeleting(0), bModal(0), uCurrent(0), lpszTitle(nullptr) {
  const char* t = lpcszTitle ? lpcszTitle : "";
  std::size_t n = std::strlen(t);
  lpszTitle = static_cast<char*>(std::malloc(n + 1));
  if (lpszTitle) std::memcpy(lpszTitle, t, n + 1);
}

// Steps before it returns, so a new QueryMeter starts with 1108, runs to 1114 and then wraps to
// 1107.
UINT ActivityMeter::GetNextBitMap() {
  uCurrent = static_cast<WORD>((uCurrent + 1) % GetNumBitMaps());
  return GetFirstBitMap() + uCurrent;
}

void INITMETER(ActivityMeter& Meter, HWND hwnd, int Modal) {
  // A refused meter keeps null handles, so its destructor neither destroys a dialog nor enables a
  // window.
  if (pThis != nullptr || Meter.hActivityMeterDlg != nullptr) return;  // one at a time
  Meter.bModal = Modal;
  // Kept so that the destructor can enable the window again, even if the dialog could not be
  // created.
  Meter.hWnd = hwnd;
  if (hwnd) EnableWindow(hwnd, FALSE);
  Meter.hActivityMeterDlg =
      platform::CreateModelessDialog(kActivityTemplate, hwnd, ActivityDialogProc, reinterpret_cast<LPARAM>(&Meter));
  if (Meter.hActivityMeterDlg) {
    ShowWindow(Meter.hActivityMeterDlg, SW_SHOW);
    UpdateWindow(Meter.hActivityMeterDlg);
    UpdateWindow(hBitMapWnd);
  }
  RecordActivity(Meter, "start");
}

ActivityMeter::~ActivityMeter() {
  // This may handle a pending Cancel and clear hActivityMeterDlg, which is why the handle is
  // tested only afterwards.
  DontBeAPig();
  if (hActivityMeterDlg) {
    if (bModal) {
      // The dialog acknowledges the end on its next timer tick.
      bDeleting = 1;
      // The tick normally comes within 200 ms; the limit stops the wait from hanging if none
      // arrives. Pumping inside the loop is what delivers the tick.
      auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (bDeleting && hActivityMeterDlg && std::chrono::steady_clock::now() < limit) {
        DontBeAPig();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // Tested again because the tick or a Cancel may have destroyed the dialog during the wait.
    if (hActivityMeterDlg) DestroyWindow(hActivityMeterDlg);
  }
  if (pThis == this) pThis = nullptr;
  if (hWnd) EnableWindow(hWnd, TRUE);
  // Must precede the free, since the record reads the title.
  RecordActivity(*this, "end");
  std::free(lpszTitle);
  lpszTitle = nullptr;
}
