// The terminal face of modal dialogs: prints the caption and the fields,
// reads the person's actions from standard input, and prints what changed.
//
// Each edit field is shown with the static text that labels it: the nearest
// one just above it (overlapping it by at least half the narrower width) or
// just left of it on the same line. Fields the person can type into are
// marked with '>'.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "ansi.h"
#include "dialog_internal.h"
#include "ui.h"

namespace platform::dlg {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Turns a control's text into the form people read and type: a single '&' is dropped, "&&" yields
// one '&', and runs of blanks, tabs and newlines shrink to one space. "&Printer" gives "Printer"
// and "A&&B" gives "A&B". Callers take an empty result to mean that the control has no label.
std::string CleanLabel(const std::string& s) {
  std::string r;
  bool space = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') r += '&', ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      // A blank is only remembered here and written before the next ordinary character, so leading
      // and trailing blanks never reach the result.
      space = !r.empty();
      continue;
    }
    if (space) r += ' ';
    space = false;
    r += c;
  }
  return r;
}

// Length shared by the ranges a0..a1 and b0..b1; zero or negative when they only touch or lie
// apart: 0..10 against 15..20 gives 10 - 15 = -5.
int Overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Scores each visible static that has some text by its gap to the field, above it or to its left,
// and keeps the smallest. The strict comparison lets the earlier control in the template win a
// tie; null means nothing was near enough.
const Control* LabelFor(const Dialog& d, const Control& e) {
  const Control* best = nullptr;
  int bestDist = INT_MAX;
  for (const auto& s : d.controls) {
    if (s->kind != ControlKind::Static || !s->Visible() || CleanLabel(s->text).empty()) continue;
    int dist = INT_MAX;
    int hov = Overlap(s->x, s->x + s->cx, e.x, e.x + e.cx);
    int vov = Overlap(s->y, s->y + s->cy, e.y, e.y + e.cy);
    int above = e.y - (s->y + s->cy);
    int left = e.x - (s->x + s->cx);
    // Doubling the overlap tests for half the narrower width without fractions. A static at x 10,
    // y 10, 40 wide and 8 high over a field at x 10, y 20, 100 wide has a gap of 20 - 18 = 2 and
    // an overlap of 40, so its distance is 2. A gap of -2 or -1 counts as 0.
    if (above >= -2 && above <= 16 && 2 * hov >= std::min<int>(s->cx, e.cx)) dist = std::max(above, 0);
    if (left >= -2 && left <= 40 && 2 * vov >= std::min<int>(s->cy, e.cy)) dist = std::min(dist, std::max(left, 0));
    if (dist < bestDist) bestDist = dist, best = s.get();
  }
  return best;
}

void Print(const std::string& cp1252) { ui::TerminalPrint(cp1252); }

// Leaves at least one space after the text, so a text of n characters or more pushes the next
// column right instead of being cut or running into it.
std::string Pad(const std::string& s, std::size_t n) { return s.size() >= n ? s + " " : s + std::string(n - s.size(), ' '); }

std::string FieldLine(const Dialog& d, const Control& c) {
  const Control* l = LabelFor(d, c);
  std::string label = l ? CleanLabel(l->text) : "(field)";
  char id[16];
  std::snprintf(id, sizeof id, "%5d", c.iId);
  return std::string("|") + (c.Enabled() ? ">" : " ") + " " + Pad(label, 38) + id + "  " + c.text + "\n";
}

// Top to bottom, then left to right; the stable sort keeps controls at the same position in
// template order. The pointers are borrowed from the dialog and last only as long as its controls.
std::vector<const Control*> ReadingOrder(const Dialog& d) {
  std::vector<const Control*> v;
  for (const auto& c : d.controls) v.push_back(c.get());
  std::stable_sort(v.begin(), v.end(), [](const Control* a, const Control* b) {
    if (a->y != b->y) return a->y < b->y;
    return a->x < b->x;
  });
  return v;
}

// The buttons, radio buttons and check boxes the person may press now, in template order.
std::vector<const Control*> Pressable(const Dialog& d) {
  std::vector<const Control*> v;
  for (const auto& c : d.controls)
    if (c->IsButton() && c->Visible() && c->Enabled() && !CleanLabel(c->text).empty()) v.push_back(c.get());
  return v;
}

