// The dialog manager: templates per module, focus, buttons and keys, the
// control functions, script failures, the terminal and the transcript.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "calc/session.h"
#include "platform/dialog.h"
#include "platform/msgbox.h"
#include "platform/resources.h"

using calctest::Session;
using platform::ControlKind;

namespace {

// Runs small modal dialogs from scripted lines or standard input and checks what the dialog
// procedure receives, what the call returns and what ends up in the transcript. A Session holds
// the script and has to exist before the dialog is run, because the dialog takes its actions from
// it. RunTestDialog clears the shared gSeen record, Proc fills it while the dialog is up, and the
// tests read it afterwards through Got. Cases that stop the program run in a child process, so the
// test runner survives them.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The odd entries serve particular tests: 102 is the first tab stop, 103 is disabled, and id 200
// appears twice so that the transcript has to tell duplicates apart. Tests also rely on the order,
// since they index entries 3 and 6 directly.
const platform::DialogItemTemplate kItems[] = {
    {ControlKind::Static, -1, "Select an Output Device", 6, 8, 81, 8, kChild},
    {ControlKind::RadioButton, 102, "Screen", 10, 21, 43, 12, kChild | WS_TABSTOP | WS_GROUP},
    {ControlKind::RadioButton, 100, "Printer", 10, 42, 43, 12, kChild | WS_TABSTOP},
    {ControlKind::DefPushButton, IDOK, "&OK", 105, 12, 31, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP},
    {ControlKind::PushButton, IDCANCEL, "&Cancel", 105, 36, 31, 14, kChild | WS_TABSTOP},
    {ControlKind::Static, 200, "Copies", 6, 60, 30, 8, kChild},
    {ControlKind::Edit, 101, "1", 40, 60, 30, 12, kChild | WS_BORDER | WS_TABSTOP},
    {ControlKind::Edit, 103, "fixed", 40, 75, 30, 12, kChild | WS_BORDER | WS_DISABLED},
    {ControlKind::Static, 200, "again", 6, 75, 30, 8, kChild},
};
const platform::DialogTemplate kTemplate = {
    "TESTDLG", "Output Device", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 90, 54, 142, 92, nullptr, 0,
    kItems, sizeof kItems / sizeof kItems[0]};

struct Seen {
  std::vector<std::pair<UINT, WPARAM>> messages;
  int initFocusId = 0;
  LPARAM initParam = 0;
};
Seen gSeen;
// Chooses whether Proc answers WM_CLOSE itself. A test that clears it must set it back, since the
// tests share it.
BOOL gHandleClose = TRUE;

BOOL Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  gSeen.messages.emplace_back(m, w);
  switch (m) {
    case WM_INITDIALOG:
      gSeen.initFocusId = GetDlgCtrlID(reinterpret_cast<HWND>(w));
      gSeen.initParam = l;
      return TRUE;
    case WM_CLOSE:
      if (!gHandleClose) return FALSE;
      EndDialog(h, 77);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(static_cast<DWORD>(w)) == IDOK) {
        // With neither radio button checked, OK is consumed but the dialog stays open. Button 100
        // is tested first, so a result of 102 also proves that 100 is unchecked.
        if (IsDlgButtonChecked(h, 100)) EndDialog(h, 100);
        else if (IsDlgButtonChecked(h, 102)) EndDialog(h, 102);
        return TRUE;
      }
      if (LOWORD(static_cast<DWORD>(w)) == IDCANCEL) {
        EndDialog(h, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// The static local registers the template once, on first use, and later calls return the same
// instance.
HINSTANCE Module() {
  static HINSTANCE h = [] {
    HINSTANCE i = platform::CreateModuleInstance("dialogtest");
    platform::RegisterDialogTemplate(i, kTemplate);
    return i;
  }();
  return h;
}

// The lower-case name relies on template lookup ignoring case. Resetting gSeen first keeps
// messages of an earlier dialog from satisfying Got.
int RunTestDialog(LPARAM param = 0) {
  gSeen = Seen{};
  return DialogBoxParam(Module(), "testdlg", nullptr, Proc, param);
}

// Compares the whole wParam, so for WM_COMMAND both the control id and the notification code must
// match, as in MAKELONG(101, EN_CHANGE).
bool Got(UINT m, WPARAM w) {
  for (auto& p : gSeen.messages)
    if (p.first == m && p.second == w) return true;
  return false;
}

}  // namespace

TEST(Dialog, TemplatesBelongToTheirModule) {
  Module();
  EXPECT_NE(platform::FindDialogTemplate(Module(), "TESTDLG"), nullptr);
  EXPECT_NE(platform::FindDialogTemplate(Module(), "testdlg"), nullptr);
  HINSTANCE other = platform::CreateModuleInstance("dialogtest-other");
  EXPECT_EQ(platform::FindDialogTemplate(other, "TESTDLG"), nullptr);
  // A template of another module, an unknown name and a null procedure all fail with -1 before any
  // script line is needed, so no Session is set up here.
  EXPECT_EQ(DialogBox(other, "TESTDLG", nullptr, Proc), -1);
  EXPECT_EQ(DialogBox(Module(), "NOSUCH", nullptr, Proc), -1);
  EXPECT_EQ(DialogBox(Module(), "TESTDLG", nullptr, nullptr), -1);
  const platform::DialogTemplate* t = platform::FindDialogTemplate(Module(), "TESTDLG");
  ASSERT_EQ(t->nItems, 9u);
  EXPECT_STREQ(t->pItems[3].lpszText, "&OK");
  EXPECT_EQ(t->pItems[6].x, 40);
}

TEST(Dialog, RadioButtonsAndTheDefaultButton) {
  // Clicking 100 and then 102 moves the check within the group, and Return presses the default
  // button, OK. Proc then finds 100 clear and 102 checked, and ends with 102.
  Session s("dialog TESTDLG click 100\ndialog TESTDLG click 102\ndialog TESTDLG key Return\n");
  EXPECT_EQ(RunTestDialog(42), 102);
  EXPECT_EQ(gSeen.initFocusId, 102);  // the first control that takes the focus
  EXPECT_EQ(gSeen.initParam, 42);
  EXPECT_TRUE(Got(WM_COMMAND, MAKELONG(100, BN_CLICKED)));
  EXPECT_TRUE(Got(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED)));
}

TEST(Dialog, KeysAndTheCloseBox) {
  {
    // Escape acts as Cancel, for which Proc ends the dialog with 0; 77 can only come from its
    // WM_CLOSE branch.
    Session s("dialog TESTDLG key Escape\n");
    EXPECT_EQ(RunTestDialog(), 0);
  }
  {
    Session s("dialog TESTDLG close\n");
    gHandleClose = TRUE;
    EXPECT_EQ(RunTestDialog(), 77);
  }
  {
    // A procedure that leaves WM_CLOSE alone gets Cancel.
    Session s("dialog TESTDLG close\n");
    gHandleClose = FALSE;
    EXPECT_EQ(RunTestDialog(), 0);
    gHandleClose = TRUE;
    EXPECT_TRUE(Got(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED)));
  }
}

