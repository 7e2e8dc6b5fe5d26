// The dialog manager: template registry, modal dialogs, control functions,
// scripted and terminal actions, and the dialog transcript record.
//
// The desktop backend (desktop.h) lays dialogs out from the same templates
// and feeds the same actions (ApplyAction) from its widgets.
#include "dialog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "ansi.h"
#include "desktop.h"
#include "dialog_internal.h"
#include "msgbox.h"
#include "resources.h"
#include "ui.h"
#include "msgloop.h"
#include "window.h"

namespace platform {
namespace {

// A registered template with storage of its own.
struct StoredTemplate {
  std::string name, caption, font;
  // The pointers in items and tmpl refer to the strings and vectors kept here, so this storage has
  // to stay in place for as long as the template is in use.
  std::vector<std::string> texts, classes;
  std::vector<DialogItemTemplate> items;
  DialogTemplate tmpl{};
};

std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The two live sets hold the addresses that currently count as valid handles, and a handle is
// looked up there before it is cast. The stack gives nested modal dialogs their order, so that
// focus calls can find the innermost one.
struct Registry {
  std::map<HINSTANCE, std::map<std::string, std::unique_ptr<StoredTemplate>>> templates;
  std::set<const void*> liveDialogs;
  std::set<const void*> liveControls;
  std::vector<dlg::Dialog*> stack;  // modal dialogs, innermost last
};

Registry& Reg() {
  // Built on first use, so a template can be registered from a static initializer in another
  // source file without depending on initialization order.
  static Registry r;
  return r;
}

// Registration and lookup both pass through here, so a template registered under a null instance
// is found under the program's own instance and the other way round.
HINSTANCE Resolve(HINSTANCE hInst) { return hInst ? hInst : GetProgramInstance(); }

// A modal dialog's handle is the address of its object. A handle that outlived its dialog is no
// longer in the set and yields null instead of a dangling pointer.
dlg::Dialog* DialogOf(HWND h) {
  if (h && Reg().liveDialogs.count(h)) return reinterpret_cast<dlg::Dialog*>(h);
  return nullptr;
}
dlg::Control* ControlOf(HWND h) {
  if (h && Reg().liveControls.count(h)) return reinterpret_cast<dlg::Control*>(h);
  return nullptr;
}
// When several controls share an id, as static texts often do, the first one in template order is
// returned.
dlg::Control* Item(HWND hDlg, int id) {
  dlg::Dialog* d = DialogOf(hDlg);
  if (!d) return nullptr;
  for (auto& c : d->controls)
    if (c->iId == id) return c.get();
  return nullptr;
}

LRESULT Send(dlg::Dialog& d, UINT msg, WPARAM w, LPARAM l) {
  return d.proc ? d.proc(dlg::Handle(&d), msg, w, l) : 0;
}

// The id goes in the low word and the notification code in the high word. An id of -1 therefore
// reaches the procedure as 0xFFFF.
void Command(dlg::Dialog& d, int id, WORD code, dlg::Control* from) {
  Send(d, WM_COMMAND, MAKELONG(static_cast<WORD>(id), code),
       from ? reinterpret_cast<LPARAM>(dlg::Handle(from)) : 0);
}

// Sends no EN_CHANGE; callers acting for the person send it themselves. An iLimit of 0 means no
// limit, and the limit counts bytes, which are characters in Windows-1252.
void SetText(dlg::Control& c, const std::string& text) {
  c.text = text;
  if (c.kind == ControlKind::Edit && c.iLimit > 0 && c.text.size() > static_cast<std::size_t>(c.iLimit))
    c.text.resize(static_cast<std::size_t>(c.iLimit));
}

// The radio buttons of c's group: from the nearest control at or before c
// with WS_GROUP up to the next control with WS_GROUP.
void CheckInGroup(dlg::Dialog& d, dlg::Control* c) {
  // c must belong to d, because the search below has no other end. Example: radio buttons at 2
  // (with WS_GROUP), 3 and 4, and a push button with WS_GROUP at 5. For c at 3, first becomes 2,
  // button 3 is checked, 2 and 4 are cleared, and the loop stops at 5.
  auto& v = d.controls;
  std::size_t at = 0;
  while (v[at].get() != c) ++at;
  std::size_t first = at;
  while (first > 0 && !(v[first]->dwStyle & WS_GROUP)) --first;
  for (std::size_t i = first; i < v.size(); ++i) {
    // The starting control normally carries WS_GROUP itself, so the test applies just to those
    // after it.
    if (i > first && (v[i]->dwStyle & WS_GROUP)) break;
    if (v[i]->kind == ControlKind::RadioButton) v[i]->bChecked = (v[i].get() == c);
  }
}

// Searches from the control after the focus and wraps round, reaching the focused control last.
// With four controls and the focus at index 2 the order is 3, 0, 1, 2. Without a focus it starts
// at 0, and it returns null when nothing can take the focus.
dlg::Control* NextTabStop(dlg::Dialog& d) {
  auto& v = d.controls;
  if (v.empty()) return nullptr;
  std::size_t start = 0;
  if (d.pFocus)
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i].get() == d.pFocus) start = i + 1;
  for (std::size_t n = 0; n < v.size(); ++n) {
    dlg::Control* c = v[(start + n) % v.size()].get();
    if (c->Focusable() && (c->dwStyle & WS_TABSTOP)) return c;
  }
  return nullptr;
}

