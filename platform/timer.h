// Timers: SetTimer and KillTimer in the shape of the Windows 3.1 calls.
//
// A timer belongs to a window (or to no window, with a timer procedure). It
// never interrupts anything: when the message loop looks for messages
// (GetMessage, PeekMessage), every timer whose period has passed since it
// last fired posts one WM_TIMER (wParam: the timer id, lParam: the timer
// procedure) to its window and starts its next period; a timer without a
// window calls its procedure there instead. A timer of a
// destroyed window is dropped. Time runs on the monotonic clock, plus the
// offset tests add with AdvanceTimerClock, so that tests need not sleep.
#pragma once

#include "wintypes.h"

using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);

// Starts (or, for a window and id already in use, restarts) a timer of
// uElapse milliseconds (at least 1). Returns the id (for a window the id
// given, which must not be 0; without a window a new id), 0 on failure.
UINT SetTimer(HWND hwnd, UINT idTimer, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hwnd, UINT idTimer);
// Milliseconds on the timers' clock (monotonic, plus the tests' offset).
DWORD GetTickCount();

namespace platform {

// Moves the timers' clock forward (tests).
void AdvanceTimerClock(DWORD dwMilliseconds);
// Number of live timers (tests).
int ActiveTimerCount();

namespace detail {
// Posts WM_TIMER for every due timer (the message loop calls this).
void PostDueTimers();
}  // namespace detail

}  // namespace platform