// The control whose label is the text typed, case-blind and without its '&'.
const Control* ByLabel(const Dialog& d, const std::string& utf8) {
  // Control texts are Windows-1252 while the typed line is UTF-8, so the comparison needs the
  // conversion first.
  std::string typed = platform::Utf8ToCp1252(utf8);
  std::size_t b = typed.find_first_not_of(" \t"), e = typed.find_last_not_of(" \t");
  if (b == std::string::npos) return nullptr;
  typed = CleanLabel(typed.substr(b, e - b + 1));
  for (const Control* c : Pressable(d))
    if (lstrcmpi(CleanLabel(c->text).c_str(), typed.c_str()) == 0) return c;
  return nullptr;
}

bool HasTypingField(const Dialog& d) {
  for (const auto& c : d.controls)
    if (c->kind == ControlKind::Edit && c->Visible() && c->Enabled()) return true;
  return false;
}

// What may be typed: the names of the buttons (or their numbers), the fields' form, close.
std::string Choices(const Dialog& d) {
  std::string names;
  std::vector<const Control*> v = Pressable(d);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) names += i + 1 == v.size() ? " or " : ", ";
    names += CleanLabel(v[i]->text);
  }
  std::string out;
  if (!names.empty()) out += names + " (or its number) | ";
  if (HasTypingField(d)) out += "ID VALUE for a field '>' | ";
  return out + "close | key K";
}

std::string PromptLine(const Dialog& d) { return "+-- type " + Choices(d) + " | ? --\n"; }

}  // namespace

// Finds the labels first, so that a static already shown beside its field is not printed again on
// its own line. The other controls follow in reading order, while push buttons are gathered into
// one row at the end, in template order.
void TerminalShow(const Dialog& d) {
  if (ui::CurrentBackend() != ui::Backend::Terminal) return;
  std::map<const Control*, bool> isLabel;
  for (const auto& c : d.controls)
    if (c->kind == ControlKind::Edit && c->Visible())
      if (const Control* l = LabelFor(d, *c)) isLabel[l] = true;
  std::string out = "+-- " + d.caption + " (dialog " + d.name + ") --\n";
  std::string buttons;
  for (const Control* c : ReadingOrder(d)) {
    if (!c->Visible()) continue;
    switch (c->kind) {
      case ControlKind::Edit:
        out += FieldLine(d, *c);
        break;
      case ControlKind::GroupBox:
        out += "|  -- " + CleanLabel(c->text) + " --\n";
        break;
      case ControlKind::Static:
        if (!isLabel[c] && !CleanLabel(c->text).empty()) out += "|  " + CleanLabel(c->text) + "\n";
        break;
      case ControlKind::RadioButton:
      case ControlKind::CheckBox: {
        std::string mark = c->kind == ControlKind::RadioButton ? (c->bChecked ? "(*)" : "( )")
                                                               : (c->bChecked ? "[x]" : "[ ]");
        out += "|  " + mark + " " + Pad(CleanLabel(c->text), 34) + std::to_string(c->iId) + "\n";
        break;
      }
      case ControlKind::PushButton:
      case ControlKind::DefPushButton:
        break;
      case ControlKind::Custom:
        out += "|  [" + c->className + " " + std::to_string(c->iId) + "] " + c->text + "\n";
        break;
    }
  }
  for (const auto& c : d.controls)
    if (c->Visible() && (c->kind == ControlKind::PushButton || c->kind == ControlKind::DefPushButton))
      buttons += "  [" + std::to_string(c->iId) + " " + CleanLabel(c->text) + "]";
  if (!buttons.empty()) out += "|  buttons:" + buttons + "\n";
  out += PromptLine(d);
  Print(out);
}

// Compares control by control with a snapshot taken before the action, so the entries must be in
// template order.
void TerminalShowChanges(const Dialog& d, const std::vector<std::string>& before) {
  if (ui::CurrentBackend() != ui::Backend::Terminal) return;
  std::string out;
  for (std::size_t i = 0; i < d.controls.size() && i < before.size(); ++i) {
    const Control& c = *d.controls[i];
    // The \x01 makes a changed check mark count as a change even when the text stays the same; the
    // entries of before must carry the same mark.
    std::string now = c.text + (c.bChecked ? "\x01" : "");
    if (now == before[i] || !c.Visible()) continue;
    if (c.kind == ControlKind::Edit) out += FieldLine(d, c);
    else if (c.kind == ControlKind::RadioButton || c.kind == ControlKind::CheckBox)
      out += "|  " + CleanLabel(c.text) + (c.bChecked ? " checked\n" : " unchecked\n");
    else out += "|  " + CleanLabel(c.text) + "\n";
  }
  Print(out);
}