struct KeyName {
  const char* name;
  WPARAM vk;
};
constexpr KeyName kKeys[] = {{"return", VK_RETURN}, {"enter", VK_RETURN}, {"escape", VK_ESCAPE},
                             {"esc", VK_ESCAPE},    {"tab", VK_TAB},      {"backspace", VK_BACK},
                             {"f1", VK_F1},         {"space", VK_SPACE}};

// The virtual key of a key name, or 0 for an unknown name. One character
// stands for itself (letters as capitals).
WPARAM VirtualKey(const std::string& name, char* pChar) {
  *pChar = 0;
  if (name.size() == 1) {
    *pChar = name[0];
    // "a" gives the key code 'A' but leaves the character 'a' in *pChar, so an edit field receives
    // the letter as it was typed.
    return static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  std::string l = Lower(name);
  for (const KeyName& k : kKeys)
    if (l == k.name) {
      // Space is the one named key that also types a character, which lets it serve both edit
      // fields and buttons.
      if (k.vk == VK_SPACE) *pChar = ' ';
      return k.vk;
    }
  return 0;
}

// Returns an empty string when the key was accepted, even if it had no effect, and an error text
// for an unknown key. An empty name stands for F1.
std::string PressKey(dlg::Dialog& d, const std::string& keyName) {
  char ch = 0;
  WPARAM vk = VirtualKey(keyName.empty() ? std::string("F1") : keyName, &ch);
  if (vk == 0) return "unknown key \"" + keyName + "\" (Return, Escape, Tab, Backspace, F1, Space or one character)";
  // With no control focused, the dialog procedure itself gets the key code in wParam. It may end
  // the dialog in reply, hence the check that follows.
  if (!d.pFocus) Send(d, WM_GETDLGCODE, vk, 0);
  if (d.bEnded) return {};
  dlg::Control* f = d.pFocus;
  if (vk == VK_RETURN) {
    dlg::Control* def = nullptr;
    // A focused push button takes Return ahead of the default button. Radio buttons and check
    // boxes do not, so Return on them falls through to the first enabled default button, and
    // failing that to a plain IDOK.
    if (f && f->IsButton() && f->kind != ControlKind::RadioButton && f->kind != ControlKind::CheckBox) def = f;
    for (auto& c : d.controls)
      if (!def && c->kind == ControlKind::DefPushButton && c->Enabled()) def = c.get();
    if (def) Command(d, def->iId, BN_CLICKED, def);
    else Command(d, IDOK, BN_CLICKED, nullptr);
  } else if (vk == VK_ESCAPE) {
    // IDCANCEL is sent even if the dialog has no such button; lParam is then 0.
    Command(d, IDCANCEL, BN_CLICKED, Item(dlg::Handle(&d), IDCANCEL));
  } else if (vk == VK_TAB) {
    d.pFocus = NextTabStop(d);
  } else if (f && f->kind == ControlKind::Edit) {
    if (vk == VK_BACK) {
      if (!f->text.empty()) f->text.pop_back();
      Command(d, f->iId, EN_CHANGE, f);
    } else if (ch) {
      // Going through SetText applies the field's length limit, so a character typed into a full
      // field is cut off again. EN_CHANGE is sent all the same.
      SetText(*f, f->text + Utf8ToCp1252(std::string(1, ch)));
      Command(d, f->iId, EN_CHANGE, f);
    }
  } else if (f && vk == VK_SPACE && f->IsButton()) {
    // The check marks change before BN_CLICKED goes out, so a handler that asks for the button's
    // state sees the new one.
    if (f->kind == ControlKind::RadioButton) CheckInGroup(d, f);
    if (f->kind == ControlKind::CheckBox) f->bChecked = !f->bChecked;
    Command(d, f->iId, BN_CLICKED, f);
  }
  return {};
}

void WriteTranscript(const dlg::Dialog& d) {
  if (!ui::TranscriptActive()) return;
  std::vector<std::pair<std::string, std::string>> members;
  std::map<int, int> seen;
  for (const auto& c : d.controls) {
    if (c->kind != ControlKind::Edit && c->kind != ControlKind::Static) continue;
    // Repeated ids get numbered keys to keep the members distinct: three controls with id -1
    // become "-1", "-1#2" and "-1#3".
    int n = ++seen[c->iId];
    std::string key = std::to_string(c->iId);
    if (n > 1) key += "#" + std::to_string(n);
    members.emplace_back(key, c->text);
  }
  ui::TranscriptRecord("dialog")
      .Add("name", d.name)
      .Add("caption", d.caption)
      .AddObject("controls", members)
      .Add("result", d.iResult)
      .Write();
}

}  // namespace