TEST(Dialog, TypingIntoFieldsAndTheTranscript) {
  // The key lines name no control, so they must land in the field just filled: "3 copies" loses
  // its s to Backspace and gains "!", giving "3 copie!". Click 2 is IDCANCEL, hence the result
  // "0".
  Session s("dialog TESTDLG text 101 3 copies\ndialog TESTDLG key Backspace\ndialog TESTDLG key !\n"
            "dialog TESTDLG click 2\n");
  RunTestDialog();
  EXPECT_TRUE(Got(WM_COMMAND, MAKELONG(101, EN_CHANGE)));
  auto d = s.Dialog();
  EXPECT_EQ(d["name"], "TESTDLG");
  EXPECT_EQ(d["caption"], "Output Device");
  EXPECT_EQ(d["controls.101"], "3 copie!");
  EXPECT_EQ(d["controls.103"], "fixed");
  EXPECT_EQ(d["controls.-1"], "Select an Output Device");
  EXPECT_EQ(d["controls.200"], "Copies");
  // The second control with the same id gets the suffix #2, so its text does not overwrite the
  // first one's.
  EXPECT_EQ(d["controls.200#2"], "again");
  EXPECT_EQ(d["result"], "0");
}

TEST(Dialog, ScriptLinesThatDoNotFitStopTheProgram) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"dialog OTHER click 1\n", "dialog TESTDLG.*OTHER click 1.*not meant for this dialog"},
      {"msgbox ok\n", "dialog TESTDLG.*msgbox ok"},
      {"", "dialog TESTDLG.*no line left"},
      {"dialog TESTDLG text 103 x\n", "control 103 .*disabled"},
      {"dialog TESTDLG text 999 x\n", "no control 999"},
      {"dialog TESTDLG click 101\n", "control 101 .*not a button"},
      {"dialog TESTDLG press 1\n", "unknown action"},
      {"dialog TESTDLG key F13\n", "unknown key"},
  };
  for (const Case& c : cases) {
    Session s(c.script);
    // Each script must end the child with exit code 4, and its error output must match the
    // pattern. An empty script fails too, because an open dialog needs a line to go on.
    EXPECT_EXIT(RunTestDialog(), testing::ExitedWithCode(4), c.message) << c.script;
  }
}

