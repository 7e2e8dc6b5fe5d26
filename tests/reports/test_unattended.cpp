// Runs that must finish on their own and say truthfully how they ended:
// unanswered prompts, consistency boxes with nobody there, a funds table
// made by another program, refused instances, paths, file modes, and
// printer output that cannot be written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "report/pdfwords.h"
#include "runprog.h"

namespace {

using testrun::Has;
using testrun::Records;

std::string Fund(int number, const std::string& name, const std::string& totVal) {
  return std::to_string(number) + " | " + name + " | 10.000 | 90.00 | 9.00 | 8.50 | " + totVal +
         " | 0.00 | 0.00 | 2024-01-31\n";
}

std::string Item(int number, const std::string& date, const std::string& price) {
  return std::to_string(number) + " | " + date + " | BUY | " + price + " | 10.000 | 0.00 | 4.95 | 100.00\n";
}

// Funds and transactions enough for a screen page end and a few printed blocks.
void Tables(const testrun::Session& s, int nItems = 3) {
  ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(1, "FundA", "1.00") + Fund(2, "FundB", "2.00")));
  std::string items = testrun::LineItemFields();
  for (int i = 0; i < nItems; ++i) items += Item(1 + i % 2, "2023-01-15", std::to_string(10 + i) + ".25");
  ASSERT_TRUE(s.Table(items));
}

// The names in a directory.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// No hidden temporary output of the print job is left in dir.
void ExpectNoTemporaries(const std::string& dir) {
  for (const auto& n : Names(dir)) EXPECT_NE('.', n[0]) << "left behind: " << n;
}

// Replaces the first occurrence of from by to (same length) in the file.
bool Patch(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = testutil::ReadFile(path);
  std::size_t at = bytes.find(from);
  if (at == std::string::npos || from.size() != to.size()) return false;
  bytes.replace(at, from.size(), to);
  testutil::WriteFile(path, bytes);
  return true;
}

// Runs a shell command line in the session's directory; the exit status (-1 when killed).
int Shell(const testrun::Session& s, const std::string& line) {
  // The output goes through a pipe, so that a file size limit of the program does not cut it.
  std::string cmd = "cd '" + s.Dir().path() + "' && { env -u DISPLAY -u WAYLAND_DISPLAY -u LEDGERLY_PRINTER " +
                    "-u LEDGERLY_SCRIPT -u LEDGERLY_TRANSCRIPT LEDGERLY_UI=terminal " + line +
                    " </dev/null 2>&1; echo $? >rc.txt; } | cat >out.txt";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::string rc = testutil::ReadFile(s.Path("rc.txt"));
  std::remove(s.Path("rc.txt").c_str());
  return rc.empty() ? -1 : std::atoi(rc.c_str());
}

// A script that stops before the run is complete ends the program with status 4
// and its message, for both programs, wherever it stops (also under the sanitizers).
TEST(Unattended, ScriptsThatEndEarlyExitWithStatus4) {
  struct Case {
    const char* where;
    std::vector<std::string> script;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"empty script", {}, {}, "dialog DEFAULT"},
      {"at the print prompt", {"dialog DEFAULT click 100", "dialog DEFAULT click 1"}, {}, "print dialog"},
      {"at a screen page end", {"dialog DEFAULT click 1"}, {}, "report page end"},
      {"at Done Report.", {"dialog DEFAULT click 100", "dialog DEFAULT click 1", "print out.pdf"}, {}, "Done Report."},
  };
  for (const char* program : {"valuation", "tradelog"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + ", " + c.where);
      testrun::Session s;
      Tables(s, 40);
      // Enough funds for valuation to fill a screen page.
      std::string funds = testrun::FundFields();
      for (int i = 1; i <= 30; ++i) funds += Fund(i, "F" + std::to_string(i), "1.00");
      ASSERT_TRUE(s.Table(funds));
      testrun::Result r = s.Run(program, c.script, c.args);
      EXPECT_EQ(4, r.status) << r.err;
      EXPECT_TRUE(Has(r.out + r.err, c.message)) << r.out << r.err;
      EXPECT_FALSE(Has(r.err, "AddressSanitizer")) << r.err;
      EXPECT_FALSE(Has(r.err, "runtime error")) << r.err;
      ExpectNoTemporaries(s.Dir().path());
    }
  }
}

