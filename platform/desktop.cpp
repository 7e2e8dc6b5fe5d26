// The desktop backend on GTK 3: start-up, GTK windows for the platform's
// windows (the report window and modeless dialogs), the event pump, message
// boxes, help windows and the print dialog.
#include "desktop.h"

#include <gtk/gtkunixprint.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "ansi.h"
#include "desktop_internal.h"
#include "gdi.h"
#include "msgbox.h"
#include "msgloop.h"
#include "ui.h"
#include "windowimpl.h"

namespace platform::desktop {
namespace {

// Mirrors the platform's own windows in GTK and turns GTK events back into window messages. Pump
// and WaitForInput first bring the GTK side up to date through SyncPeers and then let GTK run;
// most handlers answer by posting a message, which the program's own loop picks up later. GTK is
// started once, on first need, and a failure switches the run to the terminal for good. Each
// mirrored window has a peer that lives from its first showing until WindowGone. Message boxes and
// the print dialog run their own nested loop and return when answered.
enum class GtkState { Untried, Running, Failed };
GtkState g_gtk = GtkState::Untried;

// Message boxes are the dialog manager's business; GTK shows them once it runs.
int DesktopMessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// A display in the environment makes the desktop the default backend; GTK
// itself starts only when something is to be shown.
struct Registration {
  // Runs during static initialisation and merely reads the environment. The message box handler is
  // set even without a display; DesktopMessageBox copes with GTK not starting.
  Registration() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    platform::SetMessageBoxHandler(DesktopMessageBox);
    if ((x && *x) || (w && *w)) ui::SetDesktopAvailable(true);
  }
};
Registration g_registration;

// The monotonic clock keeps the waits and redraw intervals right when the system time is changed.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Widgets registered by handle through RegisterWidget. The map is left allocated on purpose of
// lifetime: calls made late during program exit still find it.
std::map<HWND, GtkWidget*>& Widgets() {
  static auto* m = new std::map<HWND, GtkWidget*>;
  return *m;
}

// A GTK window standing for a top-level platform window.
struct WindowPeer {
  HWND hwnd = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;  // drawing area, or the dialog's fixed layout
  GtkWidget* status = nullptr;  // a plain window's status line: what it waits for
  std::string prompt;
  bool dialog = false;
  // A null widget marks a child that paints itself on the dialog's surface; it is listed so that
  // SyncPeers does not try to add it again.
  std::map<HWND, GtkWidget*> children;
  // The title last given to GTK, in the program's code page; SyncPeers compares against it to see
  // a change.
  std::string title;
  long long lastDraw = 0;
};

// Owns the peers from MakePeer until WindowGone hands them to DestroyPeer.
std::map<HWND, WindowPeer*>& Peers() {
  static auto* m = new std::map<HWND, WindowPeer*>;
  return *m;
}

UINT VirtualKeyOf(const GdkEventKey* e) {
  switch (e->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_F1: return VK_F1;
    default: break;
  }
  guint32 uc = gdk_keyval_to_unicode(e->keyval);
  // Letters and digits use their upper-case ASCII code as virtual key, so "a" (0x61) gives 0x41.
  // The range test comes first to keep isalnum within the values it accepts.
  if (uc < 0x80 && std::isalnum(static_cast<int>(uc))) return static_cast<UINT>(std::toupper(static_cast<int>(uc)));
  // Zero means no virtual key; OnWindowKey then leaves the event to GTK.
  return 0;
}

gboolean DrawSurface(GtkWidget*, cairo_t* cr, gpointer data) {
  // The handle is looked up afresh on each call, since the window may have gone while its GTK
  // widget still receives events.
  HWND__* w = platform::detail::Live(static_cast<HWND>(data));
  if (!w || !w->surface) return FALSE;
  cairo_surface_flush(w->surface);
  cairo_set_source_surface(cr, w->surface, 0, 0);
  cairo_paint(cr);
  return FALSE;  // the dialog's widgets draw over it
}

void OnAreaSize(GtkWidget*, GdkRectangle* a, gpointer data) {
  HWND h = static_cast<HWND>(data);
  HWND__* w = platform::detail::Live(h);
  // Sizes flow from GTK to the platform here. Leaving when nothing changed avoids a WM_SIZE for
  // every layout pass.
  if (!w || (a->width == w->cx && a->height == w->cy)) return;
  // The window procedure hears of the new client size (WM_SIZE).
  MoveWindow(h, w->x, w->y, a->width, a->height, FALSE);
}

gboolean OnWindowKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  HWND h = static_cast<HWND>(data);
  UINT vk = VirtualKeyOf(e);
  if (!vk || !platform::detail::Live(h)) return FALSE;
  // Posted, not sent: the window procedure runs from the program's loop and not in the middle of a
  // GTK callback.
  PostMessage(h, WM_KEYDOWN, vk, 0);
  return TRUE;
}

gboolean OnDialogKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  HWND h = static_cast<HWND>(data);
  if (!platform::detail::Live(h)) return FALSE;
  // Taken at the window before the focused widget sees them; other keys return FALSE and reach the
  // entry or button that has the focus.
  if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_Escape) {
    // The program's loop hands them to IsDialogMessage: default button, Cancel.
    PostMessage(h, WM_KEYDOWN, e->keyval == GDK_KEY_Escape ? VK_ESCAPE : VK_RETURN, 0);
    return TRUE;
  }
  return FALSE;
}

