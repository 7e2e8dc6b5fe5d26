// Message boxes: the terminal backend, script answers and the transcript record.
#include "msgbox.h"

#include "boxanswer.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui.h"

namespace {

// Puts up a message box and returns the id of the chosen button, and records the result in the
// transcript. MessageBox passes through MessageBoxScripted, which builds the button list from the
// type bits and then looks for an answer in a fixed order: an installed answerer, the active
// script, the desktop handler, and last the terminal. The button list ties the parts together, as
// the same entries supply the words matched in a script, the labels a person sees and the names
// written to the transcript. The handler pointer is the only state kept here between boxes.
struct Button {
  const char* name;   // script and transcript word
  const char* label;  // shown to a person
  int id;
};

// Only the low four bits choose the set, so icon and default bits may be present: 0x0124 gives 4,
// the Yes/No pair. The order of the entries matters, because AskTerminal uses the default-button
// number as an index into this list.
std::vector<Button> ButtonsOf(UINT uType) {
  switch (uType & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"ok", "OK", IDOK}, {"cancel", "Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{"abort", "Abort", IDABORT}, {"retry", "Retry", IDRETRY}, {"ignore", "Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"yes", "Yes", IDYES}, {"no", "No", IDNO}, {"cancel", "Cancel", IDCANCEL}};
    case MB_YESNO: return {{"yes", "Yes", IDYES}, {"no", "No", IDNO}};
    case MB_RETRYCANCEL: return {{"retry", "Retry", IDRETRY}, {"cancel", "Cancel", IDCANCEL}};
    default: return {{"ok", "OK", IDOK}};
  }
}

// An id that is not among the box's buttons gives an empty string, which can happen with an
// iUnanswered value or a handler's result.
const char* NameOf(const std::vector<Button>& buttons, int id) {
  for (const Button& b : buttons)
    if (b.id == id) return b.name;
  return "";
}

// While this is null, a box that no answerer or script handles is asked on the terminal, even with
// the desktop backend.
platform::MessageBoxHandler g_handler = nullptr;

void Record(LPCSTR lpText, LPCSTR lpCaption, UINT uType, const std::vector<Button>& buttons, int answer) {
  std::vector<std::string> names;
  for (const Button& b : buttons) names.push_back(b.name);
  ui::TranscriptRecord("msgbox")
      .Add("caption", lpCaption ? lpCaption : "")
      .Add("text", lpText ? lpText : "")
      .Add("icon", platform::IconName(uType))
      .AddList("buttons", names)
      .Add("answer", NameOf(buttons, answer))
      .Write();
}

// Builds the box's identity for failure messages, such as: message box "Save" "Really?". An empty
// or null caption is left out, but the text keeps its quotes even when it is null.
std::string Describe(LPCSTR lpText, LPCSTR lpCaption) {
  std::string s = "message box";
  if (lpCaption && *lpCaption) s += std::string(" \"") + lpCaption + "\"";
  s += std::string(" \"") + (lpText ? lpText : "") + "\"";
  return s;
}

int AskTerminal(LPCSTR lpText, LPCSTR lpCaption, UINT uType, const std::vector<Button>& buttons) {
  // The default-button bits become a zero-based index: 0x0200 gives 2, the third button. On a
  // two-button box that is out of range, so the first button becomes the default.
  std::size_t def = ((uType & MB_DEFMASK) >> 8);
  if (def >= buttons.size()) def = 0;
  std::string prompt;
  if (lpCaption && *lpCaption) prompt += std::string("[") + lpCaption + "] ";
  const char* icon = platform::IconName(uType);
  if (std::string(icon) != "none") prompt += std::string("(") + icon + ") ";
  prompt += std::string(lpText ? lpText : "") + "\n";
  std::string choices;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (i) choices += " / ";
    choices += buttons[i].label;
    if (i == def) choices += " (Enter)";
  }
  ui::TerminalPrint(prompt);
  for (;;) {
    ui::TerminalPrint(choices + "? ");
    std::optional<std::string> line = ui::ReadTerminalLine();
    // At end of input a one-button box can still be answered, but a real choice cannot be
    // invented. The code below dereferences line, so it depends on EndOfInput not returning.
    if (!line) {
      ui::TerminalPrint("\n");
      if (buttons.size() == 1) return buttons[0].id;  // nothing to choose
      ui::EndOfInput(Describe(lpText, lpCaption));
    }
    std::string a = *line;
    while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.pop_back();
    while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.erase(0, 1);
    // A blank line, or one of only spaces and tabs, picks the button marked (Enter).
    if (a.empty()) return buttons[def].id;
    for (const Button& b : buttons)
      if (strcasecmp(a.c_str(), b.label) == 0 || strcasecmp(a.c_str(), b.name) == 0) return b.id;
    // One letter is enough because the labels within each box start with different letters;
    // setting bit 0x20 ignores case, so "Y" and "y" both match Yes. An answer that matches nothing
    // repeats the choices without the message. New labels must keep their initials distinct.
    if (a.size() == 1)
      for (const Button& b : buttons)
        if ((a[0] | 0x20) == (b.label[0] | 0x20)) return b.id;
  }
}

}  // namespace

