// Tests of the report shell: the device dialog's procedure, the run
// sequence with a stand-in report definition, the second-instance check and
// the command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/dialog.h"
#include "platform/msgloop.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "report/globals.h"
#include "report/printman.h"
#include "reports/shell.h"
#include "runprog.h"

// The stand-in report definition: counts its calls and builds nothing.
const char* szAppName = "shelltest.rep";
// These definitions stand outside the unnamed namespace so that the shell's code can link to them.
// The count lasts for the whole test program, so a test that checks it must set it to zero first.
static int g_initReportCalls = 0;
void InitReport() { ++g_initReportCalls; }

namespace {

using testrun::Has;

// The module is created and its resources registered once, on the first call. The later tests in
// this process share the same handle.
HINSTANCE Module() {
  static HINSTANCE h = [] {
    HINSTANCE i = platform::CreateModuleInstance("shelltest", true);
    RegisterShellResources(i);
    return i;
  }();
  return h;
}

// The dialog procedure with neither button selected after its initialisation.
BOOL NoDeviceSelected(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The real procedure runs first because its initialisation selects Screen. Clearing the button
  // before that call would have no effect, as Screen would be selected again.
  BOOL r = DEFAULTDIALOGPROC(hDlg, uMsg, wParam, lParam);
  if (uMsg == WM_INITDIALOG) CheckDlgButton(hDlg, static_cast<int>(ID_SCREEN), BST_UNCHECKED);
  return r;
}

// Returns the message box records in the order they were shown. Only a match at the very start of
// a line counts, so the same text inside another record is not taken.
std::vector<std::string> Boxes(const testutil::ScriptedSession& s) {
  std::vector<std::string> out;
  for (const auto& l : s.Transcript())
    if (l.find("{\"kind\":\"msgbox\"") == 0) out.push_back(l);
  return out;
}

// The first OK finds no button selected and brings up the message. The dialog then has to be still
// open to take the click on Printer (100) and the second OK, whose result is the printer.
TEST(DeviceDialog, OkWithoutADeviceAsksForOneAndStaysOpen) {
  testutil::ScriptedSession s({"dialog DEFAULT click 1", "msgbox ok", "dialog DEFAULT click 100",
                               "dialog DEFAULT click 1"});
  int result = DialogBox(Module(), "DEFAULT", nullptr, NoDeviceSelected);
  EXPECT_EQ(static_cast<int>(ID_PRINTER), result);
  auto boxes = Boxes(s);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(Has(boxes[0], "\"caption\":\"shelltest.rep\",\"text\":\"You Must Select An Output Device.\","
                            "\"icon\":\"information\""));
  // An answer left in the script would mean that the dialog closed sooner than expected.
  EXPECT_EQ("", s.NextUnused());
}

// In these scripts 100 is Printer, 102 is Screen, 1 is OK and 2 is Cancel. Cancel asks before
// closing: "yes" ends the dialog with 0, while "no" leaves it open with its selection kept, so the
// OK that follows still returns Screen.
TEST(DeviceDialog, ChoicesAndCancel) {
  struct Case {
    std::vector<std::string> script;
    int result;
    int boxes;
  } cases[] = {
      {{"dialog DEFAULT click 1"}, static_cast<int>(ID_SCREEN), 0},  // Screen is selected from the start
      {{"dialog DEFAULT click 100", "dialog DEFAULT click 1"}, static_cast<int>(ID_PRINTER), 0},
      {{"dialog DEFAULT click 100", "dialog DEFAULT click 102", "dialog DEFAULT click 1"}, static_cast<int>(ID_SCREEN), 0},
      {{"dialog DEFAULT click 2", "msgbox yes"}, 0, 1},
      {{"dialog DEFAULT click 2", "msgbox no", "dialog DEFAULT click 1"}, static_cast<int>(ID_SCREEN), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.front() + " ... " + c.script.back());
    testutil::ScriptedSession s(c.script);
    EXPECT_EQ(c.result, DialogBox(Module(), "DEFAULT", nullptr, DEFAULTDIALOGPROC));
    auto boxes = Boxes(s);
    ASSERT_EQ(static_cast<std::size_t>(c.boxes), boxes.size());
    // The cases without a message box have no first record to look at.
    if (c.boxes) {
      EXPECT_TRUE(Has(boxes[0], "\"caption\":\"shelltest.rep\",\"text\":\"Close Application?\",\"icon\":\"none\","
                                "\"buttons\":[\"yes\",\"no\"]"));
    }
    EXPECT_EQ("", s.NextUnused());
  }
}

TEST(DeviceDialog, TemplateMatchesTheResource) {
  const platform::DialogTemplate* t = platform::FindDialogTemplate(Module(), "DEFAULT");
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("Output Device", t->lpszCaption);
  EXPECT_EQ(90, t->x);
  EXPECT_EQ(54, t->y);
  EXPECT_EQ(142, t->cx);
  EXPECT_EQ(92, t->cy);
  // This check is fatal because the lines below index the items from 0 to 4. They also fix the
  // order of the items in the template.
  ASSERT_EQ(5u, t->nItems);
  EXPECT_EQ(static_cast<int>(ID_SCREEN), t->pItems[0].iId);
  EXPECT_STREQ("Screen", t->pItems[0].lpszText);
  EXPECT_EQ(21, t->pItems[0].y);
  EXPECT_EQ(static_cast<int>(ID_PRINTER), t->pItems[1].iId);
  EXPECT_EQ(42, t->pItems[1].y);
  EXPECT_EQ(platform::ControlKind::DefPushButton, t->pItems[2].kind);
  EXPECT_STREQ("&OK", t->pItems[2].lpszText);
  EXPECT_STREQ("&Cancel", t->pItems[3].lpszText);
  EXPECT_STREQ("Select an Output Device", t->pItems[4].lpszText);
}

TEST(Shell, CancelThenYesEndsWithoutRunningTheReport) {
  testutil::ScriptedSession s({"dialog DEFAULT click 2", "msgbox yes"});
  // Zeroed here so that the check after WinMain counts this run alone.
  g_initReportCalls = 0;
  // WinMain takes its command line as a writable string, so a literal cannot be passed directly.
  char cmd[] = "";
  EXPECT_EQ(0, WinMain(Module(), nullptr, cmd, SW_SHOWNORMAL));
  EXPECT_EQ(0, g_initReportCalls);
  // After a cancelled run the shell's global report objects must be null, whether they were never
  // made or were released again.
  EXPECT_EQ(nullptr, PrintControl);
  EXPECT_EQ(nullptr, hFontDefault);
  for (const auto& l : s.Transcript()) EXPECT_FALSE(Has(l, "Done Report.")) << l;
  platform::ResetWindows();
}

TEST(Shell, SizeChangesOutsideARunAreIgnored) {
  ASSERT_TRUE(RegisterReportWindow(Module()));
  HWND hwnd = CreateWindow("ReportWindow", szAppName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, Module(), nullptr);
  ASSERT_NE(nullptr, hwnd);
  // WM_SIZE carries the width in the low word and the height in the high word, here 480 * 65536 +
  // 640 = 31457920. No report is running, so the window procedure must answer 0 without a print
  // control and without making one.
  EXPECT_EQ(0, SendMessage(hwnd, WM_SIZE, 0, static_cast<LPARAM>(MAKELONG(640, 480))));
  EXPECT_EQ(nullptr, PrintControl);
  platform::ResetWindows();
  platform::ClearMessageQueue();
}

// A second copy of a program finds the lock of the first and ends with string 7303.
TEST(Shell, SecondInstanceIsRefused) {
  for (const char* program : {"valuation", "tradelog"}) {
    SCOPED_TRACE(program);
    testrun::Session s;
    // The test plays the first instance by holding the lock file itself. The file lies in the
    // session's own directory and is named after the program, so valuation and tradelog do not
    // block each other.
    std::string lock = s.Win() + "/" + program + ".lock";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
    testrun::Result r = s.Run(program, {"msgbox ok"});
    EXPECT_EQ(1, r.status) << "a refused run is no success: " << r.err;
    auto boxes = testrun::Records(r, "msgbox");
    ASSERT_EQ(1u, boxes.size());
    EXPECT_TRUE(Has(boxes[0], std::string("\"caption\":\"") + program +
                                  ".rep\",\"text\":\"Application already running. Terminate before running again.\","
                                  "\"icon\":\"information\""));
    // No dialog record means that the lock is tested before the output device is asked for.
    EXPECT_TRUE(testrun::Records(r, "dialog").empty());
    close(fd);  // the lock goes with its holder: the next run is the only one
    // The same program now gets as far as the device dialog. Its single message box is the
    // question asked on Cancel, not the refusal.
    r = s.Run(program, {"dialog DEFAULT click 2", "msgbox yes"});
    EXPECT_EQ(0, r.status) << r.err;
    ASSERT_EQ(1u, testrun::Records(r, "msgbox").size());
    EXPECT_TRUE(Has(testrun::Records(r, "msgbox")[0], "Close Application?"));
  }
}

TEST(Shell, PrintDialogCancelEndsWithoutAReport) {
  testrun::Session s;
  // One fund is enough for a page, so the missing page record below comes from the cancelled print
  // dialog and not from an empty table.
  ASSERT_TRUE(s.Table(testrun::FundFields() + "1 | A | 1.000 | 1.00 | 1.00 | 1.00 | 1.00 | 0.00 | 0.00 | 2024-01-31\n"));
  testrun::Result r = s.Run("valuation", {"dialog DEFAULT click 100", "dialog DEFAULT click 1", "print cancel"});
  EXPECT_EQ(0, r.status) << r.err;
  // With no message box at all, "Done Report." is not shown either, although the program ends with
  // status 0.
  EXPECT_TRUE(testrun::Records(r, "msgbox").empty());
  EXPECT_TRUE(testrun::Records(r, "page").empty());
}

TEST(CommandLine, HelpAndBadArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;
  } cases[] = {
      {{"--help"}, 0, "--printer FILE.pdf"},
      {{"--bogus"}, 2, "unknown argument '--bogus'"},
      {{"--printer"}, 2, "--printer needs a PDF file name"},
      {{"--printer", "a.pdf", "--screen", "d"}, 2, "exclude each other"},
      {{"--printer", "/no/such/dir/a.pdf"}, 2, "does not exist"},
      {{"--tables", "/no/such/dir", "--printer", "a.pdf"}, 2, "tables' directory"},
  };
  // Help ends with status 0 and each bad command line with 2. Both output streams are searched
  // together, so a case does not depend on which one carries the text. The empty transcript shows
  // that the program stopped before any dialog, message box or page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    testrun::Session s;
    testrun::Result r = s.Run("valuation", {}, c.args, false);
    EXPECT_EQ(c.status, r.status);
    EXPECT_TRUE(Has(r.out + r.err, c.text)) << r.out << r.err;
    EXPECT_TRUE(r.transcript.empty());
  }
}