namespace dlg {

std::string Describe(const Dialog& d) { return "dialog " + d.name + " (\"" + d.caption + "\")"; }

// One entry per control, in template order. The \x01 suffix makes a changed check mark show up as
// a difference even when the text stayed the same.
std::vector<std::string> Snapshot(const Dialog& d) {
  std::vector<std::string> v;
  for (const auto& c : d.controls) v.push_back(c->text + (c->bChecked ? "\x01" : ""));
  return v;
}

// Fills a and returns an empty string, or returns an error text, in which case a may be partly
// filled and must not be applied.
std::string ParseAction(const std::vector<std::string>& words, const std::string& restAfterId, Action& a) {
  if (words.empty()) return "no action given";
  std::string verb = Lower(words[0]);
  auto parseId = [&](int& id) -> bool {
    if (words.size() < 2) return false;
    const std::string& w = words[1];
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    long v = std::strtol(w.c_str(), &end, 10);
    // *end catches trailing characters such as "12x", and the empty check is needed because strtol
    // reads "" as 0 without complaint. The int range matters where long is wider than int.
    if (w.empty() || *end || errno || v < INT_MIN || v > INT_MAX) return false;
    id = static_cast<int>(v);
    return true;
  };
  if (verb == "text") {
    a.kind = Action::Kind::Text;
    if (!parseId(a.iId)) return "\"text\" needs a control id and a value";
    // The value comes from the rest of the line and not from words, which have already been split.
    // It may be empty, which clears the field.
    a.value = restAfterId;
    return {};
  }
  if (verb == "click") {
    a.kind = Action::Kind::Click;
    if (!parseId(a.iId) || words.size() > 2) return "\"click\" needs one control id";
    return {};
  }
  if (verb == "close") {
    a.kind = Action::Kind::Close;
    if (words.size() > 1) return "\"close\" takes nothing after it";
    return {};
  }
  if (verb == "key") {
    a.kind = Action::Kind::Key;
    if (words.size() > 2) return "\"key\" takes one key name";
    a.value = words.size() == 2 ? words[1] : std::string("F1");
    return {};
  }
  return "unknown action \"" + words[0] + "\" (text ID VALUE, click ID, close or key K)";
}

}  // namespace dlg

