// Message boxes. The backend shows them (terminal: printed, answer read from
// standard input); a script answers them; the transcript records each one.
#pragma once

#include "wintypes.h"

constexpr UINT MB_OK               = 0x0000;
constexpr UINT MB_OKCANCEL         = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL      = 0x0003;
constexpr UINT MB_YESNO            = 0x0004;
constexpr UINT MB_RETRYCANCEL      = 0x0005;
constexpr UINT MB_TYPEMASK         = 0x000F;

constexpr UINT MB_ICONHAND        = 0x0010;
constexpr UINT MB_ICONSTOP        = MB_ICONHAND;
constexpr UINT MB_ICONERROR       = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION    = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK    = 0x0040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK        = 0x00F0;

constexpr UINT MB_DEFBUTTON1 = 0x0000;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr UINT MB_DEFMASK    = 0x0F00;

constexpr UINT MB_APPLMODAL   = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL   = 0x2000;
constexpr UINT MB_MODEMASK    = 0x3000;

constexpr int IDOK     = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT  = 3;
constexpr int IDRETRY  = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES    = 6;
constexpr int IDNO     = 7;

// Shows the box and returns the button pressed (IDOK, IDYES, ...).
int MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Sounds the alert of the given box type; the terminal backend rings the bell.
void MessageBeep(UINT uType);

namespace platform {

// A desktop backend shows boxes through this handler once it registers one.
using MessageBoxHandler = int (*)(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
void SetMessageBoxHandler(MessageBoxHandler handler);
// Set in uType when a script has answered the box: the handler only shows it
// for its picture (LEDGERLY_DESKTOP_SNAPSHOTS) and takes it down again.
constexpr UINT kSnapshotOnly = 0x80000000u;

// MessageBox, except that a script which does not answer the box gives
// iUnanswered instead of stopping the program (0: stop as usual).
int MessageBoxScripted(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType, int iUnanswered);

// Names of the buttons of a box type ("ok", "cancel", ...) and of an icon ("stop", ...).
const char* IconName(UINT uType);

}  // namespace platform