namespace platform {

void SetMessageBoxHandler(MessageBoxHandler handler) { g_handler = handler; }

const char* IconName(UINT uType) {
  switch (uType & MB_ICONMASK) {
    case MB_ICONHAND: return "stop";
    case MB_ICONQUESTION: return "question";
    case MB_ICONEXCLAMATION: return "exclamation";
    case MB_ICONASTERISK: return "information";
    default: return "none";
  }
}

// The script line is only peeked at first and is consumed after its word has matched a button, so
// a line left unused stays available for the next box.
int MessageBoxScripted(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType, int iUnanswered) {
  std::vector<Button> buttons = ButtonsOf(uType);
  int answer = 0;
  if (MessageBoxAnswerer answerer = CurrentMessageBoxAnswerer()) {
    answer = answerer(hWndParent, lpText, lpCaption, uType);  // tests and fuzzing (boxanswer.h)
  } else if (ui::ScriptActive()) {
    std::optional<ui::ScriptLine> line = ui::PeekScript();
    if (line && line->words.size() >= 2 && line->words[0] == "msgbox") {
      for (const Button& b : buttons)
        if (strcasecmp(line->words[1].c_str(), b.name) == 0) answer = b.id;
      if (answer == 0 && iUnanswered != 0) {
        answer = iUnanswered;  // the line is meant for a later box
      } else if (answer == 0) {
        ui::ScriptFailure(Describe(lpText, lpCaption),
                          "script line " + std::to_string(line->iLineNumber) + " (\"" + line->text +
                              "\") names a button the box does not have");
      } else {
        ui::ConsumeScript();
        // Answered by the script; on the desktop the box is still shown for its picture.
        const char* shots = std::getenv("LEDGERLY_DESKTOP_SNAPSHOTS");
        // The handler's return value is dropped here, since the script's answer already stands.
        if (shots && *shots && g_handler && ui::CurrentBackend() == ui::Backend::Desktop)
          g_handler(hWndParent, lpText, lpCaption, uType | kSnapshotOnly);
      }
    } else if (iUnanswered != 0) {
      answer = iUnanswered;
    } else {
      std::string found = line ? "script line " + std::to_string(line->iLineNumber) + " is \"" + line->text + "\""
                               : "the script has no more lines";
      ui::ScriptFailure(Describe(lpText, lpCaption), "not answered by the script (" + found + ")");
    }
  } else if (g_handler != nullptr && ui::CurrentBackend() == ui::Backend::Desktop) {
    answer = g_handler(hWndParent, lpText, lpCaption, uType);
  } else {
    answer = AskTerminal(lpText, lpCaption, uType, buttons);
  }
  // Each path that returns an answer comes through here, so the transcript also shows boxes that
  // no person saw.
  Record(lpText, lpCaption, uType, buttons, answer);
  return answer;
}

}  // namespace platform

int MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  return platform::MessageBoxScripted(hWndParent, lpText, lpCaption, uType, 0);
}

// The bell is held back while a script is active, and the type argument has no influence on the
// sound.
void MessageBeep(UINT) {
  if (ui::CurrentBackend() == ui::Backend::Terminal && !ui::ScriptActive()) ui::TerminalPrint("\a");
}
