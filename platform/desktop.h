// The desktop backend (GTK 3): what the rest of the platform layer asks of it.
//
// GTK is started only when the desktop backend is the one in use (ui.h) and
// something is to be shown; until then none of these calls touches it. When
// the display cannot be opened the session falls back to the terminal.
//
// Every top-level window made by CreateWindow gets a GTK window of its own
// once it is visible and the message loop runs (Pump): a plain window paints
// its off-screen surface (window.h) and hands size changes back through
// MoveWindow, so the window procedure gets WM_SIZE; its key presses are
// posted as WM_KEYDOWN. A window made by CreateModelessDialog shows its
// built-in controls (STATIC, BUTTON, EDIT) as GTK widgets over its surface,
// so controls of registered classes (meter bars) paint as before. Modal
// dialogs (dialog.h) are laid out by the same code from their templates.
#pragma once

#include <string>

#include "wintypes.h"

namespace platform::dlg {
struct Dialog;
}

namespace platform::desktop {

// True when the desktop backend is in use and GTK runs on a display.
bool Active();
// Handles the pending window-system events and brings the GTK windows up to
// date with the platform's windows; never waits.
void Pump();
// Waits for the next window-system event (at most a few milliseconds, so
// that timers keep their pace), then handles what is pending.
void WaitForInput();
// Runs a modal dialog whose controls exist and which got WM_INITDIALOG, until
// the procedure ends it. Actions come from the person or, when a script is
// active, from the script.
void RunModalDialog(dlg::Dialog& d);
// The message loop waits for the person's key in this window (a page end).
// With LEDGERLY_DESKTOP_SNAPSHOTS the window is saved there once per page.
void NoteWaiting(HWND hwnd);
// The usable area of the monitor, for maximized and default-sized windows.
bool ScreenSize(int* pcx, int* pcy);
// A top-level window was just shown maximized: waits (a second at most)
// until the window manager has framed and maximized it, so that the window
// procedure knows the client size the person sees before it draws.
void SettleMaximized(HWND hwnd);
// A platform window is being destroyed: its GTK window goes too.
void WindowGone(HWND hwnd);
// Shows a help topic (Windows-1252 texts) in the help window of its file:
// the first request opens it beside the asking dialog, later ones show their
// topic in it and raise it. The keyboard focus stays where it was.
void ShowHelp(const std::string& file, const std::string& title, const std::string& body);
// Closes every help window (HELP_QUIT).
void CloseHelp();
// The help windows open now (one per help file at most).
int HelpWindowCount();

// The print dialog's choice.
struct PrintChoice {
  bool cancel = false;
  bool printer = false;
  std::string target;  // PDF path or printer name
  std::string paper;   // "A4", "Letter" or "" (the default)
  int copies = 1;
  std::string pages;   // page ranges "1-3,5"; "" : all
};
PrintChoice ChoosePrinter(HWND hwndOwner);

}  // namespace platform::desktop
