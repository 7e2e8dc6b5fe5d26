// Desktop dialogs: control widgets placed by dialog units, and the modal
// dialog loop that turns the person's clicks, typing and keys into the
// dialog manager's actions (dialog_internal.h).
//
// The dialog manager's control records stay the truth: a widget event becomes
// an action (ApplyAction, which calls the procedure), and after every action
// the widgets are brought up to date from the records. So the procedure sees
// the same messages, and the transcript gets the same record, as in the
// terminal. Keys taken by the dialog itself: Tab (Shift+Tab backwards) moves
// the focus among the tab stops, Return presses the default push button,
// Escape is Cancel, F1 and any key while no control has the focus go to the
// procedure first as WM_GETDLGCODE, and the accelerator letter of a button
// ("&OK") presses it (with Alt, or alone outside an edit field).
#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "ansi.h"
#include "desktop.h"
#include "desktop_internal.h"
#include "dialog_internal.h"
#include "ui.h"

namespace platform::desktop {
namespace {

constexpr char kCss[] =
    ".ledgerly-dialog, .ledgerly-dialog * { font-family: \"Liberation Sans\"; font-weight: bold; "
    "font-size: 11px; }\n"
    ".ledgerly-dialog button { padding: 0 4px; min-height: 0; min-width: 0; }\n"
    ".ledgerly-dialog entry { padding: 0 3px; min-height: 0; min-width: 0; }\n"
    ".ledgerly-dialog entry:disabled { color: #505050; }\n"
    ".ledgerly-dialog checkbutton, .ledgerly-dialog radiobutton { padding: 0; min-height: 0; }\n"
    ".ledgerly-dialog check, .ledgerly-dialog radio { min-height: 11px; min-width: 11px; margin: 0 4px 0 0; }\n"
    ".ledgerly-dialog frame > label { padding: 0 2px; }\n";

void EnsureCss() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

std::string Utf8(const std::string& cp1252) { return Cp1252ToUtf8(cp1252); }

std::string StripAmpersands(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') r += '&', ++i;
      continue;
    }
    r += s[i];
  }
  return r;
}

}  // namespace

std::string MnemonicLabel(const std::string& cp1252) {
  std::string r;
  for (std::size_t i = 0; i < cp1252.size(); ++i) {
    char c = cp1252[i];
    if (c == '&') {
      if (i + 1 < cp1252.size() && cp1252[i + 1] == '&') r += '&', ++i;
      else r += '_';
      continue;
    }
    if (c == '_') r += "__";
    else r += c;
  }
  return Utf8(r);
}

char AcceleratorOf(const std::string& s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '&') continue;
    if (s[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
  }
  return 0;
}

namespace {
void OnFixedRealize(GtkWidget* w, gpointer) {
  GdkWindow* g = gtk_widget_get_window(w);
  gdk_window_set_functions(g, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(g, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
}
}  // namespace

// Openbox keeps a title-bar button in its place, drawn as disabled (which
// most themes draw as enabled), while any button between it and the title is
// shown: with the usual layout (icon, title, iconify, maximize, close) a
// dialog that may be iconified shows an inert maximize button, whatever its
// hints say. Openbox takes both buttons away only from toolbars and menus.
namespace {
bool WindowManagerKeepsDisabledButtons() {
  GdkDisplay* d = gdk_display_get_default();
  if (d == nullptr || !GDK_IS_X11_DISPLAY(d)) return false;
  const char* name = gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(d));
  return name != nullptr && g_ascii_strcasecmp(name, "Openbox") == 0;
}
}  // namespace

void FixedFrame(GtkWidget* window) {
  // Under openbox a fixed-size dialog is typed a toolbar, the one kind it
  // frames with neither iconify nor maximize button (as the dialogs' own
  // frames have neither); other window managers take the hints below.
  if (WindowManagerKeepsDisabledButtons())
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_TOOLBAR);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  if (gtk_widget_get_realized(window)) OnFixedRealize(window, nullptr);
  else g_signal_connect(window, "realize", G_CALLBACK(OnFixedRealize), nullptr);
}

int TitleWidth(GtkWidget* window, const std::string& utf8Caption) {
  PangoLayout* layout = gtk_widget_create_pango_layout(window, utf8Caption.c_str());
  PangoFontDescription* font = pango_font_description_from_string("Sans Bold 10");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return w + 120;  // icon, close, minimize and maximize buttons, and the frame's edges
}

