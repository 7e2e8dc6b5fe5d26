// The message queue, and the user's input when there is no desktop: script
// lines or terminal answers become key and command messages.
#include "msgloop.h"

#include <strings.h>

#include <cctype>
#include <deque>

#include "desktop.h"
#include "timer.h"
#include "ui.h"
#include "windowimpl.h"

namespace {

// Feeds the program's windows with messages from one shared first-in, first-out queue, and turns
// script lines or terminal answers into messages when that queue runs dry. GetMessage keeps
// circling through due timers, queued messages and pending paints before it waits for the user,
// and whatever the wait posts is found on the next turn. PeekMessage makes a single pass without
// waiting. Messages taken out go to a window procedure through DispatchMessage or IsDialogMessage,
// both of which end in SendMessage.
std::deque<MSG>& Queue() {
  static std::deque<MSG> q;
  return q;
}

// A window filter also accepts messages for controls whose top-level window is hwnd. A range of 0,
// 0 accepts every message, and WM_QUIT passes any range so that a narrow filter cannot hide the
// end of the program.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd && platform::detail::TopLevel(m.hwnd) != hwnd) return false;
  if ((lo || hi) && (m.message < lo || m.message > hi) && m.message != WM_QUIT) return false;
  return true;
}

// Takes the oldest match and leaves skipped messages in their places. With remove false the
// message stays queued, and a null out with remove true simply discards it.
bool TakeMatching(MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  auto& q = Queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!Matches(*it, hwnd, lo, hi)) continue;
    if (out) *out = *it;
    if (remove) q.erase(it);
    return true;
  }
  return false;
}

void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue().push_back(MSG{hwnd, msg, wParam, lParam, 0, POINT{0, 0}});
}

// A script line `dialog NAME ...` for an open modeless dialog becomes its
// input. Returns true when a line was taken.
bool TakeDialogScriptLine() {
  if (!ui::ScriptActive()) return false;
  auto line = ui::PeekScript();
  // A line that is refused here has not been consumed, so the caller can still read it as
  // something else or report it.
  if (!line || line->words.size() < 3 || strcasecmp(line->words[0].c_str(), "dialog") != 0) return false;
  HWND dlg = platform::detail::FindOpenDialog(line->words[1]);
  if (!dlg) return false;
  const std::string& verb = line->words[2];
  if (strcasecmp(verb.c_str(), "click") == 0 && line->words.size() >= 4) {
    int id = std::atoi(line->words[3].c_str());
    ui::ConsumeScript();
    // The control's handle goes in lParam, as a real button click would send it, so the dialog
    // procedure can treat both alike.
    Post(dlg, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(platform::WindowItem(dlg, id)));
    return true;
  }
  if (strcasecmp(verb.c_str(), "close") == 0) {
    ui::ConsumeScript();
    Post(dlg, WM_COMMAND, 2, 0);  // the close box acts as Cancel
    return true;
  }
  if (strcasecmp(verb.c_str(), "text") == 0 && line->words.size() >= 4) {
    HWND ctl = platform::WindowItem(dlg, std::atoi(line->words[3].c_str()));
    ui::ConsumeScript();
    // The text is set directly and nothing is posted. The function still returns true because the
    // script has advanced, so a caller must look at the queue again rather than expect a message.
    if (ctl) platform::WindowSetText(ctl, line->Rest(4).c_str());
    return true;
  }
  if (strcasecmp(verb.c_str(), "key") == 0 && line->words.size() >= 4) {
    UINT vk = platform::VirtualKeyFromName(line->words[3]);
    if (!vk) ui::ScriptFailure("key for dialog " + line->words[1], "unknown key \"" + line->words[3] + "\"");
    ui::ConsumeScript();
    Post(dlg, WM_KEYDOWN, vk, 0);
    return true;
  }
  return false;
}

// Waits for the user's key for the window hwnd (or the focus window).
void WaitForUser(HWND hwnd) {
  // The target is the filter's window, then the focus window, then the first of all windows.
  // Without any window a key could never be delivered, so that case is reported as a failure.
  HWND target = hwnd ? hwnd : platform::WindowGetFocus();
  if (!target) {
    auto all = platform::detail::AllWindows();
    if (!all.empty()) target = all.front();
  }
  if (!target) ui::ScriptFailure("message loop", "no window is open, so no input can arrive");
  platform::detail::ShowWaitingWindow(target);
  std::string what = "key at report page end";
  if (platform::desktop::Active()) {
    // The person's keys and clicks arrive as messages; a script still answers first.
    platform::desktop::Pump();
    platform::desktop::NoteWaiting(target);
    // With no script this returns without posting anything itself; GetMessage's loop then checks
    // the queue again for what the desktop delivered.
    if (!ui::ScriptActive()) {
      platform::desktop::WaitForInput();
      return;
    }
  }
  if (ui::ScriptActive()) {
    // Dialog lines are tried first, as they may come while the loop waits for a key to another
    // window. Any line that is then not exactly "key NAME" is a failure.
    if (TakeDialogScriptLine()) return;
    auto line = ui::PeekScript();
    if (!line) ui::ScriptFailure(what, "the script has no more lines");
    if (line->words.size() != 2 || strcasecmp(line->words[0].c_str(), "key") != 0)
      ui::ScriptFailure(what, "script line " + std::to_string(line->iLineNumber) + " is \"" + line->text + "\"");
    UINT vk = platform::VirtualKeyFromName(line->words[1]);
    if (!vk) ui::ScriptFailure(what, "unknown key \"" + line->words[1] + "\" on script line " +
                                         std::to_string(line->iLineNumber));
    ui::ConsumeScript();
    Post(target, WM_KEYDOWN, vk, 0);
    return;
  }
  std::string prompt = platform::WindowPrompt(target);
  ui::TerminalPrint((prompt.empty() ? std::string("Press a key") : prompt) + " (Return, Escape or a letter): ");
  auto answer = ui::ReadTerminalLine();
  if (!answer) ui::EndOfInput(what);
  UINT vk = platform::VirtualKeyFromName(*answer);
  // An unknown word falls back to its first character, so "quit" becomes 'Q' (0x51). The index is
  // valid because an empty answer has already been turned into VK_RETURN.
  if (!vk) vk = static_cast<UINT>(std::toupper(static_cast<unsigned char>((*answer)[0])));
  Post(target, WM_KEYDOWN, vk, 0);
}

}  // namespace

