// Modeless dialogs made from a template given as data: a top-level dialog
// window with its controls, driven by a dialog procedure.
//
// The dialog receives WM_INITDIALOG after its controls exist, and WM_COMMAND
// for its buttons. While it is open, a script line `dialog NAME click ID`
// (or `close`, `text ID VALUE`, `key K`) reaches it through the message loop
// (msgloop.h). When it is destroyed the transcript records it: kind "dialog"
// with its name, caption, the texts of its static and edit controls by id,
// and result 0. Positions and sizes are in dialog units (a quarter of the
// system font's average width across, an eighth of its height down).
#pragma once

#include "wintypes.h"

struct ModelessControl {
  LPCSTR lpszClass;  // "STATIC", "BUTTON", "EDIT"
  LPCSTR lpszText;   // Windows-1252
  int id;
  int x, y, cx, cy;  // dialog units
  DWORD style;
};

struct ModelessTemplate {
  LPCSTR lpszName;
  LPCSTR lpszCaption;
  int x, y, cx, cy;  // dialog units
  const ModelessControl* pControls;
  int nControls;
};

namespace platform {

// Creates and shows the dialog; null when it cannot be made or the procedure
// ends it during WM_INITDIALOG.
HWND CreateModelessDialog(const ModelessTemplate& tmpl, HWND hwndOwner, DLGPROC lpDialogFunc, LPARAM lInitParam);

}  // namespace platform