GtkWidget* NewDialogWindow(const std::string& caption, int cx, int cy, GtkWidget** ppFixed) {
  EnsureCss();
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), Utf8(caption).c_str());
  gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_DIALOG);
  FixedFrame(w);
  gtk_style_context_add_class(gtk_widget_get_style_context(w), "ledgerly-dialog");
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, cx, cy);
  gtk_container_add(GTK_CONTAINER(w), fixed);
  if (GtkWindow* parent = TransientParent()) {
    gtk_window_set_transient_for(GTK_WINDOW(w), parent);
    gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  }
  *ppFixed = fixed;
  return w;
}

namespace {
// The dialogs' face as Pango names it (the style sheet above sets the same).
constexpr char kDialogFont[] = "Liberation Sans Bold 11px";

// Width and height in pixels of text in the dialogs' face, one line unless
// iWrapWidth > 0, with the given family (null: the dialogs').
void MeasureLabelText(GtkWidget* w, const std::string& utf8, int iWrapWidth, const char* family, int* pcx,
                      int* pcy) {
  PangoLayout* layout = gtk_widget_create_pango_layout(w, utf8.c_str());
  PangoFontDescription* font = pango_font_description_from_string(kDialogFont);
  if (family) pango_font_description_set_family(font, family);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  if (iWrapWidth > 0) {
    pango_layout_set_width(layout, iWrapWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  pango_layout_get_pixel_size(layout, pcx, pcy);
  g_object_unref(layout);
}
}  // namespace

// A label whose text does not fit its box in the dialogs' face (a template
// sized for another system's font) is set in the narrow cut of the face when
// that fits, so the whole text shows inside the box instead of wrapping onto
// a line the box has no room for (where the next control may sit).
void FitStaticText(GtkWidget* w, const std::string& cp1252Text, int cx, int cy) {
  gtk_label_set_attributes(GTK_LABEL(w), nullptr);
  const std::string text = Utf8(StripAmpersands(cp1252Text));
  if (text.empty() || cx <= 0 || cy <= 0) return;
  int width = 0, height = 0;
  MeasureLabelText(w, text, cx, nullptr, &width, &height);
  if (width <= cx && height <= cy) return;  // fits, wrapped where the box has lines for it
  static const char kNarrow[] = "Liberation Sans Narrow";
  MeasureLabelText(w, text, cx, kNarrow, &width, &height);
  // Not even the narrow cut fits: the text keeps the dialogs' face and wraps
  // below its box, as the templates' two-line captions in one-line boxes
  // were drawn to do.
  if (width > cx || height > cy) return;
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_family_new(kNarrow));
  gtk_label_set_attributes(GTK_LABEL(w), attrs);
  pango_attr_list_unref(attrs);
}

GtkWidget* AddControl(GtkWidget* fixed, const ControlSpec& s, GSList** ppRadioGroup, bool bPreviousWasRadio) {
  GtkWidget* w = nullptr;
  const DWORD align = s.dwStyle & 0x3;  // SS_/ES_ LEFT, CENTER, RIGHT
  switch (s.kind) {
    case ControlKind::Static: {
      w = gtk_label_new(nullptr);
      gtk_label_set_text_with_mnemonic(GTK_LABEL(w), MnemonicLabel(s.text).c_str());
      gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
      gtk_label_set_xalign(GTK_LABEL(w), align == SS_CENTER ? 0.5f : align == SS_RIGHT ? 1.0f : 0.0f);
      gtk_label_set_yalign(GTK_LABEL(w), 0.0f);
      gtk_label_set_justify(GTK_LABEL(w), align == SS_CENTER  ? GTK_JUSTIFY_CENTER
                                          : align == SS_RIGHT ? GTK_JUSTIFY_RIGHT
                                                              : GTK_JUSTIFY_LEFT);
      break;
    }
    case ControlKind::Edit: {
      w = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
      gtk_entry_set_text(GTK_ENTRY(w), Utf8(s.text).c_str());
      gtk_entry_set_alignment(GTK_ENTRY(w), align == ES_CENTER ? 0.5f : align == ES_RIGHT ? 1.0f : 0.0f);
      gtk_entry_set_has_frame(GTK_ENTRY(w), (s.dwStyle & WS_BORDER) ? TRUE : FALSE);
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      w = gtk_button_new_with_mnemonic(MnemonicLabel(s.text).c_str());
      if (s.kind == ControlKind::DefPushButton) {
        gtk_widget_set_can_default(w, TRUE);
        gtk_style_context_add_class(gtk_widget_get_style_context(w), "default");
      }
      break;
    case ControlKind::GroupBox:
      w = gtk_frame_new(Utf8(StripAmpersands(s.text)).c_str());
      gtk_frame_set_shadow_type(GTK_FRAME(w), GTK_SHADOW_ETCHED_IN);
      break;
    case ControlKind::RadioButton: {
      if ((s.dwStyle & WS_GROUP) || !bPreviousWasRadio || *ppRadioGroup == nullptr) {
        // A hidden member stands for "none checked", which GTK groups lack.
        GtkWidget* none = gtk_radio_button_new(nullptr);
        gtk_widget_set_no_show_all(none, TRUE);
        gtk_fixed_put(GTK_FIXED(fixed), none, 0, 0);
        *ppRadioGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(none));
      }
      w = gtk_radio_button_new_with_mnemonic(*ppRadioGroup, MnemonicLabel(s.text).c_str());
      *ppRadioGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(w));
      break;
    }
    case ControlKind::CheckBox:
      w = gtk_check_button_new_with_mnemonic(MnemonicLabel(s.text).c_str());
      break;
    case ControlKind::Custom:
      w = gtk_drawing_area_new();
      break;
  }
  gtk_widget_set_size_request(w, std::max(s.cx, 1), std::max(s.cy, 1));
  gtk_fixed_put(GTK_FIXED(fixed), w, s.x, s.y);
  if (s.kind == ControlKind::Static) FitStaticText(w, s.text, s.cx, s.cy);
  if (!(s.dwStyle & WS_VISIBLE)) gtk_widget_set_no_show_all(w, TRUE);
  if (s.dwStyle & WS_DISABLED) gtk_widget_set_sensitive(w, FALSE);
  return w;
}