// A record the engine finds inconsistent (the date 20241301) brings up
// "Abort Program?"; unattended it is written to standard error and the
// transcript, answered No, and the report finishes.
TEST(Unattended, ConsistencyBoxesAreAnsweredNoAndTheReportFinishes) {
  struct Case {
    const char* how;
    bool script;
  };
  for (const Case& c : {Case{"--printer alone", false}, Case{"--printer and a script", true}}) {
    SCOPED_TRACE(c.how);
    testrun::Session s;
    ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(1, "FundA", "1.00") + Fund(2, "FundB", "2.00")));
    ASSERT_TRUE(s.Table(testrun::LineItemFields() + Item(1, "2024-01-31", "11.11") + Item(2, "2023-05-05", "22.22")));
    ASSERT_TRUE(Patch(s.Path("LINEITEM.DBF"), "20240131", "20241301"));
    testrun::Result r =
        s.Run("tradelog", c.script ? std::vector<std::string>{"msgbox ok"} : std::vector<std::string>{},
              {"--printer", "out.pdf"}, c.script);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(Has(r.err, "Abort Program? ASSERT_ALWAYS")) << r.err;
    EXPECT_TRUE(Has(r.err, "(answered No)")) << r.err;
    auto boxes = Records(r, "msgbox");
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_TRUE(Has(boxes[0], "\"caption\":\"Abort Program?\"")) << boxes[0];
    EXPECT_TRUE(Has(boxes[0], "\"answer\":\"no\"")) << boxes[0];
    EXPECT_TRUE(Has(boxes.back(), "Done Report.")) << boxes.back();
    auto words = testpdf::ReadWords(s.Path("out.pdf"));
    EXPECT_NE(nullptr, testpdf::Find(words, "11.11"));  // the odd record prints, as the user carried on
    EXPECT_NE(nullptr, testpdf::Find(words, "22.22"));
    ExpectNoTemporaries(s.Dir().path());
  }
}

// Answered Yes, the box ends the program at once (status 3): no PDF, and no temporary file either.
TEST(Unattended, AbortFromTheBoxLeavesNoTemporaryFile) {
  testrun::Session s;
  ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(1, "FundA", "1.00")));
  ASSERT_TRUE(s.Table(testrun::LineItemFields() + Item(1, "2024-01-31", "11.11")));
  ASSERT_TRUE(Patch(s.Path("LINEITEM.DBF"), "20240131", "20241301"));
  testutil::WriteFile(s.Path("out.pdf"), "the old report");
  testrun::Result r = s.Run("tradelog", {"msgbox yes"}, {"--printer", "out.pdf"});
  EXPECT_EQ(3, r.status) << r.err;
  EXPECT_EQ("the old report", testutil::ReadFile(s.Path("out.pdf")));
  ExpectNoTemporaries(s.Dir().path());
}