gboolean OnWindowDelete(GtkWidget*, GdkEvent*, gpointer data) {
  HWND h = static_cast<HWND>(data);
  if (platform::detail::Live(h)) PostMessage(h, WM_CLOSE, 0, 0);
  return TRUE;  // the window goes when the program destroys it
}

void OnChildClicked(GtkButton*, gpointer data) {
  HWND c = static_cast<HWND>(data);
  HWND__* w = platform::detail::Live(c);
  if (!w || !platform::detail::Live(w->parent)) return;
  // The low word carries the control's id and the high word the notification, with the control's
  // handle as the second parameter.
  PostMessage(w->parent, WM_COMMAND, MAKELONG(static_cast<WORD>(w->id), BN_CLICKED), reinterpret_cast<LPARAM>(c));
}

void OnChildChanged(GtkEditable* e, gpointer data) {
  HWND c = static_cast<HWND>(data);
  HWND__* w = platform::detail::Live(c);
  if (!w) return;
  std::string now = Utf8ToCp1252(gtk_entry_get_text(GTK_ENTRY(e)));
  // Setting the entry from the platform's text raises this signal as well; equal text ends the
  // round trip there, so no EN_CHANGE is posted for it.
  if (now == w->text) return;
  // The text is stored before the notification goes out, so a parent that reads the control on
  // EN_CHANGE gets the new text.
  platform::WindowSetText(c, now.c_str());
  if (platform::detail::Live(w->parent))
    PostMessage(w->parent, WM_COMMAND, MAKELONG(static_cast<WORD>(w->id), EN_CHANGE), reinterpret_cast<LPARAM>(c));
}

// The kind of a built-in child control; false for a registered class, which paints itself.
bool KindOfChild(HWND__* c, ControlKind* kind) {
  const std::string& n = c->className;
  // Window class names are compared without regard to case.
  if (strcasecmp(n.c_str(), "STATIC") == 0) {
    *kind = ControlKind::Static;
    return true;
  }
  if (strcasecmp(n.c_str(), "EDIT") == 0) {
    *kind = ControlKind::Edit;
    return true;
  }
  if (strcasecmp(n.c_str(), "BUTTON") != 0) return false;
  // The low four bits of a button's style hold its type; the other bits are independent flags.
  switch (c->style & 0xF) {
    case BS_DEFPUSHBUTTON: *kind = ControlKind::DefPushButton; break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: *kind = ControlKind::CheckBox; break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: *kind = ControlKind::RadioButton; break;
    case BS_GROUPBOX: *kind = ControlKind::GroupBox; break;
    default: *kind = ControlKind::PushButton; break;
  }
  return true;
}

// The group and previousRadio carry the state of radio buttons from one sibling to the next, so
// children must be added in their order in the dialog.
void AddChildWidget(WindowPeer& p, HWND c, GSList** group, bool previousRadio) {
  ControlKind kind;
  if (!KindOfChild(c, &kind)) {
    p.children[c] = nullptr;  // drawn on the dialog's surface
    return;
  }
  ControlSpec s;
  s.kind = kind;
  s.iId = c->id;
  s.text = c->text;
  s.x = c->x, s.y = c->y, s.cx = c->cx, s.cy = c->cy;
  // Visibility counts from either the window's flag or its style bit, and the result is folded
  // back into the style that AddControl receives.
  s.dwStyle = c->style | (c->visible || (c->style & WS_VISIBLE) ? WS_VISIBLE : 0);
  if (!c->enabled) s.dwStyle |= WS_DISABLED;
  GtkWidget* w = AddControl(p.area, s, group, previousRadio);
  // Connected after AddControl has built the widget, so its initial contents are not reported as a
  // person's change.
  if (kind == ControlKind::Edit) g_signal_connect(w, "changed", G_CALLBACK(OnChildChanged), c);
  else if (kind != ControlKind::Static && kind != ControlKind::GroupBox)
    g_signal_connect(w, "clicked", G_CALLBACK(OnChildClicked), c);
  if (kind == ControlKind::DefPushButton) gtk_window_set_default(GTK_WINDOW(p.window), w);
  if (kind == ControlKind::Static || kind == ControlKind::GroupBox) gtk_widget_set_can_focus(w, FALSE);
  p.children[c] = w;
  // Needed for a child added once the dialog is on the screen; at creation MakePeer shows the
  // whole window anyway.
  gtk_widget_show(w);
}