TEST(Dialog, TerminalReadsActionsAndStopsAtTheEndOfInput) {
  // With default settings and no Session, actions come from standard input and are written without
  // the "dialog TESTDLG" prefix.
  ui::Configure(ui::Settings{});
  // Descriptor 0 is replaced in the child only, after a rewind so that reading starts at the first
  // line. Neither "?" nor "bogus" stops the program, unlike an unknown action in a script; it ends
  // when input runs out with the dialog still open.
  EXPECT_EXIT(
      {
        FILE* in = std::tmpfile();
        std::fputs("?\nbogus\n101 12\nclick 100\n", in);
        std::rewind(in);
        std::freopen("/dev/null", "r", stdin);
        dup2(fileno(in), 0);
        RunTestDialog();
      },
      testing::ExitedWithCode(4), "dialog TESTDLG \\(\"Output Device\"\\): standard input ended");
  // The dialog's result is turned into an exit code, as that is all the parent can see: 0 means
  // that button 100 was returned.
  EXPECT_EXIT(
      {
        FILE* in = std::tmpfile();
        std::fputs("click 100\nkey Return\n", in);
        std::rewind(in);
        dup2(fileno(in), 0);
        std::exit(RunTestDialog() == 100 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Dialog, ControlFunctions) {
  // Static so that the lambda can use it without a capture; a capturing lambda would not convert
  // to a plain dialog procedure.
  static int checks = 0;
  Session s("dialog TESTDLG text 101 xyz\ndialog TESTDLG click 2\n");
  auto proc = [](HWND h, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_COMMAND && LOWORD(static_cast<DWORD>(w)) == IDCANCEL) return EndDialog(h, 5);
    if (m != WM_INITDIALOG) return FALSE;
    BOOL ok = FALSE;
    // Blanks around the number and a minus sign are accepted in a signed read. The unsigned read
    // of the same text reports failure through ok.
    SetDlgItemText(h, 101, "  -42 ");
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(h, 101, &ok, TRUE)), -42);
    EXPECT_TRUE(ok);
    GetDlgItemInt(h, 101, &ok, FALSE);
    EXPECT_FALSE(ok);
    SetDlgItemInt(h, 101, 65535, FALSE);
    EXPECT_EQ(GetDlgItemInt(h, 101, &ok, FALSE), 65535u);
    SetDlgItemText(h, 101, "12x");
    GetDlgItemInt(h, 101, &ok, TRUE);
    EXPECT_FALSE(ok);
    // Four bytes hold three characters and the terminator, so the copy is cut to "abc" and 3 is
    // returned. The field itself keeps all six, as the length query shows.
    char buf[4];
    SetDlgItemText(h, 101, "abcdef");
    EXPECT_EQ(GetDlgItemText(h, 101, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(SendDlgItemMessage(h, 101, WM_GETTEXTLENGTH, 0, 0), 6);
    // The limit of two applies to the later script line, which types "xyz" and leaves "xy".
    SendDlgItemMessage(h, 101, EM_LIMITTEXT, 2, 0);
    // The range 100 to 102 also spans edit field 101; only the two radio buttons are checked for
    // the outcome.
    CheckRadioButton(h, 100, 102, 100);
    EXPECT_EQ(IsDlgButtonChecked(h, 100), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(h, 102), BST_UNCHECKED);
    HWND edit = GetDlgItem(h, 101);
    EXPECT_EQ(GetDlgCtrlID(edit), 101);
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(SetFocus(GetDlgItem(h, 103)), nullptr);  // a disabled field takes no focus
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_TRUE(platform::IsDialogHandle(h));
    EXPECT_STREQ(platform::DialogName(h), "TESTDLG");
    EXPECT_EQ(GetDlgItem(h, 555), nullptr);
    EXPECT_FALSE(SetDlgItemText(h, 555, "x"));
    ++checks;
    // FALSE from WM_INITDIALOG tells the dialog manager that the procedure has set the focus
    // itself.
    return FALSE;
  };
  EXPECT_EQ(DialogBox(Module(), "TESTDLG", nullptr, proc), 5);
  // Proves that the initialisation branch ran; otherwise its expectations would be skipped
  // unnoticed.
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(s.Dialog()["controls.101"], "xy");  // limited to two characters
  EXPECT_EQ(GetDlgItem(nullptr, 101), nullptr);
}