void SetControlState(GtkWidget* w, ControlKind kind, const std::string& text, bool bChecked, bool bEnabled,
                     bool bVisible) {
  switch (kind) {
    case ControlKind::Static: {
      std::string want = MnemonicLabel(text);
      if (want != gtk_label_get_label(GTK_LABEL(w))) {
        gtk_label_set_text_with_mnemonic(GTK_LABEL(w), want.c_str());
        int cx = 0, cy = 0;
        gtk_widget_get_size_request(w, &cx, &cy);
        FitStaticText(w, text, cx, cy);
      }
      break;
    }
    case ControlKind::Edit: {
      std::string want = Utf8(text);
      if (want != gtk_entry_get_text(GTK_ENTRY(w))) gtk_entry_set_text(GTK_ENTRY(w), want.c_str());
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      std::string want = MnemonicLabel(text);
      const char* now = gtk_button_get_label(GTK_BUTTON(w));
      if (!now || want != now) gtk_button_set_label(GTK_BUTTON(w), want.c_str());
      break;
    }
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) != (bChecked ? TRUE : FALSE)) {
        if (bChecked || kind == ControlKind::CheckBox) {
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), bChecked);
        } else {
          // Unchecking a radio button checks the group's hidden member.
          GSList* g = gtk_radio_button_get_group(GTK_RADIO_BUTTON(w));
          for (GSList* i = g; i; i = i->next)
            if (gtk_widget_get_no_show_all(GTK_WIDGET(i->data)) && !gtk_widget_get_visible(GTK_WIDGET(i->data)))
              gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(i->data), TRUE);
        }
      }
      break;
    case ControlKind::GroupBox: {
      std::string want = Utf8(StripAmpersands(text));
      const char* now = gtk_frame_get_label(GTK_FRAME(w));
      if (!now || want != now) gtk_frame_set_label(GTK_FRAME(w), want.c_str());
      break;
    }
    case ControlKind::Custom:
      break;
  }
  if (gtk_widget_get_sensitive(w) != (bEnabled ? TRUE : FALSE)) gtk_widget_set_sensitive(w, bEnabled);
  if (bVisible && !gtk_widget_get_visible(w)) {
    gtk_widget_set_no_show_all(w, FALSE);
    gtk_widget_show(w);
  } else if (!bVisible && gtk_widget_get_visible(w)) {
    gtk_widget_hide(w);
  }
}