// Builds the GTK side of a window the first time it is visible. Dialogs get real widgets for their
// known controls; a plain window gets one drawing area that shows its surface, plus the status
// line.
WindowPeer* MakePeer(HWND h) {
  auto* p = new WindowPeer;
  p->hwnd = h;
  p->dialog = h->isDialog;
  p->title = h->text;
  if (p->dialog) {
    p->window = NewDialogWindow(h->text, h->cx, h->cy, &p->area);
    g_signal_connect(p->area, "draw", G_CALLBACK(DrawSurface), h);
    g_signal_connect(p->window, "key-press-event", G_CALLBACK(OnDialogKey), h);
    GSList* group = nullptr;
    bool previousRadio = false;
    for (HWND c : h->children) {
      AddChildWidget(*p, c, &group, previousRadio);
      ControlKind k;
      // Tells the next child whether it follows a radio button directly; the kind is read only
      // when KindOfChild has set it.
      previousRadio = KindOfChild(c, &k) && k == ControlKind::RadioButton;
    }
  } else {
    p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(p->window), Cp1252ToUtf8(h->text).c_str());
    p->area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(p->area, TRUE);
    // The status line below the client area always takes its row, so the
    // client area keeps its size when a prompt comes and goes.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    p->status = gtk_label_new(" ");
    gtk_widget_set_name(p->status, "ledgerly-status");
    gtk_label_set_xalign(GTK_LABEL(p->status), 0);
    gtk_widget_set_margin_start(p->status, 6);
    gtk_widget_set_margin_top(p->status, 2);
    gtk_widget_set_margin_bottom(p->status, 2);
    gtk_box_pack_start(GTK_BOX(box), p->area, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), p->status, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(p->window), box);
    gtk_window_set_default_size(GTK_WINDOW(p->window), std::max(h->cx, 1), std::max(h->cy, 1));
    // A position of 0, 0 counts as unset and leaves the placing to the window manager.
    if (h->x || h->y) gtk_window_move(GTK_WINDOW(p->window), h->x, h->y);
    if (h->style & WS_MAXIMIZE) {
      gtk_window_move(GTK_WINDOW(p->window), 0, 0);
      gtk_window_maximize(GTK_WINDOW(p->window));
    }
    g_signal_connect(p->area, "draw", G_CALLBACK(DrawSurface), h);
    g_signal_connect(p->area, "size-allocate", G_CALLBACK(OnAreaSize), h);
    g_signal_connect(p->window, "key-press-event", G_CALLBACK(OnWindowKey), h);
  }
  g_signal_connect(p->window, "delete-event", G_CALLBACK(OnWindowDelete), h);
  gtk_widget_show_all(p->window);
  if (!p->dialog) gtk_widget_grab_focus(p->area);
  return p;
}

void DestroyPeer(WindowPeer* p) {
  // The handles leave the registry first, because destroying the top-level window destroys its
  // child widgets with it.
  for (auto& [c, w] : p->children) Widgets().erase(c);
  if (p->window) gtk_widget_destroy(p->window);
  delete p;
}

// Creates, updates and hides the GTK windows of the platform's windows.
void SyncPeers() {
  auto& peers = Peers();
  long long now = NowMs();
  for (HWND h : platform::detail::AllWindows()) {
    // Child windows are handled through their dialog below, and a window being destroyed must not
    // get a new peer.
    if ((h->style & WS_CHILD) || h->destroying) continue;
    auto it = peers.find(h);
    if (it == peers.end()) {
      // No GTK window is made for one that has not been shown yet; once made, it is hidden and
      // shown again instead of being rebuilt.
      if (!h->visible) continue;
      it = peers.emplace(h, MakePeer(h)).first;
    }
    WindowPeer& p = *it->second;
    if (!h->visible) {
      if (gtk_widget_get_visible(p.window)) gtk_widget_hide(p.window);
      continue;
    }
    if (!gtk_widget_get_visible(p.window)) gtk_widget_show(p.window);
    if (p.title != h->text) {
      p.title = h->text;
      gtk_window_set_title(GTK_WINDOW(p.window), Cp1252ToUtf8(h->text).c_str());
    }
    gtk_widget_set_sensitive(p.window, h->enabled);
    if (p.status && p.prompt != h->prompt) {
      p.prompt = h->prompt;
      // A blank stands in for an empty prompt so that the label keeps the height of a line.
      gtk_label_set_text(GTK_LABEL(p.status), p.prompt.empty() ? " " : Cp1252ToUtf8(p.prompt).c_str());
    }
    if (p.dialog) {
      GSList* group = nullptr;
      for (HWND c : h->children) {
        auto ci = p.children.find(c);
        // A control created after its dialog appeared is picked up here. It starts without a
        // preceding radio button.
        if (ci == p.children.end()) {
          AddChildWidget(p, c, &group, false);
          ci = p.children.find(c);
        }
        if (!ci->second) continue;
        ControlKind kind;
        KindOfChild(c, &kind);
        // The check mark is asked of the control itself by message, since the platform's window
        // and not the GTK button holds the state.
        bool checked = SendMessage(c, BM_GETCHECK, 0, 0) != 0;
        SetControlState(ci->second, kind, c->text, checked, c->enabled, c->visible || (c->style & WS_VISIBLE));
      }
    }
    // Limits redraws to one per window in 30 ms, however often the program pumps.
    if (now - p.lastDraw >= 30) {
      p.lastDraw = now;
      gtk_widget_queue_draw(p.area);
    }
  }
}

gboolean Wake(gpointer data) {
  *static_cast<guint*>(data) = 0;
  // GTK drops the timer on this return value. The id was cleared just before, which tells
  // RunOneIteration that there is nothing left to remove.
  return G_SOURCE_REMOVE;
}