// FUND.DBF written by shapelib has no index flag on NUMBER: tradelog indexes
// the field itself and prints every block; the table stays as it was.
TEST(Unattended, FundsTableWithoutTheIndexFlagIsIndexedForTheRun) {
  testrun::Session s;
  ASSERT_TRUE(s.Table(testrun::LineItemFields() + Item(2, "2023-01-15", "11.11") + Item(1, "2023-02-01", "22.22") +
                      Item(2, "2023-03-20", "33.33")));
  std::string cmd = "cd '" + s.Dir().path() +
                    "' && dbfcreate FUND -n NUMBER 6 0 -s NAME 30 >/dev/null && dbfadd FUND.dbf 2 FundTwo >/dev/null &&"
                    " dbfadd FUND.dbf 1 FundOne >/dev/null";
  ASSERT_EQ(0, std::system(cmd.c_str())) << "shapelib's dbfcreate and dbfadd are needed";
  std::string before = testutil::ReadFile(s.Path("FUND.dbf"));
  ASSERT_EQ(0, static_cast<unsigned char>(before[32 + 31])) << "the fixture must lack the index flag";
  testrun::Result r = s.Run("tradelog", {}, {"--printer", "out.pdf"}, false);
  ASSERT_EQ(0, r.status) << r.err;
  auto boxes = Records(r, "msgbox");
  ASSERT_EQ(1u, boxes.size()) << "no consistency boxes, only Done Report.";
  EXPECT_TRUE(Has(boxes[0], "Done Report."));
  auto words = testpdf::ReadWords(s.Path("out.pdf"));
  int two = 0, one = 0;
  for (const auto& w : words) two += w.text == "FundTwo", one += w.text == "FundOne";
  EXPECT_EQ(2, two);
  EXPECT_EQ(1, one);
  EXPECT_NE(nullptr, testpdf::Find(words, "33.33"));
  EXPECT_EQ(before, testutil::ReadFile(s.Path("FUND.dbf")));
  EXPECT_TRUE(testutil::Exists(s.Path("FUND.1")));
}

// Every path is taken from the starting directory, also with --tables elsewhere.
TEST(Unattended, PathsAreTakenFromTheStartingDirectory) {
  testrun::Session tables;
  ASSERT_TRUE(tables.Table(testrun::FundFields() + Fund(7, "Elsewhere", "5.00")));
  testrun::Session s;
  ASSERT_EQ(0, mkdir(s.Path("pages").c_str(), 0700));
  testutil::WriteFile(s.Path("answers.txt"), "msgbox ok\n");
  int rc = Shell(s, "LEDGERLY_TRANSCRIPT=t.jsonl LEDGERLY_SCRIPT=answers.txt LEDGERLY_WINDIR=win '" +
                        testrun::Program("valuation") + "' --tables '" + tables.Dir().path() + "' --printer here.pdf");
  ASSERT_EQ(0, rc) << testutil::ReadFile(s.Path("out.txt"));
  EXPECT_TRUE(testutil::Exists(s.Path("t.jsonl")));
  EXPECT_TRUE(testutil::Exists(s.Path("here.pdf")));
  EXPECT_TRUE(Has(testutil::ReadFile(s.Path("t.jsonl")), "Done Report."));
  EXPECT_FALSE(testutil::Exists(tables.Path("t.jsonl")));
  EXPECT_FALSE(testutil::Exists(tables.Path("here.pdf")));
  // A print line of the script names a file of the starting directory too.
  testutil::WriteFile(s.Path("answers.txt"), "dialog DEFAULT click 100\ndialog DEFAULT click 1\nprint fromscript.pdf\nmsgbox ok\n");
  rc = Shell(s, "LEDGERLY_SCRIPT=answers.txt LEDGERLY_WINDIR=win '" + testrun::Program("valuation") + "' --tables '" +
                    tables.Dir().path() + "'");
  ASSERT_EQ(0, rc) << testutil::ReadFile(s.Path("out.txt"));
  EXPECT_TRUE(testutil::Exists(s.Path("fromscript.pdf")));
  EXPECT_FALSE(testutil::Exists(tables.Path("fromscript.pdf")));
}