// Applies one action of the person to the dialog; returns an error text.
std::string dlg::ApplyAction(dlg::Dialog& d, const dlg::Action& a) {
  using K = dlg::Action::Kind;
  if (a.kind == K::Close) {
    // A result of 0 from WM_CLOSE means the procedure did not deal with it, so closing turns into
    // Cancel. The bEnded test avoids a second command when the procedure ended the dialog but
    // still returned 0.
    if (!Send(d, WM_CLOSE, 0, 0) && !d.bEnded)
      Command(d, IDCANCEL, BN_CLICKED, Item(dlg::Handle(&d), IDCANCEL));
    return {};
  }
  if (a.kind == K::Key) return PressKey(d, a.value);
  dlg::Control* c = Item(dlg::Handle(&d), a.iId);
  std::string where = "control " + std::to_string(a.iId) + " of " + dlg::Describe(d);
  // The checks from here on come before any change, so a refused action leaves the dialog as it
  // was. A hidden control is reported as missing because the person could not see it.
  if (!c || !c->Visible()) return "there is no " + where;
  if (a.kind == K::Text) {
    if (c->kind != ControlKind::Edit) return where + " is not an edit field";
    if (!c->Enabled()) return where + " is disabled and takes no text";
    d.pFocus = c;
    SetText(*c, Utf8ToCp1252(a.value));
    Command(d, c->iId, EN_CHANGE, c);
    return {};
  }
  if (!c->IsButton()) return where + " is not a button";
  if (!c->Enabled()) return where + " is disabled";
  // Focus and check marks are updated before the command is sent, because the procedure may query
  // them, move the focus or end the dialog.
  d.pFocus = c;
  if (c->kind == ControlKind::RadioButton) CheckInGroup(d, c);
  if (c->kind == ControlKind::CheckBox) c->bChecked = !c->bChecked;
  Command(d, c->iId, BN_CLICKED, c);
  return {};
}

namespace dlg {

void ScriptedAction(dlg::Dialog& d, bool bEcho) {
  std::string what = dlg::Describe(d);
  // A copy of the line is held here, so w and the echoed text stay usable after ConsumeScript.
  std::optional<ui::ScriptLine> line = ui::PeekScript();
  // The code below dereferences line, so it relies on ScriptFailure not returning.
  if (!line) ui::ScriptFailure(what, "the script has no line left for it");
  const auto& w = line->words;
  std::string at = "script line " + std::to_string(line->iLineNumber) + " \"" + line->text + "\"";
  if (w.size() < 3 || Lower(w[0]) != "dialog" || Lower(w[1]) != Lower(d.name))
    ui::ScriptFailure(what, at + " is not meant for this dialog");
  dlg::Action a;
  std::vector<std::string> actionWords(w.begin() + 2, w.end());
  // Four words come before a text value: dialog, NAME, text and ID. For the other verbs the rest
  // is passed along but ignored.
  std::string err = dlg::ParseAction(actionWords, line->Rest(4), a);
  if (!err.empty()) ui::ScriptFailure(what, at + ": " + err);
  // The line must be consumed before the action is applied: the action can open a nested dialog,
  // whose own loop then has to find the next script line at the front.
  ui::ConsumeScript();
  if (bEcho) dlg::TerminalEcho(line->text);
  err = ApplyAction(d, a);
  if (!err.empty()) ui::ScriptFailure(what, at + ": " + err);
}

}  // namespace dlg