// The icons of the message box styles, drawn as the system draws them: a red
// stop sign, a blue question mark, a yellow warning triangle, a blue "i".
gboolean DrawBoxIcon(GtkWidget* w, cairo_t* cr, gpointer data) {
  const UINT icon = static_cast<UINT>(GPOINTER_TO_UINT(data));
  const double cx = gtk_widget_get_allocated_width(w) / 2.0, cy = gtk_widget_get_allocated_height(w) / 2.0;
  // One pixel is left at the edge: a 32 by 32 area gives a centre of 16 and a radius of 15.
  const double r = std::min(cx, cy) - 1;
  auto letter = [&](const char* text) {
    cairo_select_font_face(cr, "Liberation Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, r * 1.5);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    // Centres the inked shape of the letter, not its advance box, by taking the bearings off the
    // starting point.
    cairo_move_to(cr, cx - e.x_bearing - e.width / 2, cy - e.y_bearing - e.height / 2);
    cairo_show_text(cr, text);
  };
  cairo_set_line_width(cr, 1.5);
  switch (icon) {
    case MB_ICONHAND:
      cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
      cairo_set_source_rgb(cr, 0.85, 0.05, 0.05);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, r / 4);
      cairo_move_to(cr, cx - r / 2.2, cy - r / 2.2);
      cairo_line_to(cr, cx + r / 2.2, cy + r / 2.2);
      cairo_move_to(cr, cx + r / 2.2, cy - r / 2.2);
      cairo_line_to(cr, cx - r / 2.2, cy + r / 2.2);
      cairo_stroke(cr);
      break;
    case MB_ICONEXCLAMATION:
      cairo_move_to(cr, cx, cy - r);
      cairo_line_to(cr, cx + r, cy + r * 0.85);
      cairo_line_to(cr, cx - r, cy + r * 0.85);
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, 1.0, 0.85, 0.0);
      // The path is kept after filling so that the black outline below can follow the same
      // triangle.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_stroke(cr);
      letter("!");
      break;
    default:  // question and information
      cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
      cairo_set_source_rgb(cr, 0.1, 0.3, 0.85);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      letter(icon == MB_ICONQUESTION ? "?" : "i");
      break;
  }
  return FALSE;
}

int g_boxesShown = 0;  // for the snapshots' names

GtkMessageType MessageTypeOf(UINT uType) {
  switch (uType & MB_ICONMASK) {
    case MB_ICONHAND: return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
    case MB_ICONEXCLAMATION: return GTK_MESSAGE_WARNING;
    case MB_ICONASTERISK: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

int DesktopMessageBox(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  struct B {
    const char* label;
    int id;
  };
  std::vector<B> buttons;
  switch (uType & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{"_OK", IDOK}, {"_Cancel", IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE: buttons = {{"_Abort", IDABORT}, {"_Retry", IDRETRY}, {"_Ignore", IDIGNORE}}; break;
    case MB_YESNOCANCEL: buttons = {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}}; break;
    case MB_YESNO: buttons = {{"_Yes", IDYES}, {"_No", IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{"_Retry", IDRETRY}, {"_Cancel", IDCANCEL}}; break;
    default: buttons = {{"_OK", IDOK}}; break;
  }
  // Without GTK a box with one button counts as answered by it; with a choice to make, 0 reports
  // that no answer was obtained.
  if (!EnsureGtk()) return buttons.size() == 1 ? buttons[0].id : 0;
  // The default-button field becomes an index from zero: MB_DEFBUTTON2 (0x100) gives 1. An index
  // beyond the buttons present, such as the third of two, falls back to the first.
  std::size_t def = (uType & MB_DEFMASK) >> 8;
  if (def >= buttons.size()) def = 0;
  // The text goes through "%s" so that percent signs in a message are shown and not taken as
  // format codes.
  GtkWidget* box = gtk_message_dialog_new(TransientParent(), GTK_DIALOG_MODAL, MessageTypeOf(uType),
                                          GTK_BUTTONS_NONE, "%s", Cp1252ToUtf8(lpText ? lpText : "").c_str());
  std::string caption = lpCaption ? lpCaption : "";
  const std::string title = caption.empty() ? "Error" : Cp1252ToUtf8(caption);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  FixedFrame(box);
  if (const UINT icon = uType & MB_ICONMASK) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_name(area, "ledgerly-box-icon");
    gtk_widget_set_size_request(area, 32, 32);
    gtk_widget_set_valign(area, GTK_ALIGN_START);
    g_signal_connect(area, "draw", G_CALLBACK(DrawBoxIcon), GUINT_TO_POINTER(icon));
    GtkWidget* text = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
    // The icon goes into the row that holds the message text, and is then moved to the front of
    // it.
    GtkWidget* row = gtk_widget_get_parent(text);
    gtk_box_pack_start(GTK_BOX(row), area, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), area, 0);
    gtk_widget_show(area);
  }
  // Wide enough for the caption in the window manager's title bar, beside its buttons.
  gtk_widget_set_size_request(box, TitleWidth(box, title), -1);
  if ((uType & MB_MODEMASK) == MB_SYSTEMMODAL) gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  for (const B& b : buttons) gtk_dialog_add_button(GTK_DIALOG(box), b.label, b.id);
  gtk_dialog_set_default_response(GTK_DIALOG(box), buttons[def].id);
  // Return presses the default button, which therefore holds the focus.
  if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), buttons[def].id)) gtk_widget_grab_focus(b);
  int cancel = 0;  // what Escape and the close box give: Cancel, or the only button
  for (const B& b : buttons)
    if (b.id == IDCANCEL) cancel = IDCANCEL;
  if (!cancel && buttons.size() == 1) cancel = buttons[0].id;
  // Shows the box just long enough to save its picture and returns 0, which is no button's answer.
  if (uType & kSnapshotOnly) {
    gtk_widget_show_all(box);
    MaybeSnapshot(box, "msgbox-" + std::to_string(++g_boxesShown));
    gtk_widget_destroy(box);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return 0;
  }
  // The picture is taken by a timer because gtk_dialog_run blocks. The timer holds its own
  // reference to the box, so the visibility test stays valid even if the box was answered and
  // destroyed within the 100 ms.
  if (const char* dir = std::getenv("LEDGERLY_DESKTOP_SNAPSHOTS"); dir && *dir)
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        +[](gpointer w) -> gboolean {
          if (gtk_widget_get_visible(GTK_WIDGET(w)))  // not answered already
            MaybeSnapshot(GTK_WIDGET(w), "msgbox-" + std::to_string(++g_boxesShown));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(box), g_object_unref);
  int answer = 0;
  // Runs again until a button is chosen. Closing a Yes/No box or pressing Escape in it gives no
  // answer, since it has neither Cancel nor a single button.
  while (answer == 0) {
    int r = gtk_dialog_run(GTK_DIALOG(box));
    for (const B& b : buttons)
      if (r == b.id) answer = r;
    if (answer == 0 && r == GTK_RESPONSE_DELETE_EVENT && cancel) answer = cancel;
  }
  // The events are drained so that the box leaves the screen before the program goes on, perhaps
  // without pumping for a while.
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return answer;
}

}  // namespace

