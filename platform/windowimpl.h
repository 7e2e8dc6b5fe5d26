// Internal: the window record behind HWND and the calls that window.cpp,
// msgloop.cpp, gdi.cpp and modeless.cpp share. Not for use above platform/.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "window.h"

struct HWND__ {
  std::string className;
  WNDPROC proc = nullptr;
  std::string text;  // Windows-1252
  DWORD style = 0;
  UINT classStyle = 0;
  HBRUSH background = nullptr;
  HWND parent = nullptr;
  int id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // client size for top-level windows
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
  std::vector<HWND> children;
  // Top-level windows: the client area's pixels.
  cairo_surface_t* surface = nullptr;
  bool needsPaint = false;
  bool needsErase = false;
  bool drawnSinceShown = false;
  // The texts drawn on the page now shown, at their device positions (pixels).
  struct PageText {
    double x = 0, y = 0, height = 0;
    std::string text;  // Windows-1252
  };
  std::vector<PageText> pageText;
  // What the window waits for, shown below its client area (SetWindowPrompt).
  std::string prompt;
  // Modeless dialogs.
  bool isDialog = false;
  std::string dialogName;
  DLGPROC dlgProc = nullptr;
  int defaultButton = 0;
};

namespace platform::detail {

// The record of a live window, or null.
HWND__* Live(HWND hwnd);
// The top-level window a window belongs to (itself for a top-level window).
HWND TopLevel(HWND hwnd);
// Live windows in creation order.
std::vector<HWND> AllWindows();
// Saves the waiting window as a screen page when it was drawn on since it was last shown.
void ShowWaitingWindow(HWND hwnd);
// A cleared page: its drawing is no page to show and its texts are gone.
void PageCleared(HWND__* w);
// A text drawn on a window's page at device position x, y (its top), height pixels high.
void NoteWindowText(HWND hwnd, double x, double y, double height, const std::string& cp1252);
// Paints one window that needs painting; false when none does.
bool PaintOnePending();
// Open modeless dialogs by template name.
HWND FindOpenDialog(const std::string& name);
// The surface changed (resize): device contexts of the window follow it (gdi.cpp).
void RebindWindowDCs(HWND hwnd);
// The window is going away: its device contexts lose their surface (gdi.cpp).
void DetachWindowDCs(HWND hwnd);
// The dialog is being destroyed: write its transcript record (modeless.cpp).
void RecordDialogEnd(HWND hwnd);

}  // namespace platform::detail