// Makes a deep copy, so the caller's strings and item array need not outlive the call. Registering
// the same name again, in whatever case, replaces and frees the earlier template, which
// invalidates pointers that FindDialogTemplate returned for it.
void RegisterDialogTemplate(HINSTANCE hInst, const DialogTemplate& t) {
  auto s = std::make_unique<StoredTemplate>();
  s->name = t.lpszName ? t.lpszName : "";
  s->caption = t.lpszCaption ? t.lpszCaption : "";
  s->font = t.lpszFont ? t.lpszFont : "";
  // The strings must not move once c_str() has been taken, since short strings keep their
  // characters inside the object. Space is reserved and both vectors are filled before the second
  // loop takes pointers.
  s->texts.reserve(t.nItems);
  s->classes.reserve(t.nItems);
  for (std::size_t i = 0; i < t.nItems; ++i) {
    s->texts.emplace_back(t.pItems[i].lpszText ? t.pItems[i].lpszText : "");
    s->classes.emplace_back(t.pItems[i].lpszClass ? t.pItems[i].lpszClass : "");
  }
  for (std::size_t i = 0; i < t.nItems; ++i) {
    DialogItemTemplate it = t.pItems[i];
    it.lpszText = s->texts[i].c_str();
    // An empty class or font is stored as null again, while names, captions and texts become ""
    // and can be used without a null check.
    it.lpszClass = s->classes[i].empty() ? nullptr : s->classes[i].c_str();
    s->items.push_back(it);
  }
  s->tmpl = t;
  s->tmpl.lpszName = s->name.c_str();
  s->tmpl.lpszCaption = s->caption.c_str();
  s->tmpl.lpszFont = s->font.empty() ? nullptr : s->font.c_str();
  s->tmpl.pItems = s->items.data();
  s->tmpl.nItems = s->items.size();
  Reg().templates[Resolve(hInst)][Lower(s->name)] = std::move(s);
}

const DialogTemplate* FindDialogTemplate(HINSTANCE hInst, LPCSTR lpszName) {
  if (!lpszName) return nullptr;
  auto m = Reg().templates.find(Resolve(hInst));
  if (m == Reg().templates.end()) return nullptr;
  auto t = m->second.find(Lower(lpszName));
  return t == m->second.end() ? nullptr : &t->second->tmpl;
}

bool IsDialogHandle(HWND h) { return DialogOf(h) != nullptr; }
bool IsDialogControlHandle(HWND h) { return ControlOf(h) != nullptr; }

LRESULT SendDialogMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  dlg::Dialog* d = DialogOf(hDlg);
  return d ? Send(*d, uMsg, wParam, lParam) : 0;
}

// The pointer refers to the dialog's own string and is valid until that dialog closes.
const char* DialogName(HWND hDlg) {
  dlg::Dialog* d = DialogOf(hDlg);
  return d ? d->name.c_str() : "";
}

}  // namespace platform

using namespace platform;

// The procedure address serves as its own instance thunk, so there is nothing to allocate here or
// to release in FreeProcInstance.
FARPROC MakeProcInstance(FARPROC lpProc, HINSTANCE) { return lpProc; }
void FreeProcInstance(FARPROC) {}

int DialogBox(HINSTANCE hInst, LPCSTR lpszTemplate, HWND hWndParent, DLGPROC lpDialogFunc) {
  return DialogBoxParam(hInst, lpszTemplate, hWndParent, lpDialogFunc, 0);
}