// One attempt per run: a later call repeats the first result without opening the display again.
bool EnsureGtk() {
  if (g_gtk == GtkState::Running) return true;
  if (g_gtk == GtkState::Failed) return false;
  if (gtk_init_check(nullptr, nullptr)) {
    g_gtk = GtkState::Running;
    return true;
  }
  g_gtk = GtkState::Failed;
  ui::TerminalPrint("ledgerly: the display cannot be opened; using the terminal\n");
  // From here on the desktop is no longer offered, so later output and prompts go to the terminal.
  ui::SetDesktopAvailable(false);
  return false;
}

// The backend is tested first, so a run on another backend does not start GTK just by asking.
bool Active() { return ui::CurrentBackend() == ui::Backend::Desktop && EnsureGtk(); }

namespace {
// The system font's average width and height (7 by 16 pixels on the screen).
void BaseUnits(int* pcx, int* pcy) {
  // Measured once and kept, so dialogs laid out at different times use the same units.
  static int cx = 0, cy = 0;
  if (!cx) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    HDC dc = platform::CreateSurfaceDC(s, 96, 1.0, nullptr);
    TEXTMETRIC tm{};
    if (dc) {
      SelectObject(dc, GetStockObject(SYSTEM_FONT));
      GetTextMetrics(dc, &tm);
      DeleteDC(dc);
    }
    cairo_surface_destroy(s);
    // The fixed values stand in when no context could be made or the font reports no size.
    cx = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 7;
    cy = tm.tmHeight > 0 ? tm.tmHeight : 16;
  }
  *pcx = cx;
  *pcy = cy;
}
}  // namespace

int DialogUnitsX(int du) {
  int cx, cy;
  BaseUnits(&cx, &cy);
  // Four horizontal units make one average character: at 7 pixels, 50 units give 350 / 4 = 87,
  // rounded down.
  return du * cx / 4;
}

int DialogUnitsY(int du) {
  int cx, cy;
  BaseUnits(&cx, &cy);
  // Eight vertical units make one line: at 16 pixels, 14 units give 28.
  return du * cy / 8;
}

void RunOneIteration(bool bMayBlock) {
  if (!bMayBlock) {
    gtk_main_iteration_do(FALSE);
    return;
  }
  // Never sleep long: timers and script lines are looked at between events.
  guint source = 0;
  // The timer bounds the blocking call at about 15 ms when no event arrives. Wake clears the id
  // through the pointer if it fires.
  source = g_timeout_add(15, Wake, &source);
  gtk_main_iteration_do(TRUE);
  // A non-zero id means an event came first; the timer must go, as it points at a local variable.
  if (source) g_source_remove(source);
}