namespace {

// A modal dialog on the screen.
struct ModalPeer {
  dlg::Dialog* d = nullptr;
  GtkWidget* window = nullptr;
  std::vector<std::pair<dlg::Control*, GtkWidget*>> widgets;
  dlg::Control* shownFocus = nullptr;
  bool syncing = false;
};

GtkWidget* WidgetFor(ModalPeer& p, const dlg::Control* c) {
  for (auto& [ctl, w] : p.widgets)
    if (ctl == c) return w;
  return nullptr;
}

dlg::Control* ControlFor(ModalPeer& p, GtkWidget* w) {
  for (auto& [ctl, widget] : p.widgets)
    if (widget == w || (w && gtk_widget_is_ancestor(w, widget))) return ctl;
  return nullptr;
}

void Sync(ModalPeer& p) {
  if (p.d->bEnded) return;
  p.syncing = true;
  gtk_window_set_title(GTK_WINDOW(p.window), Utf8(p.d->caption).c_str());
  for (auto& [c, w] : p.widgets) SetControlState(w, c->kind, c->text, c->bChecked, c->Enabled(), c->Visible());
  if (p.d->pFocus != p.shownFocus) {
    p.shownFocus = p.d->pFocus;
    GtkWidget* w = p.shownFocus ? WidgetFor(p, p.shownFocus) : nullptr;
    if (w && gtk_widget_get_can_focus(w)) gtk_widget_grab_focus(w);
    else gtk_window_set_focus(GTK_WINDOW(p.window), nullptr);
  }
  p.syncing = false;
}

void Apply(ModalPeer& p, const dlg::Action& a) {
  if (p.d->bEnded) return;
  std::string err = dlg::ApplyAction(*p.d, a);
  if (!err.empty()) gtk_widget_error_bell(p.window);
  Sync(p);
}

// The dialog manager's focus follows GTK's before a key is handled.
void TakeFocusFromGtk(ModalPeer& p) {
  GtkWidget* f = gtk_window_get_focus(GTK_WINDOW(p.window));
  dlg::Control* c = f ? ControlFor(p, f) : nullptr;
  p.d->pFocus = (c && c->Focusable()) ? c : nullptr;
  p.shownFocus = p.d->pFocus;
}

dlg::Control* PreviousTabStop(dlg::Dialog& d) {
  auto& v = d.controls;
  if (v.empty()) return nullptr;
  std::size_t start = 0;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i].get() == d.pFocus) start = i;
  for (std::size_t n = 1; n <= v.size(); ++n) {
    dlg::Control* c = v[(start + v.size() - n) % v.size()].get();
    if (c->Focusable() && (c->dwStyle & WS_TABSTOP)) return c;
  }
  return nullptr;
}

dlg::Action KeyAction(const std::string& name) {
  dlg::Action a;
  a.kind = dlg::Action::Kind::Key;
  a.value = name;
  return a;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto& p = *static_cast<ModalPeer*>(data);
  if (p.d->bEnded) return TRUE;
  guint kv = e->keyval;
  const bool alt = (e->state & GDK_MOD1_MASK) != 0;
  const bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
  TakeFocusFromGtk(p);
  switch (kv) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      Apply(p, KeyAction("Tab"));
      return TRUE;
    case GDK_KEY_ISO_Left_Tab:
      if (!p.d->pFocus) dlg::ApplyAction(*p.d, KeyAction("Tab"));  // WM_GETDLGCODE first, as for Tab
      if (!p.d->bEnded) p.d->pFocus = PreviousTabStop(*p.d);
      Sync(p);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      Apply(p, KeyAction("Return"));
      return TRUE;
    case GDK_KEY_Escape:
      Apply(p, KeyAction("Escape"));
      return TRUE;
    case GDK_KEY_F1:
      Apply(p, KeyAction("F1"));
      return TRUE;
    default:
      break;
  }
  if (ctrl) return FALSE;
  guint32 uc = gdk_keyval_to_unicode(kv);
  bool inEdit = p.d->pFocus && p.d->pFocus->kind == ControlKind::Edit;
  if (uc > 0 && uc < 0x80 && std::isalnum(static_cast<int>(uc)) && (alt || !inEdit)) {
    char want = static_cast<char>(std::tolower(static_cast<int>(uc)));
    for (auto& c : p.d->controls)
      if (c->IsButton() && c->Visible() && c->Enabled() && AcceleratorOf(c->text) == want) {
        dlg::Action a;
        a.kind = dlg::Action::Kind::Click;
        a.iId = c->iId;
        Apply(p, a);
        return TRUE;
      }
  }
  if (!p.d->pFocus && uc >= 0x20 && uc < 0x7f) {
    // No control has the focus: the procedure hears of the key first.
    Apply(p, KeyAction(std::string(1, static_cast<char>(uc))));
    return TRUE;
  }
  return FALSE;  // typing into an edit field, Space on a button: GTK's own
}

struct Binding {
  ModalPeer* p;
  dlg::Control* c;
};

void OnClicked(GtkButton*, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  if (b->p->syncing) return;
  dlg::Action a;
  a.kind = dlg::Action::Kind::Click;
  a.iId = b->c->iId;
  Apply(*b->p, a);
}