int DialogBoxParam(HINSTANCE hInst, LPCSTR lpszTemplate, HWND hWndParent, DLGPROC lpDialogFunc,
                   LPARAM lParamInit) {
  // Everything needed is copied from the template into the dialog below, so t is not used once the
  // procedure starts to run.
  const DialogTemplate* t = FindDialogTemplate(hInst, lpszTemplate);
  if (!t || !lpDialogFunc) return -1;
  auto d = std::make_unique<dlg::Dialog>();
  d->name = t->lpszName;
  d->caption = t->lpszCaption;
  d->dwStyle = t->dwStyle;
  d->x = t->x, d->y = t->y, d->cx = t->cx, d->cy = t->cy;
  d->hInst = Resolve(hInst);
  d->hOwner = hWndParent;
  d->proc = lpDialogFunc;
  for (std::size_t i = 0; i < t->nItems; ++i) {
    const DialogItemTemplate& it = t->pItems[i];
    auto c = std::make_unique<dlg::Control>();
    c->kind = it.kind;
    c->iId = it.iId;
    c->text = it.lpszText ? it.lpszText : "";
    c->x = it.x, c->y = it.y, c->cx = it.cx, c->cy = it.cy;
    c->dwStyle = it.dwStyle;
    c->className = it.lpszClass ? it.lpszClass : "";
    c->pOwner = d.get();
    // Controls and dialog are entered in the live sets before WM_INITDIALOG, because the procedure
    // will already be using their handles then.
    Reg().liveControls.insert(c.get());
    d->controls.push_back(std::move(c));
  }
  Reg().liveDialogs.insert(d.get());
  Reg().stack.push_back(d.get());

  dlg::Control* first = nullptr;
  for (auto& c : d->controls)
    if (!first && c->Focusable() && (c->dwStyle & WS_TABSTOP)) first = c.get();
  // A nonzero result asks for the default focus on the first tab stop. A procedure that returns 0
  // keeps whatever focus it set itself with SetFocus.
  if (Send(*d, WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? dlg::Handle(first) : nullptr), lParamInit))
    d->pFocus = first;

  const bool bTerminal = ui::CurrentBackend() == ui::Backend::Terminal;
  // The procedure may have called EndDialog during WM_INITDIALOG; the dialog is then not shown at
  // all, but its transcript is still written.
  if (!d->bEnded && desktop::Active()) {
    desktop::RunModalDialog(*d);
  } else if (!d->bEnded) {
    // Without the desktop, dialogs meet the person in the terminal.
    dlg::TerminalShow(*d);
    while (!d->bEnded) {
      std::vector<std::string> before = dlg::Snapshot(*d);
      if (ui::ScriptActive()) {
        dlg::ScriptedAction(*d, bTerminal);
      } else {
        // In the terminal a refused action is reported and asked for again, whereas in a script it
        // is a failure.
        for (;;) {
          dlg::Action a = dlg::TerminalReadAction(*d);
          std::string err = ApplyAction(*d, a);
          if (err.empty()) break;
          dlg::TerminalError(err);
        }
      }
      if (!d->bEnded) dlg::TerminalShowChanges(*d, before);
    }
    dlg::TerminalEnded(*d);
  }
  // The result and texts are recorded while the dialog still exists. Nested dialogs have returned
  // by now, so the last entry on the stack is this one.
  WriteTranscript(*d);

  int result = d->iResult;
  Reg().stack.pop_back();
  // The addresses must leave the live sets before the objects are destroyed, or a stale handle
  // would still be accepted.
  Reg().liveDialogs.erase(d.get());
  for (auto& c : d->controls) Reg().liveControls.erase(c.get());
  return result;
}

// Only marks the dialog as ended. The object lives on until DialogBoxParam sees the flag, so the
// procedure can go on reading its controls after this call.
BOOL EndDialog(HWND hDlg, int nResult) {
  dlg::Dialog* d = DialogOf(hDlg);
  if (!d) return FALSE;
  d->bEnded = true;
  d->iResult = nResult;
  return TRUE;
}

// Handles of windows made by CreateWindow (modeless dialogs among them) go
// to the window layer.

HWND GetDlgItem(HWND hDlg, int id) {
  if (!DialogOf(hDlg)) return platform::IsPlatformWindow(hDlg) ? platform::WindowItem(hDlg, id) : nullptr;
  dlg::Control* c = Item(hDlg, id);
  return c ? dlg::Handle(c) : nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  if (platform::IsPlatformWindow(hWnd)) return platform::WindowCtrlId(hWnd);
  dlg::Control* c = ControlOf(hWnd);
  return c ? c->iId : 0;
}

BOOL SetWindowText(HWND hWnd, LPCSTR lpszString) {
  if (platform::IsPlatformWindow(hWnd)) return platform::WindowSetText(hWnd, lpszString);
  std::string s = lpszString ? lpszString : "";
  if (dlg::Control* c = ControlOf(hWnd)) {
    SetText(*c, s);
    return TRUE;
  }
  if (dlg::Dialog* d = DialogOf(hWnd)) {
    d->caption = s;
    return TRUE;
  }
  return FALSE;
}

// Copies at most nMax - 1 characters and terminates the result. "Amount" into a buffer of 4 gives
// "Amo" and returns 3.
static int CopyOut(const std::string& s, LPSTR out, int nMax) {
  if (!out || nMax <= 0) return 0;
  std::size_t n = std::min(s.size(), static_cast<std::size_t>(nMax - 1));
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return static_cast<int>(n);
}

