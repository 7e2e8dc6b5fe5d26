// Progress meters of long data operations.
//
// Meter: a percentage meter. A modeless dialog "METER_DIALOG" with a bar
// control of the window class "MyMeter" shows how many of a known number of
// parts are done; AnotherPartDone advances it, lets waiting messages through
// (DontBeAPig) and reports whether Cancel was pressed.
//
// ActivityMeter / QueryMeter: an endless animation for operations of unknown
// length, the dialog "ACTIVITY" ("Please Wait") cycling through bitmaps every
// 200 milliseconds on a timer while the operation lets messages through.
//
// "MyMeter" messages: METER_SETRANGE (lParam = range) and METER_SETPOS
// (lParam = position) repaint when the picture changes; METER_GETRANGE and
// METER_GETPOS return the values; WM_SETFONT/WM_GETFONT keep the font of the
// percentage text; WM_GETDLGCODE answers DLGC_STATIC. A new bar has range
// 100 and position 50. The text is position * 100 / range with "%d%%"
// (range 0 counts as range 1 at position 0).
//
// Without a desktop a meter also shows as a progress line on the terminal
// ("Title: 42%"), and every meter writes transcript records:
//   {"kind":"meter","title":T,"percent":P,"event":"start"|"step"|"end"}
// a step only when the percentage shown changes; activity meters write start
// and end without a percentage.
//
// Only one activity meter runs at a time. Code that lets messages through
// must tolerate being re-entered through them.
#pragma once

#include <chrono>

#include "platform/window.h"
#include "platform/wintypes.h"

constexpr UINT METER_SETRANGE = 0x400;
constexpr UINT METER_GETRANGE = 0x401;
constexpr UINT METER_SETPOS = 0x402;
constexpr UINT METER_GETPOS = 0x403;

// Controls of "METER_DIALOG".
constexpr int IDC_METER_BAR = 200;
constexpr int IDC_METER_HIGH = 201;
constexpr int IDC_METER_LOW = 202;

// String ids of the animation frames' bitmap names.
constexpr UINT IDS_QUERY_FIRST = 1107;  // "QUERY1" .. "QUERY8": 1107 .. 1114
constexpr UINT IDS_WAIT_FIRST = 1100;   // "WAIT1" .. "WAIT7": 1100 .. 1106

// The bar's colour (the done part) and the frames' size.
constexpr DWORD METER_BAR_COLOUR = 0x00FF0032;  // RGB(50, 0, 255)
constexpr int QUERY_FRAME_WIDTH = 128;
constexpr int QUERY_FRAME_HEIGHT = 100;

class Meter {
 public:
  // A meter of dwParts parts over window hwnd (null: none). The last argument has no effect.
  Meter(HINSTANCE hInst, HWND hwnd, DWORD dwParts, LPCSTR lpcTitle, int iUnused = 0);
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  // One more part done; non-zero when the user has pressed Cancel.
  int AnotherPartDone();
  // The percentage the bar shows.
  int PercentShown() const;

  HWND hMeterDlg;
  DWORD dwPartsDone;
  int bCancelPressed;
  DWORD dwPartsinJob;

  // Number of meters alive; "MyMeter" is registered while it is above 0.
  static int iCount;

 private:
  void Record(const char* lpcszEvent, int iPercent);
  char szTitle[100];
  int iLastPercent;
  std::chrono::steady_clock::time_point myLastPump{};
};

class ActivityMeter {
 public:
  explicit ActivityMeter(LPCSTR lpcszTitle);
  virtual ~ActivityMeter();
  ActivityMeter(const ActivityMeter&) = delete;
  ActivityMeter& operator=(const ActivityMeter&) = delete;

  virtual UINT GetFirstBitMap() const { return 0; }
  virtual UINT GetNumBitMaps() const { return 7; }

  LPCSTR GetText() const { return lpszTitle; }
  // Steps to the next frame: the string id of its bitmap name.
  UINT GetNextBitMap();

  HWND hWnd;
  HWND hActivityMeterDlg;
  int bDeleting;
  int bModal;
  WORD uCurrent;
  char* lpszTitle;
};

class QueryMeter : public ActivityMeter {
 public:
  explicit QueryMeter(LPCSTR lpcszTitle) : ActivityMeter(lpcszTitle) {}
  UINT GetFirstBitMap() const override { return IDS_QUERY_FIRST; }
  UINT GetNumBitMaps() const override { return 8; }
};

// Declared for completeness: no such meter is made in this system.
class WaitMeter : public ActivityMeter {
 public:
  explicit WaitMeter(LPCSTR lpcszTitle) : ActivityMeter(lpcszTitle) {}
  UINT GetFirstBitMap() const override { return IDS_WAIT_FIRST; }
  UINT GetNumBitMaps() const override { return 7; }
};

// Starts an activity meter over window hwnd (disabled while it runs).
// Either way the dialog runs modelessly, so that the operation can go on;
// Modal only makes the destructor wait for the dialog to acknowledge the end.
void INITMETER(ActivityMeter& Meter, HWND hwnd, int Modal);

// Takes every waiting message from the queue, translates and dispatches it; returns 0.
int DontBeAPig();

// Registers "MyMeter" and "WIN_BIT"; non-zero on success (or when registered already).
int RegisterControlClass();
int REGISTERWAITMETERWNDCLASS();

// The meters' module (string table, dialog templates, bitmaps), registered on first use.
HINSTANCE MeterModule();
// The name of the bitmap the running activity meter shows ("" when none runs).
const char* CurrentMeterBitmapName();