void TerminalEcho(const std::string& line) {
  if (ui::CurrentBackend() != ui::Backend::Terminal) return;
  Print(platform::Utf8ToCp1252("> " + line + "\n"));
}

void TerminalEnded(const Dialog& d) {
  if (ui::CurrentBackend() != ui::Backend::Terminal) return;
  Print("+-- " + d.caption + " closed (" + std::to_string(d.iResult) + ") --\n");
}

void TerminalError(const std::string& error) { Print(platform::Utf8ToCp1252("?? " + error + "\n")); }

static const char kProtocol[] =
    "Actions, one a line:\n"
    "  NAME            press the button, radio button or check box of that name\n"
    "                  (\"printer\" for \"&Printer\": case and '&' do not matter)\n"
    "  text ID VALUE   type VALUE into edit field ID (fields marked '>')\n"
    "  ID VALUE        the same\n"
    "  click ID        press button ID\n"
    "  ID              the same\n"
    "  close           close the dialog with its close box\n"
    "  key K           press key K: Return, Escape, Tab, Backspace, F1, Space or one character\n"
    "  show            print the dialog again\n"
    "The end of input stops the program.\n";

// Reads until a line yields an action and returns it without applying it. The order of the tests
// decides what an ambiguous line means: a pressable control's label comes first, then help and
// show, then the numeric short forms, and last ParseAction.
Action TerminalReadAction(Dialog& d) {
  for (;;) {
    std::optional<std::string> line = ui::ReadTerminalLine();
    // EndOfInput must not return, because the code after it reads *line.
    if (!line) ui::EndOfInput(Describe(d));
    std::string s = *line;
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    std::vector<std::string> words;
    // ends[k] is the index just past word k, so restAfter can cut from the original line.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < s.size();) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      if (i >= s.size()) break;
      std::size_t j = i;
      while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      words.push_back(s.substr(i, j - i));
      ends.push_back(j);
      i = j;
    }
    // Text after the first n words with its inner and trailing blanks kept, which joining the
    // words again would lose: after two words of "text 101 a  b" it is "a  b". n must be at least
    // 1.
    auto restAfter = [&](std::size_t n) -> std::string {
      if (words.size() <= n) return {};
      std::size_t p = ends[n - 1];
      while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
      return s.substr(p);
    };
    if (words.empty()) continue;
    std::size_t skip = 0;
    // A script-style "dialog NAME" prefix is skipped; NAME is not compared with this dialog. The
    // later restAfter calls count words of the whole line, so they add skip.
    if (words.size() >= 2 && (words[0] == "dialog" || words[0] == "DIALOG")) skip = 2;
    std::vector<std::string> w(words.begin() + static_cast<long>(std::min(skip, words.size())), words.end());
    if (w.empty()) continue;
    Action a;
    std::string err;
    // A button's name, alone or after "click" (a button named "Help" is
    // pressed by "help": the dialog's own names come first).
    const Control* named = w[0] == "?" ? nullptr : ByLabel(d, skip ? restAfter(skip) : s);
    if (!named && w.size() >= 2 && Lower(w[0]) == "click") named = ByLabel(d, restAfter(skip + 1));
    if (named) {
      a.kind = Action::Kind::Click;
      a.iId = named->iId;
      return a;
    }
    if (w[0] == "?" || w[0] == "help") {
      Print(kProtocol);
      continue;
    }
    if (w[0] == "show") {
      TerminalShow(d);
      continue;
    }
    char* end = nullptr;
    long id = std::strtol(w[0].c_str(), &end, 10);
    // The whole word must be a number: "12a" stops at 'a' and goes on to ParseAction. The range
    // test keeps the casts to int below from changing the value.
    if (*end == 0 && id >= INT_MIN && id <= INT_MAX) {
      // Short forms: "ID" presses a button, "ID VALUE" types into a field.
      if (w.size() == 1) {
        a.kind = Action::Kind::Click;
        a.iId = static_cast<int>(id);
      } else {
        a.kind = Action::Kind::Text;
        a.iId = static_cast<int>(id);
        a.value = restAfter(skip + 1);
      }
      return a;
    }
    err = ParseAction(w, restAfter(skip + 2), a);
    if (err.empty()) return a;
    TerminalError(err + "; type " + Choices(d) + " (? lists the actions)");
  }
}

}  // namespace platform::dlg