void OnToggled(GtkToggleButton* t, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  if (b->p->syncing) return;
  if (b->c->kind == ControlKind::RadioButton && !gtk_toggle_button_get_active(t)) return;
  dlg::Action a;
  a.kind = dlg::Action::Kind::Click;
  a.iId = b->c->iId;
  Apply(*b->p, a);
}

void OnChanged(GtkEditable* e, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  if (b->p->syncing) return;
  dlg::Action a;
  a.kind = dlg::Action::Kind::Text;
  a.iId = b->c->iId;
  a.value = gtk_entry_get_text(GTK_ENTRY(e));
  Apply(*b->p, a);
}

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  if (!b->p->syncing && b->c->Focusable()) {
    b->p->d->pFocus = b->c;
    b->p->shownFocus = b->c;
  }
  return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& p = *static_cast<ModalPeer*>(data);
  dlg::Action a;
  a.kind = dlg::Action::Kind::Close;
  Apply(p, a);
  return TRUE;  // the dialog goes when the procedure ends it
}

}  // namespace

void RunModalDialog(dlg::Dialog& d) {
  ModalPeer p;
  p.d = &d;
  GtkWidget* fixed = nullptr;
  p.window = NewDialogWindow(d.caption, DialogUnitsX(d.cx), DialogUnitsY(d.cy), &fixed);
  gtk_window_set_modal(GTK_WINDOW(p.window), TRUE);
  RegisterWidget(dlg::Handle(&d), p.window);
  std::vector<std::unique_ptr<Binding>> bindings;
  GSList* group = nullptr;
  bool previousRadio = false;
  // Group boxes first, so that the controls they frame lie above them.
  std::vector<dlg::Control*> order;
  for (auto& c : d.controls)
    if (c->kind == ControlKind::GroupBox) order.push_back(c.get());
  for (auto& c : d.controls)
    if (c->kind != ControlKind::GroupBox) order.push_back(c.get());
  std::map<dlg::Control*, GtkWidget*> made;
  for (dlg::Control* c : order) {
    ControlSpec s;
    s.kind = c->kind;
    s.iId = c->iId;
    s.text = c->text;
    s.x = DialogUnitsX(c->x), s.y = DialogUnitsY(c->y);
    s.cx = DialogUnitsX(c->cx), s.cy = DialogUnitsY(c->cy);
    s.dwStyle = c->dwStyle;
    // Radio groups follow template order, not drawing order.
    if (c->kind == ControlKind::RadioButton) {
      std::size_t at = 0;
      while (d.controls[at].get() != c) ++at;
      previousRadio = at > 0 && d.controls[at - 1]->kind == ControlKind::RadioButton;
    }
    made[c] = AddControl(fixed, s, &group, previousRadio);
  }
  for (auto& c : d.controls) {
    GtkWidget* w = made[c.get()];
    p.widgets.emplace_back(c.get(), w);
    RegisterWidget(dlg::Handle(c.get()), w);
    if (!c->Focusable()) gtk_widget_set_can_focus(w, FALSE);
    bindings.push_back(std::make_unique<Binding>(Binding{&p, c.get()}));
    Binding* b = bindings.back().get();
    switch (c->kind) {
      case ControlKind::PushButton:
      case ControlKind::DefPushButton:
        g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), b);
        break;
      case ControlKind::RadioButton:
      case ControlKind::CheckBox:
        g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), b);
        break;
      case ControlKind::Edit:
        g_signal_connect(w, "changed", G_CALLBACK(OnChanged), b);
        break;
      default:
        break;
    }
    g_signal_connect(w, "focus-in-event", G_CALLBACK(OnFocusIn), b);
  }
  g_signal_connect(p.window, "key-press-event", G_CALLBACK(OnKey), &p);
  g_signal_connect(p.window, "delete-event", G_CALLBACK(OnDelete), &p);
  p.shownFocus = reinterpret_cast<dlg::Control*>(-1);  // force the first focus
  Sync(p);
  gtk_widget_show_all(p.window);
  Sync(p);
  for (int i = 0; i < 50 && gtk_events_pending(); ++i) RunOneIteration(false);
  MaybeSnapshot(p.window, d.name);

  while (!d.bEnded) {
    if (ui::ScriptActive()) {
      Pump();
      dlg::ScriptedAction(d, false);
      Sync(p);
    } else {
      Pump();
      RunOneIteration(true);
    }
  }
  for (auto& c : d.controls) UnregisterWidget(dlg::Handle(c.get()));
  UnregisterWidget(dlg::Handle(&d));
  gtk_widget_destroy(p.window);
  while (gtk_events_pending()) RunOneIteration(false);
}

}  // namespace platform::desktop