// The PDF is created as any file is: the umask decides its mode; a file it replaces keeps its mode.
TEST(Unattended, PdfModeFollowsTheUmask) {
  struct Case {
    const char* umask;
    int existing;  // mode of a file already there, or -1
    int mode;
  };
  const Case cases[] = {{"022", -1, 0644}, {"077", -1, 0600}, {"002", -1, 0664}, {"077", 0640, 0640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("umask ") + c.umask);
    testrun::Session s;
    ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(1, "FundA", "1.00")));
    if (c.existing >= 0) {
      testutil::WriteFile(s.Path("r.pdf"), "old");
      ASSERT_EQ(0, chmod(s.Path("r.pdf").c_str(), static_cast<mode_t>(c.existing)));
    }
    int rc = Shell(s, std::string("sh -c 'umask ") + c.umask + "; exec \"$0\" --printer r.pdf' '" +
                          testrun::Program("valuation") + "'");
    ASSERT_EQ(0, rc) << testutil::ReadFile(s.Path("out.txt"));
    struct stat st;
    ASSERT_EQ(0, stat(s.Path("r.pdf").c_str(), &st));
    EXPECT_EQ(c.mode, static_cast<int>(st.st_mode & 0777));
  }
}

// Output that cannot be written is an error box and status 1, never "Done
// Report."; a PDF already there stays as it was, and nothing is left beside it.
TEST(Unattended, PrinterOutputThatCannotBeWrittenIsAnError) {
  struct Case {
    const char* what;
    std::string target;  // --printer
    std::string limit;   // shell words run before the program
    const char* reason;
  };
  const std::string longName(5000, 'x');
  const Case cases[] = {
      {"a directory", "adir", "", "adir"},
      {"a 5000-character name", longName + ".pdf", "", "File name too long"},
      {"a full disk", "out.pdf", "trap '' XFSZ; ulimit -f 8;", "cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testrun::Session s;
    std::string funds = testrun::FundFields();
    for (int i = 1; i <= 60; ++i) funds += Fund(i, "Fund" + std::to_string(i), "1.00");
    ASSERT_TRUE(s.Table(funds));
    ASSERT_EQ(0, mkdir(s.Path("adir").c_str(), 0700));
    testutil::WriteFile(s.Path("out.pdf"), "the old report");
    int rc = Shell(s, "LEDGERLY_WINDIR=win sh -c \"" + c.limit + " exec \\\"\\$0\\\" --printer '" + c.target + "'\" '" +
                          testrun::Program("valuation") + "'");
    std::string out = testutil::ReadFile(s.Path("out.txt"));
    EXPECT_EQ(1, rc) << out;
    EXPECT_TRUE(Has(out, "[valuation.rep] (stop) The report could not be printed (")) << out;
    EXPECT_TRUE(Has(out, c.reason)) << out;
    EXPECT_FALSE(Has(out, "Done Report.")) << out;
    EXPECT_EQ("the old report", testutil::ReadFile(s.Path("out.pdf")));
    EXPECT_TRUE(Names(s.Path("adir")).empty());
    ExpectNoTemporaries(s.Dir().path());
  }
}

// A job the printing system refuses (no such printer) is an error box and status 1.
TEST(Unattended, RefusedPrintJobIsAnError) {
  testrun::Session s;
  ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(1, "FundA", "1.00")));
  // A CUPS server that is not there: lp fails whatever the machine's own printers are.
  testrun::Result r = s.Run("valuation", {"dialog DEFAULT click 100", "dialog DEFAULT click 1", "print printer NOPE",
                                          "msgbox ok"});
  EXPECT_EQ(1, r.status) << r.err;
  auto boxes = Records(r, "msgbox");
  ASSERT_EQ(1u, boxes.size()) << r.err;
  EXPECT_TRUE(Has(boxes[0], "The report could not be printed (")) << boxes[0];
  EXPECT_TRUE(Has(boxes[0], "\"icon\":\"stop\"")) << boxes[0];
  ExpectNoTemporaries(s.Dir().path());
}

// A refused second instance ends with status 1 and its message.
TEST(Unattended, RefusedSecondInstanceExitsWith1) {
  testrun::Session s;
  ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(1, "FundA", "1.00")));
  std::string lock = s.Win() + "/valuation.lock";
  int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  testrun::Result r = s.Run("valuation", {}, {"--printer", "out.pdf"}, false);
  close(fd);
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(Has(r.out + r.err, "Application already running.")) << r.out << r.err;
  EXPECT_FALSE(testutil::Exists(s.Path("out.pdf")));
}

}  // namespace
