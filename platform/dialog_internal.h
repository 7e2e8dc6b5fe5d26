// Inside the dialog manager: the live dialog and control objects behind the
// handles, the person's actions, and the terminal presentation. Only the
// dialog manager's own files include this.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog.h"

namespace platform::dlg {

struct Dialog;

struct Control {
  ControlKind kind = ControlKind::Static;
  int iId = -1;
  std::string text;  // Windows-1252
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD dwStyle = 0;
  std::string className;
  bool bChecked = false;
  int iLimit = 0;  // EM_LIMITTEXT; 0: none
  Dialog* pOwner = nullptr;

  bool Visible() const { return (dwStyle & WS_VISIBLE) != 0; }
  bool Enabled() const { return (dwStyle & WS_DISABLED) == 0; }
  bool IsButton() const {
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
           kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
  }
  // Whether the control can hold the keyboard focus at all.
  bool Focusable() const {
    return Visible() && Enabled() && kind != ControlKind::Static && kind != ControlKind::GroupBox;
  }
};

struct Dialog {
  std::string name;
  std::string caption;
  DWORD dwStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  HINSTANCE hInst = nullptr;
  HWND hOwner = nullptr;
  DLGPROC proc = nullptr;
  std::vector<std::unique_ptr<Control>> controls;
  Control* pFocus = nullptr;
  bool bEnded = false;
  int iResult = 0;
};

struct Action {
  enum class Kind { Text, Click, Close, Key };
  Kind kind = Kind::Close;
  int iId = 0;
  std::string value;  // Text: UTF-8 as typed; Key: the key's name
};

inline HWND Handle(Dialog* p) { return reinterpret_cast<HWND>(p); }
inline HWND Handle(Control* p) { return reinterpret_cast<HWND>(p); }

// Parses an action from its words ("text", "101", ...); restAfterId is the
// text after the id word (the value of a text action). Returns an error text,
// empty on success.
std::string ParseAction(const std::vector<std::string>& words, const std::string& restAfterId,
                        Action& action);
// "dialog NAME ("Caption")" (Windows-1252), for messages that name the dialog.
std::string Describe(const Dialog& dlg);
// The texts of all controls, in template order (to see what an action changed).
std::vector<std::string> Snapshot(const Dialog& dlg);

// Applies one action of the person to the dialog; returns an error text
// (empty when the action was taken).
std::string ApplyAction(Dialog& dlg, const Action& action);
// Takes the next script line, which must be an action for this dialog, and
// applies it; stops the program when it is not (bEcho: print it in the terminal).
void ScriptedAction(Dialog& dlg, bool bEcho);

// Terminal presentation.
void TerminalShow(const Dialog& dlg);
void TerminalShowChanges(const Dialog& dlg, const std::vector<std::string>& before);
void TerminalEcho(const std::string& line);
void TerminalEnded(const Dialog& dlg);
// Reads the next action from standard input, printing the protocol or the
// dialog again when asked and an error for a line that does not parse; stops
// the program at the end of input.
Action TerminalReadAction(Dialog& dlg);
void TerminalError(const std::string& error);

}  // namespace platform::dlg