// Called from loops that must not block; WaitForInput is the counterpart that may sleep.
void Pump() {
  if (!Active()) return;
  static long long last = 0;
  long long now = NowMs();
  // Within 5 ms of the last synchronisation the call does nothing unless GTK has events waiting.
  if (now - last < 5 && !gtk_events_pending()) return;  // busy loops need not sync every time
  last = now;
  SyncPeers();
  // The bound hands control back to the program even when events arrive faster than they are
  // handled.
  for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

void WaitForInput() {
  if (!Active()) return;
  // Synchronised before sleeping, so the person sees the current windows and prompt while the
  // program waits.
  SyncPeers();
  RunOneIteration(true);
  for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

void NoteWaiting(HWND hwnd) {
  static int saved = 0;
  const char* dir = std::getenv("LEDGERLY_DESKTOP_SNAPSHOTS");
  if (!dir || !*dir || !Active()) return;
  HWND top = platform::detail::TopLevel(hwnd);
  auto it = Peers().find(top);
  int page = platform::ScreenPagesShown();
  // Each page number is saved once, however many times the program waits on the same page.
  if (it == Peers().end() || page == saved) return;
  for (int i = 0; i < 50 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
  saved = page;
  char name[64];
  // Padding to four digits keeps the files in page order by name: page 7 becomes window-page-0007.
  std::snprintf(name, sizeof name, "window-page-%04d", page);
  MaybeSnapshot(it->second->window, name);
}

bool ScreenSize(int* pcx, int* pcy) {
  if (!Active()) return false;
  GdkDisplay* dpy = gdk_display_get_default();
  GdkMonitor* m = dpy ? gdk_display_get_primary_monitor(dpy) : nullptr;
  // Some displays name no primary monitor; the first one is used then.
  if (!m && dpy) m = gdk_display_get_monitor(dpy, 0);
  if (!m) return false;
  GdkRectangle r;
  // The work area leaves out panels and docks, so a window of this size fits beside them. The
  // outputs stay untouched when the function returns false.
  gdk_monitor_get_workarea(m, &r);
  if (r.width <= 0 || r.height <= 0) return false;
  *pcx = r.width;
  *pcy = r.height;
  return true;
}

void SettleMaximized(HWND hwnd) {
  if (!Active()) return;
  // Makes sure the GTK window exists and is shown before its state is watched.
  SyncPeers();
  auto it = Peers().find(hwnd);
  if (it == Peers().end() || it->second->dialog) return;
  WindowPeer* p = it->second;
  // Settled: maximized, and the client size the same for a tenth of a second.
  long long until = NowMs() + 1000, since = 0;
  int lastCx = -1, lastCy = -1;
  while (NowMs() < until) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    GdkWindow* g = gtk_widget_get_window(p->window);
    // Handling events may have destroyed the window, so it is looked up again on each round.
    HWND__* w = platform::detail::Live(hwnd);
    if (!w) return;
    // Equal sizes on both sides mean that OnAreaSize has already passed GTK's allocation on to the
    // platform's window.
    const bool placed = g && gtk_widget_get_mapped(p->area) && (gdk_window_get_state(g) & GDK_WINDOW_STATE_MAXIMIZED) &&
                        gtk_widget_get_allocated_width(p->area) == w->cx &&
                        gtk_widget_get_allocated_height(p->area) == w->cy;
    if (!placed || w->cx != lastCx || w->cy != lastCy) {
      lastCx = w->cx, lastCy = w->cy;
      // Any change restarts the measured time. If the size last changes at 240 ms, the function
      // returns from 340 ms on; after one second it gives up waiting.
      since = NowMs();
    } else if (NowMs() - since >= 100) {
      return;
    }
    RunOneIteration(true);
  }
}

void WindowGone(HWND hwnd) {
  // Looks at the state instead of calling Active, so that destroying a window cannot start GTK.
  if (g_gtk != GtkState::Running) return;
  auto& peers = Peers();
  auto it = peers.find(hwnd);
  if (it != peers.end()) {
    WindowPeer* p = it->second;
    // The entry leaves the map before the widgets are destroyed, so a lookup made by a signal
    // during destruction does not find a dying peer.
    peers.erase(it);
    DestroyPeer(p);
    return;
  }
  // A child control of a dialog on the screen.
  for (auto& [h, p] : peers) {
    auto ci = p->children.find(hwnd);
    if (ci == p->children.end()) continue;
    // Children drawn on the dialog's surface have no widget to destroy, just an entry to drop.
    if (ci->second) gtk_widget_destroy(ci->second);
    p->children.erase(ci);
    Widgets().erase(hwnd);
    return;
  }
}

namespace {

// A help window: one per help file, reused for every later topic of it.
struct HelpWindow {
  // The widget pointers are borrowed: GTK owns them through the window, and copies of this struct
  // are valid only while that window exists.
  std::string key;  // the file name, lower case
  GtkWidget* window = nullptr;
  GtkWidget* heading = nullptr;
  GtkWidget* text = nullptr;
};

std::vector<HelpWindow>& HelpWindowList() {
  static auto* v = new std::vector<HelpWindow>;
  return *v;
}

// Connected to the window's destroy signal, so the list stays right whichever way it closes:
// Escape, the Close button, the title bar or CloseHelp.
void OnHelpGone(GtkWidget* gone, gpointer) {
  auto& v = HelpWindowList();
  v.erase(std::remove_if(v.begin(), v.end(), [gone](const HelpWindow& h) { return h.window == gone; }), v.end());
}

gboolean OnHelpKey(GtkWidget* w, GdkEventKey* e, gpointer) {
  if (e->keyval != GDK_KEY_Escape) return FALSE;
  gtk_widget_destroy(w);
  return TRUE;
}

HelpWindow NewHelpWindow(const std::string& key) {
  HelpWindow h;
  h.key = key;
  h.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A group of its own: the modal dialog that asked does not lock it out.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(h.window));
  g_object_unref(group);
  g_signal_connect(h.window, "key-press-event", G_CALLBACK(OnHelpKey), nullptr);
  // The new window is not visible yet, so it cannot be chosen as its own parent.
  GtkWindow* parent = TransientParent();
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(h.window), parent);
  // The person goes on typing into the dialog that asked for help.
  gtk_window_set_focus_on_map(GTK_WINDOW(h.window), FALSE);
  GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 8);
  h.heading = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(h.heading), 0);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  h.text = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(h.text), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(h.text), FALSE);
  // Topics are written in lines of their own length: shown as they are.
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(h.text), GTK_WRAP_NONE);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(h.text), 4);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(h.text), 4);
  gtk_container_add(GTK_CONTAINER(scroll), h.text);
  GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
  // The swapped form passes the window as first argument, so the click destroys the help window
  // and not the button.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), h.window);
  gtk_box_pack_start(GTK_BOX(vbox), h.heading, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), scroll, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(vbox), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(h.window), vbox);
  gtk_window_set_default(GTK_WINDOW(h.window), close);
  gtk_widget_set_can_default(close, TRUE);
  g_signal_connect(h.window, "destroy", G_CALLBACK(OnHelpGone), nullptr);
  // Beside the dialog that asked, where it covers none of it.
  if (parent && gtk_widget_get_realized(GTK_WIDGET(parent))) {
    int px = 0, py = 0, pw = 0, ph = 0;
    gtk_window_get_position(parent, &px, &py);
    gtk_window_get_size(parent, &pw, &ph);
    // Placed 16 pixels to the right of the parent: one at 100 with width 400 puts the help window
    // at 516.
    gtk_window_move(GTK_WINDOW(h.window), px + pw + 16, py);
  }
  return h;
}

}  // namespace