int GetWindowText(HWND hWnd, LPSTR lpszString, int nMaxCount) {
  if (platform::IsPlatformWindow(hWnd)) return platform::WindowGetText(hWnd, lpszString, nMaxCount);
  if (dlg::Control* c = ControlOf(hWnd)) return CopyOut(c->text, lpszString, nMaxCount);
  if (dlg::Dialog* d = DialogOf(hWnd)) return CopyOut(d->caption, lpszString, nMaxCount);
  if (lpszString && nMaxCount > 0) lpszString[0] = 0;
  return 0;
}

// Returns whether the control was disabled before the call, not whether the call succeeded; an
// unknown handle also gives FALSE.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  if (platform::IsPlatformWindow(hWnd)) return platform::WindowEnable(hWnd, bEnable);
  dlg::Control* c = ControlOf(hWnd);
  if (!c) return FALSE;
  BOOL wasDisabled = !c->Enabled();
  if (bEnable) c->dwStyle &= ~WS_DISABLED;
  else {
    c->dwStyle |= WS_DISABLED;
    // A disabled control gives up the focus so that later key presses do not reach it.
    if (c->pOwner->pFocus == c) c->pOwner->pFocus = nullptr;
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  if (platform::IsPlatformWindow(hWnd)) return platform::WindowIsEnabled(hWnd);
  dlg::Control* c = ControlOf(hWnd);
  if (c) return c->Enabled();
  return DialogOf(hWnd) != nullptr;
}

BOOL SetDlgItemText(HWND hDlg, int id, LPCSTR lpszString) {
  if (!DialogOf(hDlg)) return SetWindowText(GetDlgItem(hDlg, id), lpszString);
  dlg::Control* c = Item(hDlg, id);
  if (!c) return FALSE;
  SetText(*c, lpszString ? lpszString : "");
  return TRUE;
}

int GetDlgItemText(HWND hDlg, int id, LPSTR lpszString, int nMaxCount) {
  if (!DialogOf(hDlg)) return GetWindowText(GetDlgItem(hDlg, id), lpszString, nMaxCount);
  dlg::Control* c = Item(hDlg, id);
  if (!c) {
    if (lpszString && nMaxCount > 0) lpszString[0] = 0;
    return 0;
  }
  return CopyOut(c->text, lpszString, nMaxCount);
}

