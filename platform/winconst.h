// Window messages, notification codes, virtual keys and window and control
// styles shared by dialogs and windows.
//
// WM_COMMAND carries the control id in LOWORD(wParam), the notification code
// in HIWORD(wParam) and the control's handle in lParam (0 for commands that
// come from a key, such as IDOK from Return).
#pragma once

#include "wintypes.h"

// Messages.
constexpr UINT WM_NULL          = 0x0000;
constexpr UINT WM_SETTEXT       = 0x000C;
constexpr UINT WM_GETTEXT       = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE         = 0x0010;
constexpr UINT WM_GETDLGCODE    = 0x0087;
constexpr UINT WM_INITDIALOG    = 0x0110;
constexpr UINT WM_COMMAND       = 0x0111;
constexpr UINT WM_USER          = 0x0400;

// Edit and button messages.
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT BM_GETCHECK  = 0x00F0;
constexpr UINT BM_SETCHECK  = 0x00F1;

// Notification codes in HIWORD(wParam) of WM_COMMAND.
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_CHANGE  = 0x0300;

// Button states.
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED   = 1;

// Answers to WM_GETDLGCODE.
constexpr LRESULT DLGC_WANTARROWS  = 0x0001;
constexpr LRESULT DLGC_WANTTAB     = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTCHARS   = 0x0080;
constexpr LRESULT DLGC_STATIC      = 0x0100;

// Virtual keys (letters and digits are their upper-case ASCII codes).
constexpr WPARAM VK_BACK   = 0x08;
constexpr WPARAM VK_TAB    = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE  = 0x20;
constexpr WPARAM VK_F1     = 0x70;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP      = 0x80000000;
constexpr DWORD WS_CHILD      = 0x40000000;
constexpr DWORD WS_VISIBLE    = 0x10000000;
constexpr DWORD WS_DISABLED   = 0x08000000;
constexpr DWORD WS_CAPTION    = 0x00C00000;
constexpr DWORD WS_BORDER     = 0x00800000;
constexpr DWORD WS_SYSMENU    = 0x00080000;
constexpr DWORD WS_GROUP      = 0x00020000;
constexpr DWORD WS_TABSTOP    = 0x00010000;

// Dialog styles.
constexpr DWORD DS_SYSMODAL   = 0x0002;
constexpr DWORD DS_MODALFRAME = 0x0080;

// Static control styles.
constexpr DWORD SS_LEFT   = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT  = 0x0002;

// Edit control styles.
constexpr DWORD ES_LEFT   = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT  = 0x0002;

// Button styles.
constexpr DWORD BS_PUSHBUTTON      = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON   = 0x0001;
constexpr DWORD BS_CHECKBOX        = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX    = 0x0003;
constexpr DWORD BS_RADIOBUTTON     = 0x0004;
constexpr DWORD BS_GROUPBOX        = 0x0007;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