void ShowHelp(const std::string& file, const std::string& title, const std::string& body) {
  if (!EnsureGtk()) return;
  std::string key = file;
  // Slashes and case are evened out so that "HELP\Main.hlp" and "help/main.hlp" share one window.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c == '\\' ? '/' : c)));
  auto& list = HelpWindowList();
  auto it = std::find_if(list.begin(), list.end(), [&](const HelpWindow& h) { return h.key == key; });
  const bool fresh = it == list.end();
  // Copying is enough, as the struct holds just pointers; changes made through the copy show in
  // the window itself.
  HelpWindow h = fresh ? NewHelpWindow(key) : *it;
  if (fresh) list.push_back(h);
  gtk_window_set_title(GTK_WINDOW(h.window), Cp1252ToUtf8(title + " - " + file).c_str());
  // The title is escaped, so characters such as "&" and "<" in it do not break the markup.
  char* markup = g_markup_printf_escaped("<b>%s</b>", Cp1252ToUtf8(title).c_str());
  gtk_label_set_markup(GTK_LABEL(h.heading), markup);
  g_free(markup);
  const std::string text = Cp1252ToUtf8(body);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(h.text)), text.c_str(), -1);
  // Room for the longest line as written (and for up to 30 lines before it scrolls).
  PangoLayout* layout = gtk_widget_create_pango_layout(h.text, text.c_str());
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  g_object_unref(layout);
  int sw = 0, sh = 0;
  if (!ScreenSize(&sw, &sh)) sw = 1024, sh = 768;
  GtkWidget* scroll = gtk_widget_get_parent(h.text);
  // Width is at least 300 and leaves 64 pixels of the screen: text 200 wide asks for 216 and gets
  // 300. On a screen 768 high, text 600 high is held to 480 and scrolls.
  gtk_widget_set_size_request(scroll, std::min(std::max(tw + 16, 300), sw - 64),
                              std::min(std::max(th + 8, 120), std::min(480, sh - 160)));
  if (fresh) {
    gtk_widget_show_all(h.window);
  } else {
    gtk_window_deiconify(GTK_WINDOW(h.window));
    gtk_widget_show(h.window);
    // Raised over other windows, but the keyboard stays with the dialog.
    if (GdkWindow* g = gtk_widget_get_window(h.window)) gdk_window_raise(g);
  }
  // Shown now; the person's further keys wait for the dialog's own loop.
  gdk_display_flush(gdk_display_get_default());
  if (const char* dir = std::getenv("LEDGERLY_DESKTOP_SNAPSHOTS"); dir && *dir) {
    for (int i = 0; i < 50 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
    MaybeSnapshot(h.window, "help");
  }
}

void CloseHelp() {
  if (g_gtk != GtkState::Running) return;
  // Works on a copy because each destruction makes OnHelpGone erase from the list itself.
  std::vector<HelpWindow> v = HelpWindowList();
  for (const HelpWindow& h : v) gtk_widget_destroy(h.window);
}

int HelpWindowCount() {
  if (g_gtk != GtkState::Running) return 0;
  return static_cast<int>(HelpWindowList().size());
}

