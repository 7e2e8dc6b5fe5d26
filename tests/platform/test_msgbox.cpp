// Tests of message boxes under a script, the transcript, the terminal answers
// and the "Abort Program?" consistency-check box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/assertbox.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "testutil.h"

using testutil::ScriptedSession;

// Checks message boxes through their two sources of answers, a script and standard input, by the
// value returned, the transcript record or the exit code of a child process. Assert boxes take the
// same route, with the difference that a missing answer counts as No instead of stopping the
// program. The string table test at the end stands apart and uses neither source.
TEST(MessageBox, ScriptAnswersInOrderAndTranscriptRecordsEach) {
  // The comment and the blank line are passed over, so three boxes use up the three msgbox lines.
  ScriptedSession s({"# answers", "msgbox cancel", "", "msgbox no", "msgbox ok"});
  EXPECT_EQ(IDCANCEL, MessageBox(nullptr, "Save changes?", "Fund", MB_OKCANCEL | MB_ICONQUESTION));
  EXPECT_EQ(IDNO, MessageBox(nullptr, "Delete \"x\"?\nSure", "", MB_YESNO | MB_ICONEXCLAMATION));
  // The caller's text is Windows-1252, where 0xE9 is an acute e; the transcript holds it as UTF-8.
  EXPECT_EQ(IDOK, MessageBox(nullptr, "Caf\xe9", "Done", MB_OK));
  auto t = s.Transcript();
  ASSERT_EQ(3u, t.size());
  EXPECT_EQ(
      R"({"kind":"msgbox","caption":"Fund","text":"Save changes?","icon":"question","buttons":["ok","cancel"],"answer":"cancel"})",
      t[0]);
  EXPECT_EQ(
      R"({"kind":"msgbox","caption":"","text":"Delete \"x\"?\nSure","icon":"exclamation","buttons":["yes","no"],"answer":"no"})",
      t[1]);
  EXPECT_EQ(R"({"kind":"msgbox","caption":"Done","text":"Café","icon":"none","buttons":["ok"],"answer":"ok"})", t[2]);
}

TEST(MessageBoxDeathTest, UnansweredOrWrongAnswerStopsAndNamesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScriptedSession s({"dialog DEFAULT click 100"});
        MessageBox(nullptr, "Done Report.", "valuation", MB_OK);
      },
      ::testing::ExitedWithCode(4), "Done Report.*script line 1 is \"dialog DEFAULT click 100\"");
  // The script does offer a msgbox answer here, but an OK/Cancel box has no Yes button.
  EXPECT_EXIT(
      {
        ScriptedSession s({"msgbox yes"});
        MessageBox(nullptr, "Printing failed", "", MB_OKCANCEL);
      },
      ::testing::ExitedWithCode(4), "Printing failed.*does not have");
  EXPECT_EXIT(
      {
        ScriptedSession s({});
        MessageBox(nullptr, "Anything", "", MB_OK);
      },
      ::testing::ExitedWithCode(4), "no more lines");
}

TEST(AssertBox, TextCaptionAndUnansweredNo) {
  ScriptedSession s({"msgbox no", "msgbox ok"});
  Assert("ASSERT(pField != NULL) failed", 42, "DATAFILE.CPP");  // answered No
  Assert("ASSERT_ALWAYS", 7, "FILE.CPP");                        // "msgbox ok" is not Yes/No: unanswered
  // The answer that did not fit was not consumed and stays next in the script.
  EXPECT_EQ("msgbox ok", s.NextUnused());
  auto t = s.Transcript();
  ASSERT_EQ(2u, t.size());
  EXPECT_EQ(
      R"({"kind":"msgbox","caption":"Abort Program?","text":"ASSERT(pField != NULL) failed\n\nDATAFILE.CPP line 42","icon":"stop","buttons":["yes","no"],"answer":"no"})",
      t[0]);
  EXPECT_NE(std::string::npos, t[1].find(R"("text":"ASSERT_ALWAYS\n\nFILE.CPP line 7")"));
  EXPECT_NE(std::string::npos, t[1].find(R"("answer":"no")"));
}

TEST(AssertBox, LongMessageIsCutToTheBox) {
  ScriptedSession s({});
  std::string longMessage(300, 'M');
  Assert(longMessage.c_str(), 1, "X.CPP");
  auto t = s.Transcript();
  ASSERT_EQ(1u, t.size());
  // The 8 skips the key, colon and opening quote, so the slice below starts at the first character
  // of the text.
  std::string::size_type a = t[0].find("\"text\":\"") + 8;
  std::string text = t[0].substr(a, t[0].find('"', a) - a);
  // The cut also removes the file name and line, since they follow the message.
  EXPECT_EQ(std::string(119, 'M'), text);
}

TEST(AssertBoxDeathTest, YesEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 3 shows that Assert did not return; had it done so, the child would have ended with
  // 0.
  EXPECT_EXIT(
      {
        ScriptedSession s({"msgbox yes"});
        Assert("ASSERT_ALWAYS", 1, "APP.CPP");
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(MessageBoxDeathTest, TerminalAnswersFromStandardInput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](const std::string& input, UINT type) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "in.txt", input);
    FILE* f = freopen((dir / "in.txt").c_str(), "r", stdin);
    (void)f;
    // Clears any end-of-file or error state left on cin, which would make reads fail despite the
    // new input.
    std::cin.clear();
    ui::Settings s;
    s.backend = ui::Backend::Terminal;
    ui::Configure(s);
    // Using the answer as the exit code is how it gets from the child process to EXPECT_EXIT.
    std::exit(MessageBox(nullptr, "Continue?", "Question", type));
  };
  // "maybe" fits no button, so the box reads on and accepts "N" for No.
  EXPECT_EXIT(run("maybe\nN\n", MB_YESNO), ::testing::ExitedWithCode(IDNO), "Yes \\(Enter\\) / No");
  // An empty line takes the default button, here the second.
  EXPECT_EXIT(run("\n", MB_YESNO | MB_DEFBUTTON2), ::testing::ExitedWithCode(IDNO), "");
  EXPECT_EXIT(run("retry\n", MB_RETRYCANCEL), ::testing::ExitedWithCode(IDRETRY), "");
  EXPECT_EXIT(run("", MB_OK), ::testing::ExitedWithCode(IDOK), "");
  // With no input left, a lone OK answers itself, but a real choice stops the program.
  EXPECT_EXIT(run("", MB_YESNO), ::testing::ExitedWithCode(4), "Continue\\?.*standard input ended");
}

TEST(Resources, LoadStringFromModuleTables) {
  HINSTANCE lib = platform::CreateModuleInstance("testlib");
  const StringResource table[] = {{7303, "Report"}, {7304, "A longer text"}};
  platform::AddStringTable(lib, table, 2);
  char buf[8];
  EXPECT_EQ(6, LoadString(lib, 7303, buf, sizeof buf));
  EXPECT_STREQ("Report", buf);
  // Eight bytes hold seven characters and the terminator, and the terminator is not counted in the
  // result.
  EXPECT_EQ(7, LoadString(lib, 7304, buf, sizeof buf));  // cut to the buffer
  EXPECT_STREQ("A longe", buf);
  EXPECT_EQ(0, LoadString(lib, 1, buf, sizeof buf));
  // A missing string must empty the buffer, which still held the previous text.
  EXPECT_STREQ("", buf);
  // Asking again with the same name gives the same instance, not a second one.
  EXPECT_EQ(lib, platform::CreateModuleInstance("testlib"));
  EXPECT_EQ(0, LoadString(nullptr, 7303, buf, sizeof buf));  // not in the program's table
}