// Returns 0 both for a real zero and for a failure; lpTranslated tells them apart, as it is set to
// TRUE just before a successful return. Spaces around the number are ignored.
UINT GetDlgItemInt(HWND hDlg, int id, BOOL* lpTranslated, BOOL bSigned) {
  if (lpTranslated) *lpTranslated = FALSE;
  std::string s;
  // Item finds controls of modal dialogs; for other windows it returns null and the text is
  // fetched through the window layer.
  if (dlg::Control* c = Item(hDlg, id)) {
    s = c->text;
  } else {
    HWND h = GetDlgItem(hDlg, id);
    if (!h) return 0;
    char buf[256];
    GetWindowText(h, buf, sizeof buf);
    s = buf;
  }
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  std::string t = s.substr(i, n - i);
  if (t.empty()) return 0;
  bool neg = false;
  std::size_t p = 0;
  if (bSigned && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    p = 1;
  }
  if (p >= t.size()) return 0;
  unsigned long long v = 0;
  for (; p < t.size(); ++p) {
    if (!std::isdigit(static_cast<unsigned char>(t[p]))) return 0;
    v = v * 10 + static_cast<unsigned>(t[p] - '0');
    // Checking after each digit keeps v small enough that the next multiplication cannot overflow,
    // however long the text is.
    if (v > 0xFFFFFFFFull) return 0;
  }
  if (bSigned) {
    // The wider type lets "-2147483648" pass while "2147483648" is refused. A negative result
    // travels in the UINT: "-12" returns 4294967284, which the caller casts back to int.
    long long sv = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    if (sv < INT_MIN || sv > INT_MAX) return 0;
    if (lpTranslated) *lpTranslated = TRUE;
    return static_cast<UINT>(static_cast<int>(sv));
  }
  if (v > UINT_MAX) return 0;
  if (lpTranslated) *lpTranslated = TRUE;
  return static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT uValue, BOOL bSigned) {
  // The same bits print differently: 4294967295 becomes "-1" when signed and "4294967295" when
  // not.
  std::string s = bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(uValue);
  return SetDlgItemText(hDlg, id, s.c_str());
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT uCheck) {
  if (!DialogOf(hDlg)) {
    HWND h = GetDlgItem(hDlg, id);
    return h ? (SendMessage(h, BM_SETCHECK, uCheck, 0), TRUE) : FALSE;
  }
  dlg::Control* c = Item(hDlg, id);
  if (!c || !c->IsButton()) return FALSE;
  // Other radio buttons in the group keep their state; CheckRadioButton is the call that clears
  // the neighbours.
  c->bChecked = uCheck != BST_UNCHECKED;
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
  if (!DialogOf(hDlg)) {
    HWND h = GetDlgItem(hDlg, id);
    return h ? static_cast<UINT>(SendMessage(h, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
  }
  dlg::Control* c = Item(hDlg, id);
  return c && c->bChecked ? BST_CHECKED : BST_UNCHECKED;
}

// Both ends of the id range count. If nCheck lies outside it, every button in the range is
// cleared.
BOOL CheckRadioButton(HWND hDlg, int nFirst, int nLast, int nCheck) {
  dlg::Dialog* d = DialogOf(hDlg);
  if (!d) return FALSE;
  for (auto& c : d->controls)
    if (c->iId >= nFirst && c->iId <= nLast && c->IsButton()) c->bChecked = (c->iId == nCheck);
  return TRUE;
}

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (!DialogOf(hDlg)) {
    HWND h = GetDlgItem(hDlg, id);
    return h ? SendMessage(h, uMsg, wParam, lParam) : 0;
  }
  dlg::Control* c = Item(hDlg, id);
  if (!c) return 0;
  switch (uMsg) {
    case WM_SETTEXT:
      // As with SetDlgItemText, no EN_CHANGE is sent for a change made by the program.
      SetText(*c, lParam ? reinterpret_cast<const char*>(lParam) : "");
      return TRUE;
    case WM_GETTEXT:
      return CopyOut(c->text, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(c->text.size());
    case EM_LIMITTEXT:
      // Text already in the field is not shortened; the limit takes effect at the next SetText.
      // The clamp keeps a large wParam from turning negative in the int.
      c->iLimit = static_cast<int>(std::min<WPARAM>(wParam, INT_MAX));
      return 0;
    case BM_GETCHECK:
      return c->bChecked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      c->bChecked = wParam != BST_UNCHECKED;
      return 0;
    default:
      return 0;
  }
}

// Works on the control's own dialog, which need not be the innermost one, and returns that
// dialog's previous focus. Null clears the focus of the innermost modal dialog.
HWND SetFocus(HWND hWnd) {
  if (platform::IsPlatformWindow(hWnd)) return platform::WindowSetFocus(hWnd);
  dlg::Dialog* active = Reg().stack.empty() ? nullptr : Reg().stack.back();
  HWND previous = active && active->pFocus ? dlg::Handle(active->pFocus) : nullptr;
  if (!hWnd) {
    if (active) active->pFocus = nullptr;
    return previous;
  }
  dlg::Control* c = ControlOf(hWnd);
  if (!c || !c->Focusable()) return nullptr;
  HWND before = c->pOwner->pFocus ? dlg::Handle(c->pOwner->pFocus) : nullptr;
  c->pOwner->pFocus = c;
  return before;
}

HWND GetFocus() {
  dlg::Dialog* active = Reg().stack.empty() ? nullptr : Reg().stack.back();
  // While a modal dialog is open its focus is the answer, even if that is null; the window layer
  // is asked when none is open.
  if (!active) return platform::WindowGetFocus();
  return active->pFocus ? dlg::Handle(active->pFocus) : nullptr;
}