TEST(CommandLine, EscapeAtAScreenPageEndStopsTheReport) {
  testrun::Session s;
  std::string src = testrun::FundFields();
  for (int i = 1; i <= 40; ++i)
    src += std::to_string(i) + " | F" + std::to_string(i) + " | 1.000 | 1.00 | 1.00 | 1.00 | 1.00 | 0.00 | 0.00 | 2024-01-31\n";
  ASSERT_TRUE(s.Table(src));
  // Unattended: Return at every page end; the whole report takes several pages.
  testrun::Result all = s.Run("valuation", {}, {"--screen", "all"}, false);
  ASSERT_EQ(0, all.status) << all.err;
  std::size_t pages = testrun::Records(all, "page").size();
  // The full report must be clearly longer than the two pages expected after Escape, or the second
  // run would prove nothing.
  EXPECT_GE(pages, 4u);
  EXPECT_TRUE(testutil::Exists(s.Path("all/page-0004.png")));
  // Escape at the first page end: the traversal stops; the last page still waits for its key.
  testrun::Result cut = s.Run("valuation", {"key Escape", "key Return", "msgbox ok"}, {"--screen", "cut"});
  ASSERT_EQ(0, cut.status) << cut.err;
  // Escape answers the first page and Return the last one, which makes two page records and no
  // third image. A stopped report still closes with "Done Report." and status 0.
  EXPECT_EQ(2u, testrun::Records(cut, "page").size());
  EXPECT_TRUE(Has(testrun::Records(cut, "msgbox").at(0), "Done Report."));
  EXPECT_FALSE(testutil::Exists(s.Path("cut/page-0003.png")));
}

}  // namespace
