// Windows, window classes and the message loop of the platform layer.
//
// Windows live in one process-wide table. A top-level window owns an
// off-screen image surface the size of its client area: its device context
// (gdi.h) draws there. Without a desktop backend that surface is the screen:
// when the message loop has to wait for the user, it "shows" the window by
// saving the surface as a PNG page (LEDGERLY_SCREEN_PNG names the directory)
// and then takes the user's key from the script ("key NAME") or the terminal.
// LEDGERLY_SCREEN_SIZE ("WIDTHxHEIGHT", default 800x600) is the size of a
// maximized window and of a window made with the default size.
//
// Size changes (ShowWindow maximized, MoveWindow) reach the window procedure
// as WM_SIZE with the client width in the low and the height in the high word.
#pragma once

#include <string>

#include "winconst.h"
#include "wintypes.h"

struct RECT {
  int left;
  int top;
  int right;
  int bottom;
};
using LPRECT = RECT*;

struct POINT {
  int x;
  int y;
};

using ATOM = WORD;

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

// Messages.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_TIMER = 0x0113;


// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

// Window styles.
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// System colours (a class background may be given as index + 1).
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;

// Resource-name helpers for icons and cursors.
inline LPCSTR MAKEINTRESOURCE(WORD w) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(w)); }
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);

ATOM RegisterClass(const WNDCLASS* lpWndClass);
BOOL UnregisterClass(LPCSTR lpszClassName, HINSTANCE hInstance);
// Creates a window. Built-in classes: "STATIC" and "BUTTON" (case-blind).
// For a child window hMenu is its control id.
HWND CreateWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hwndParent, HMENU hMenu, HINSTANCE hInstance, void* lpvParam);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int nCmdShow);
BOOL IsWindowVisible(HWND hwnd);
void UpdateWindow(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint);
LRESULT DefWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
void GetClientRect(HWND hwnd, LPRECT lpRect);
void InvalidateRect(HWND hwnd, const RECT* lpRect, BOOL bErase);
void ValidateRect(HWND hwnd, const RECT* lpRect);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* lpPaint);
void EndPaint(HWND hwnd, const PAINTSTRUCT* lpPaint);
int GetWindowTextLength(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetActiveWindow();
DWORD GetSysColor(int nIndex);
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpszIcon);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpszCursor);

// SetWindowText, GetWindowText, EnableWindow, IsWindowEnabled, GetDlgItem,
// GetDlgCtrlID, SetFocus and GetFocus are declared by the dialog manager
// (dialog.h), which owns the handles of modal dialogs; for the windows made
// here it hands them to the functions below.
namespace platform {

BOOL WindowSetText(HWND hwnd, LPCSTR lpsz);
int WindowGetText(HWND hwnd, LPSTR lpsz, int cbMax);
BOOL WindowEnable(HWND hwnd, BOOL bEnable);
BOOL WindowIsEnabled(HWND hwnd);
HWND WindowItem(HWND hwndParent, int idControl);
int WindowCtrlId(HWND hwnd);
HWND WindowSetFocus(HWND hwnd);
HWND WindowGetFocus();
// True for a window made by CreateWindow (not a modal dialog's handle).
bool IsPlatformWindow(HWND hwnd);

// The class name of a window ("" for none).
std::string WindowClassName(HWND hwnd);
// The size LEDGERLY_SCREEN_SIZE gives (default 800 by 600).
void ScreenSize(int* pcx, int* pcy);
// Saves the window's client area as a PNG file; false when it cannot be written.
bool SaveWindowPng(HWND hwnd, const std::string& path);
// Number of screen pages shown so far (each wait for the user with new
// drawing on the waiting window counts as one page).
int ScreenPagesShown();
// What a window waits for ("Press any key to continue."), shown where it
// covers none of the window's drawing: in a status line below the client
// area on the desktop, with the key prompt in the terminal. Empty text
// clears it.
void SetWindowPrompt(HWND hwnd, LPCSTR lpszText);
std::string WindowPrompt(HWND hwnd);
// Destroys every window and forgets every class (tests start from nothing).
void ResetWindows();

}  // namespace platform
