// Inside the desktop backend: GTK start-up, the control widgets shared by
// modal and modeless dialogs, and lookups that tests use to inspect what is
// on the screen. Only the desktop files and their tests include this.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "dialog.h"
#include "wintypes.h"

namespace platform::desktop {

// Starts GTK once; false (and the session falls back to the terminal) when
// no display can be opened.
bool EnsureGtk();

// Dialog units to pixels: a quarter of the system font's average character
// width across, an eighth of its height down.
int DialogUnitsX(int du);
int DialogUnitsY(int du);

// One control to build, in pixels of its dialog's client area.
struct ControlSpec {
  ControlKind kind = ControlKind::Static;
  int iId = -1;
  std::string text;  // Windows-1252, '&' marks the accelerator letter
  int x = 0, y = 0, cx = 0, cy = 0;
  DWORD dwStyle = 0;
};

// A dialog window: a fixed layout of client size cx by cy in which the
// controls are placed. The window carries the style class of our dialogs.
GtkWidget* NewDialogWindow(const std::string& cp1252Caption, int cx, int cy, GtkWidget** ppFixed);
// A window of fixed size: the window manager offers neither a maximize
// button nor resizing, only moving and closing.
void FixedFrame(GtkWidget* window);
// The width a window needs to show its whole caption in the title bar: the
// text in a bold title font and room for the bar's buttons.
int TitleWidth(GtkWidget* window, const std::string& utf8Caption);
// Builds the widget of a control and puts it on the layout. *ppRadioGroup is
// the radio group in the making: a radio button joins it unless it starts a
// new group (WS_GROUP, or the control before it was no radio button).
GtkWidget* AddControl(GtkWidget* fixed, const ControlSpec& control, GSList** ppRadioGroup, bool bPreviousWasRadio);
// Brings a control widget up to date (text, check, enabled, shown).
void SetControlState(GtkWidget* widget, ControlKind kind, const std::string& cp1252Text, bool bChecked,
                     bool bEnabled, bool bVisible);
// The accelerator letter of a control text ('&x'), lower case; 0 for none.
char AcceleratorOf(const std::string& cp1252Text);
// Windows-1252 text to the UTF-8 of a GTK label with '_' mnemonics.
std::string MnemonicLabel(const std::string& cp1252Text);

// The windowing-system event loop's wake-up for a modal loop of our own.
void RunOneIteration(bool bMayBlock);
// Saves what a window shows as a PNG file (drawn from its widgets).
bool SaveWidgetPng(GtkWidget* widget, const std::string& path);
// With LEDGERLY_DESKTOP_SNAPSHOTS naming a directory, a dialog that has been
// shown is saved there as NAME.png (for people checking the layouts).
void MaybeSnapshot(GtkWidget* window, const std::string& name);
// The GTK window that owns new modal windows (the newest visible one of ours).
GtkWindow* TransientParent();

// Lookups for tests: the widget of a control (modal or modeless), the GTK
// window of a dialog or top-level window, null when there is none.
GtkWidget* ControlWidget(HWND hControl);
GtkWidget* WindowWidget(HWND hwnd);
// Modal dialog peers register their widgets here.
void RegisterWidget(HWND handle, GtkWidget* widget);
void UnregisterWidget(HWND handle);

}  // namespace platform::desktop