PrintChoice ChoosePrinter(HWND) {
  PrintChoice c;
  // Cancelled until a usable target is found, so every early way out reports a cancelled choice.
  c.cancel = true;
  if (!EnsureGtk()) return c;
  GtkWidget* dlg = gtk_print_unix_dialog_new("Print", TransientParent());
  gtk_print_unix_dialog_set_manual_capabilities(
      GTK_PRINT_UNIX_DIALOG(dlg), static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF |
                                                                    GTK_PRINT_CAPABILITY_COPIES));
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dlg), settings);
  g_object_unref(settings);
  int r = gtk_dialog_run(GTK_DIALOG(dlg));
  if (r == GTK_RESPONSE_OK) {
    GtkPrinter* p = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dlg));
    GtkPrintSettings* s = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dlg));
    // The dialog's copies, page ranges and paper go with the choice.
    if (s) {
      c.copies = std::max(1, gtk_print_settings_get_n_copies(s));
      if (gtk_print_settings_get_print_pages(s) == GTK_PRINT_PAGES_RANGES) {
        gint n = 0;
        GtkPageRange* r = gtk_print_settings_get_page_ranges(s, &n);
        for (gint i = 0; i < n; ++i) {
          if (!c.pages.empty()) c.pages += ",";
          // GTK counts pages from 0 and the result from 1: a range of 0 to 2 becomes "1-3", and a
          // single page 4 becomes "5".
          c.pages += std::to_string(r[i].start + 1);
          if (r[i].end > r[i].start) c.pages += "-" + std::to_string(r[i].end + 1);
        }
        g_free(r);
      }
    }
    if (GtkPageSetup* ps = gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dlg))) {
      const char* name = gtk_paper_size_get_name(gtk_page_setup_get_paper_size(ps));
      // Only the start of the name is compared, because GTK's paper names go on with the
      // dimensions. Other papers leave the field as it was.
      if (name && std::strncmp(name, "iso_a4", 6) == 0) c.paper = "A4";
      if (name && std::strncmp(name, "na_letter", 9) == 0) c.paper = "Letter";
    }
    // A virtual printer is printing to a file. Its address is turned into a local path, and if
    // that fails the choice stays cancelled.
    if (p && gtk_printer_is_virtual(p)) {
      const char* uri = s ? gtk_print_settings_get(s, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
      char* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
      if (path && *path) {
        c.cancel = false;
        c.target = path;
      }
      g_free(path);
    } else if (p) {
      c.cancel = false;
      c.printer = true;
      c.target = gtk_printer_get_name(p);
    }
    // The settings are a reference handed to the caller and must be released; the printer and page
    // setup still belong to the dialog.
    if (s) g_object_unref(s);
  }
  gtk_widget_destroy(dlg);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return c;
}

GtkWindow* TransientParent() {
  GtkWindow* best = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* i = all; i; i = i->next) {
    GtkWindow* w = GTK_WINDOW(i->data);
    // The active window wins; without one, the first visible top-level window in GTK's list is
    // kept.
    if (gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL &&
        (gtk_window_is_active(w) || !best))
      best = w;
  }
  // Frees the list alone; the windows in it are not referenced by it.
  g_list_free(all);
  return best;
}

bool SaveWidgetPng(GtkWidget* widget, const std::string& path) {
  int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  // A widget that has not been laid out yet reports a size of 1 by 1, which would give an empty
  // picture.
  if (w <= 1 || h <= 1) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  // White goes under the widget so that parts it does not paint do not come out black.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

void MaybeSnapshot(GtkWidget* window, const std::string& name) {
  const char* dir = std::getenv("LEDGERLY_DESKTOP_SNAPSHOTS");
  if (!dir || !*dir) return;
  const std::string path = std::string(dir) + "/" + name + ".png";
  // What the screen shows: the window in its frame, with its title bar, as
  // the window manager drew it (and whatever lies over it).
  GdkWindow* g = gtk_widget_get_window(window);
  if (g && gdk_window_is_viewable(g)) {
    long long until = NowMs() + 150;
    // Keeps handling events for 150 ms, which gives the window manager time to draw the frame
    // before the screen is read.
    while (NowMs() < until) {
      gdk_display_sync(gdk_window_get_display(g));
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      struct timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    GdkRectangle r{};
    gdk_window_get_frame_extents(g, &r);
    GdkWindow* root = gdk_get_default_root_window();
    int rw = gdk_window_get_width(root), rh = gdk_window_get_height(root);
    // The frame is cut to the screen, since pixels beyond it cannot be read: a frame at -10 with
    // width 300 is saved from 0 to 290.
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min(r.x + r.width, rw), y1 = std::min(r.y + r.height, rh);
    if (x1 - x0 > 1 && y1 - y0 > 1)
      if (GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, x0, y0, x1 - x0, y1 - y0)) {
        gboolean ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
        if (ok) return;
      }
  }
  // Reached when the window is not on the screen or the screen could not be read or saved; the
  // widget is then drawn without its frame.
  SaveWidgetPng(window, path);
}

GtkWidget* ControlWidget(HWND hControl) {
  auto it = Widgets().find(hControl);
  // Registered widgets come first, then the children of the mirrored dialogs. The result is null
  // for an unknown handle and also for a child that paints itself.
  if (it != Widgets().end()) return it->second;
  for (auto& [h, p] : Peers()) {
    auto ci = p->children.find(hControl);
    if (ci != p->children.end()) return ci->second;
  }
  return nullptr;
}

GtkWidget* WindowWidget(HWND hwnd) {
  auto it = Peers().find(hwnd);
  if (it != Peers().end()) return it->second->window;
  // A handle without a peer may still belong to a window registered through RegisterWidget.
  auto w = Widgets().find(hwnd);
  return w != Widgets().end() ? w->second : nullptr;
}

// Stores the bare pointer without taking a reference, so the handle has to be unregistered by the
// time its widget is destroyed.
void RegisterWidget(HWND handle, GtkWidget* widget) { Widgets()[handle] = widget; }
void UnregisterWidget(HWND handle) { Widgets().erase(handle); }

}  // namespace platform::desktop
