// The dialog manager: dialog templates registered per module, modal dialogs
// driven by a dialog procedure, and the control functions procedures call.
//
// A template names the dialog, gives its caption, style, position and size in
// dialog units and lists every control with its kind, id, text, position,
// size and style, so that any backend can lay the dialog out. Templates are
// registered by the module that owns them (usually from its load-time entry)
// and found by module instance and name (names compare case-blind).
//
// A modal dialog (DialogBox, DialogBoxParam) builds its controls from the
// template, sends WM_INITDIALOG to the procedure (wParam: the first control
// that takes the focus; lParam: the caller's parameter; a non-zero result puts
// the focus on that control), then takes the person's actions until the
// procedure calls EndDialog:
//   text ID VALUE   types VALUE into edit ID (focus moves there; EN_CHANGE follows)
//   click ID        presses button ID (radio buttons check, check boxes toggle;
//                   WM_COMMAND with BN_CLICKED follows)
//   close           the close box: WM_CLOSE; when the procedure leaves it
//                   unhandled, WM_COMMAND IDCANCEL
//   key K           a key (Return, Escape, Tab, Backspace, F1 or one character):
//                   while no control has the focus the procedure first gets
//                   WM_GETDLGCODE with the virtual key; then Return sends the
//                   default push button's command (IDOK when there is none),
//                   Escape IDCANCEL, Tab moves the focus, a character or
//                   Backspace edits the focused edit control.
// With a script (ui.h) each action is a line "dialog NAME <action>"; without
// one the terminal backend prints the dialog and reads the same actions from
// standard input (without the "dialog NAME" prefix; "?" lists them). A script
// line for another dialog, a missing line or the end of standard input stops
// the program with a message that names the dialog.
//
// When a dialog ends the transcript gets one record:
//   {"kind":"dialog","name":N,"caption":C,"controls":{ID:TEXT,...},"result":R}
// with every edit and static control in template order; a repeated id (or -1,
// no id) gets "#2", "#3", ... after its second and later occurrences.
//
// Handles of modal dialogs and their controls belong to this manager; the
// functions below hand the handles of windows made by CreateWindow (window.h,
// modeless dialogs among them) to the window layer, and return 0 (or do
// nothing) for any other handle.
#pragma once

#include <cstddef>

#include "winconst.h"
#include "wintypes.h"

namespace platform {

enum class ControlKind {
  Static,
  Edit,
  PushButton,
  DefPushButton,
  GroupBox,
  RadioButton,   // automatic: checking one unchecks the others of its group
  CheckBox,      // automatic: toggles when pressed
  Custom,        // a control of a registered window class (lpszClass)
};

struct DialogItemTemplate {
  ControlKind kind;
  int iId;                  // -1: no id
  const char* lpszText;     // Windows-1252; null or "" for none
  short x, y, cx, cy;       // dialog units
  DWORD dwStyle;            // WS_*, ES_*, SS_*, BS_* bits
  const char* lpszClass = nullptr;  // Custom only
};

struct DialogTemplate {
  const char* lpszName;
  const char* lpszCaption;
  DWORD dwStyle;            // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME ...
  short x, y, cx, cy;       // dialog units
  const char* lpszFont;     // null: the system font
  WORD wPointSize;
  const DialogItemTemplate* pItems;
  std::size_t nItems;
};

// Registers a template with a module (null: the program's module); the
// manager keeps its own copy. A later template of the same name replaces it.
void RegisterDialogTemplate(HINSTANCE hInst, const DialogTemplate& tmpl);
// The registered template, or null. The pointer stays valid until the
// template is replaced.
const DialogTemplate* FindDialogTemplate(HINSTANCE hInst, LPCSTR lpszName);

// True for a live dialog, or a control of one.
bool IsDialogHandle(HWND hWnd);
bool IsDialogControlHandle(HWND hWnd);
// Sends a message to a dialog's procedure (0 for an unknown handle).
LRESULT SendDialogMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The name of the template a live dialog was made from ("" when unknown).
const char* DialogName(HWND hDlg);

}  // namespace platform

// A procedure instance stands for the procedure itself on this platform.
FARPROC MakeProcInstance(FARPROC lpProc, HINSTANCE hInst);
void FreeProcInstance(FARPROC lpProc);

// Runs the modal dialog and returns the value given to EndDialog, or -1 when
// the module has no such template or lpDialogFunc is null.
int DialogBox(HINSTANCE hInst, LPCSTR lpszTemplate, HWND hWndParent, DLGPROC lpDialogFunc);
int DialogBoxParam(HINSTANCE hInst, LPCSTR lpszTemplate, HWND hWndParent, DLGPROC lpDialogFunc,
                   LPARAM lParamInit);
// Marks the dialog to end with nResult once the procedure returns.
BOOL EndDialog(HWND hDlg, int nResult);

HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
// Caption of a dialog or text of a control.
BOOL SetWindowText(HWND hWnd, LPCSTR lpszString);
int GetWindowText(HWND hWnd, LPSTR lpszString, int nMaxCount);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);

BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpszString);
// Copies at most nMaxCount - 1 characters and a zero; returns the number copied.
int GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpszString, int nMaxCount);
// Reads the text as a decimal integer (blanks around it allowed); *lpTranslated
// tells whether it was one and fits (UINT, or int when bSigned).
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Checks nIDCheckButton and unchecks the other radio buttons nIDFirst..nIDLast.
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);

// WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH, EM_LIMITTEXT, BM_GETCHECK, BM_SETCHECK.
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The keyboard focus: a control of the active dialog, or null. SetFocus
// returns the control that had it.
HWND SetFocus(HWND hWnd);
HWND GetFocus();
