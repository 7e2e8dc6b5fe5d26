// The message queue and loop: posting, sending, getting and dispatching.
//
// One queue serves the whole program (it is single-threaded). When GetMessage
// finds nothing that matches its filter it first paints windows whose client
// area was invalidated, then waits for the user: without a desktop the user is
// the script (LEDGERLY_SCRIPT) or the terminal. A `key NAME` line becomes a
// WM_KEYDOWN for the window the filter names (else the focus window), and a
// `dialog NAME ...` line for an open modeless dialog becomes its command. The
// window the key goes to is shown first (window.h: saved as a PNG page).
// PeekMessage never waits; it takes script lines only for open modeless
// dialogs, so a script can press their buttons while a job runs.
#pragma once

#include "window.h"
#include "wintypes.h"

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Returns 0 for WM_QUIT, else non-zero. Filters: hwnd (null = any), message range (0, 0 = any).
BOOL GetMessage(MSG* lpMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax);
BOOL PeekMessage(MSG* lpMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax, UINT fuRemove);
// Posts WM_CHAR after a WM_KEYDOWN of a character key.
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessage(const MSG* lpMsg);
LRESULT SendMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
// Lets a modeless dialog handle a message meant for it or one of its controls.
BOOL IsDialogMessage(HWND hwndDlg, MSG* lpMsg);

namespace platform {

// Parses a key name of the script or the terminal: "Return" (or an empty
// answer), "Escape", "Space", "Tab", or one character. 0 when unknown.
UINT VirtualKeyFromName(const std::string& name);
// Drops every queued message (tests).
void ClearMessageQueue();

}  // namespace platform