BOOL GetMessage(MSG* lpMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax) {
  MSG m{};
  for (;;) {
    // Timers go first so that a due timer is in the queue before the search; otherwise the loop
    // could start waiting for the user with a timer already due.
    platform::detail::PostDueTimers();
    if (TakeMatching(&m, hwnd, uMsgFilterMin, uMsgFilterMax, true)) break;
    // Painting is done only when the filter admits WM_PAINT. After one paint the loop starts over,
    // so messages posted meanwhile are taken before the next paint or a wait.
    bool wantsPaint = !(uMsgFilterMin || uMsgFilterMax) ||
                      (uMsgFilterMin <= WM_PAINT && WM_PAINT <= uMsgFilterMax);
    if (wantsPaint && platform::detail::PaintOnePending()) continue;
    WaitForUser(hwnd);
  }
  // WM_QUIT is copied out as well, so the caller can read the exit code from wParam after the
  // FALSE return.
  if (lpMsg) *lpMsg = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* lpMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax, UINT fuRemove) {
  if (platform::desktop::Active()) platform::desktop::Pump();
  platform::detail::PostDueTimers();
  if (TakeMatching(lpMsg, hwnd, uMsgFilterMin, uMsgFilterMax, (fuRemove & PM_REMOVE) != 0)) return TRUE;
  // Taking a script line may only have changed a control's text, or posted a message the filter
  // rejects, so the second search can still return FALSE.
  if (TakeDialogScriptLine())
    return TakeMatching(lpMsg, hwnd, uMsgFilterMin, uMsgFilterMax, (fuRemove & PM_REMOVE) != 0);
  return FALSE;
}

// These control keys and the digits have virtual-key codes equal to their character codes, and
// letters come out in lower case: 'A' (0x41) posts 'a' (0x61). The WM_CHAR goes to the back of the
// queue, behind messages already waiting there.
BOOL TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg || lpMsg->message != WM_KEYDOWN) return FALSE;
  auto vk = static_cast<UINT>(lpMsg->wParam);
  char c = 0;
  if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE || vk == VK_TAB || vk == VK_BACK)
    c = static_cast<char>(vk);
  else if (vk >= '0' && vk <= '9')
    c = static_cast<char>(vk);
  else if (vk >= 'A' && vk <= 'Z')
    c = static_cast<char>(std::tolower(static_cast<int>(vk)));
  if (!c) return FALSE;
  Post(lpMsg->hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), lpMsg->lParam);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  return SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// Calls the window procedure at once, without the queue. The liveness check matters for queued
// messages too, since a window may be destroyed between posting and dispatch; such a message
// yields 0.
LRESULT SendMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, uMsg, wParam, lParam);
}

// A null window is accepted and makes a message that belongs to no window.
BOOL PostMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !platform::detail::Live(hwnd)) return FALSE;
  Post(hwnd, uMsg, wParam, lParam);
  return TRUE;
}

// The quit message joins the back of the queue, so messages posted earlier can still be handled
// before the loop ends.
void PostQuitMessage(int nExitCode) { Post(nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0); }

// TRUE means the message has already been delivered, so the caller must not translate or dispatch
// it again. Escape becomes command 2 (IDCANCEL), and Return becomes the default button's command
// or 1 (IDOK) when none is set.
BOOL IsDialogMessage(HWND hwndDlg, MSG* lpMsg) {
  HWND__* dlg = platform::detail::Live(hwndDlg);
  if (!dlg || !dlg->isDialog || !lpMsg) return FALSE;
  if (lpMsg->hwnd != hwndDlg && platform::detail::TopLevel(lpMsg->hwnd) != hwndDlg) return FALSE;
  if (lpMsg->message == WM_KEYDOWN) {
    if (lpMsg->wParam == VK_ESCAPE) {
      SendMessage(hwndDlg, WM_COMMAND, 2, reinterpret_cast<LPARAM>(platform::WindowItem(hwndDlg, 2)));
      return TRUE;
    }
    if (lpMsg->wParam == VK_RETURN) {
      int id = dlg->defaultButton ? dlg->defaultButton : 1;
      SendMessage(hwndDlg, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(platform::WindowItem(hwndDlg, id)));
      return TRUE;
    }
  }
  SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  return TRUE;
}

namespace platform {

// Names are compared without regard to case, and a single letter is raised to upper case to match
// its key code, so "q" gives 0x51. Punctuation and longer unknown words give 0, which callers
// treat as no key.
UINT VirtualKeyFromName(const std::string& name) {
  if (name.empty() || strcasecmp(name.c_str(), "Return") == 0 || strcasecmp(name.c_str(), "Enter") == 0)
    return VK_RETURN;
  if (strcasecmp(name.c_str(), "Escape") == 0 || strcasecmp(name.c_str(), "Esc") == 0) return VK_ESCAPE;
  if (strcasecmp(name.c_str(), "Space") == 0) return VK_SPACE;
  if (strcasecmp(name.c_str(), "Tab") == 0) return VK_TAB;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
  return 0;
}

void ClearMessageQueue() { Queue().clear(); }

}  // namespace platform
