// Tests of the terminal backend as a person at a terminal meets it: a report
// program reading its answers from a pipe, its dialogs answered by button
// names, its print prompt listing the printers, its screen pages written out
// as text and its meters quiet when they have nothing to show.
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out, err, transcript;
};

// Runs a report program in a scratch copy of the sample tables, with typed
// lines piped to its standard input, extra environment settings and arguments.
class TerminalRun {
 public:
  TerminalRun() {
    for (const char* t : {"FUND.DBF", "LINEITEM.DBF"})
      testutil::WriteFile(dir_ / t, testutil::ReadFile(std::string(LEDGERLY_SOURCE_DIR) + "/samples/" + t));
    mkdir((dir_ / "win").c_str(), 0700);
    mkdir((dir_ / "bin").c_str(), 0700);
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  // A stand-in for the CUPS client that lists these printers.
  void Printers(const std::string& names) {
    testutil::WriteFile(dir_ / "bin/lpstat", "#!/bin/sh\nprintf '" + names + "'\n");
    chmod((dir_ / "bin/lpstat").c_str(), 0755);
  }
  Outcome Go(const std::string& program, const std::string& typed, const std::string& env = "",
         const std::string& args = "") const {
    testutil::WriteFile(dir_ / "typed.txt", typed);
    std::string cmd = "cd '" + dir_.path() + "' && cat typed.txt | env -u DISPLAY -u WAYLAND_DISPLAY -u LEDGERLY_SCRIPT" +
                      " -u LEDGERLY_PRINTER -u LEDGERLY_SCREEN_PNG -u LEDGERLY_QUIET PATH='" + dir_ / "bin" + ":" +
                      std::getenv("PATH") + "' LEDGERLY_UI=terminal LEDGERLY_WINDIR='" + dir_ / "win" +
                      "' LEDGERLY_TRANSCRIPT=transcript.jsonl " + env + " '" + std::string(LEDGERLY_BINARY_DIR) +
                      "/reports/" + program + "' " + args + " 2>err.txt | cat >out.txt; exit ${PIPESTATUS[1]}";
    Outcome r;
    int st = std::system(("bash -c \"" + Escape(cmd) + "\"").c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = testutil::ReadFile(dir_ / "out.txt");
    r.err = testutil::ReadFile(dir_ / "err.txt");
    r.transcript = testutil::ReadFile(dir_ / "transcript.jsonl");
    std::remove((dir_ / "transcript.jsonl").c_str());
    return r;
  }

 private:
  static std::string Escape(const std::string& s) {
    std::string r;
    for (char c : s) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') r += '\\';
      r += c;
    }
    return r;
  }
  testutil::TempDir dir_;
};

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Buttons and radio buttons answer to their labels, case-blind and without
// their '&', as well as to their numbers; the prompt says what may be typed.
TEST(TerminalDialogs, OutputDeviceAnswersToNamesAndThePrintPromptListsThePrinters) {
  TerminalRun t;
  t.Printers("office\\nPDF\\n");
  Outcome r = t.Go("valuation", "bogus\nPRINTER\nok\ncancel\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "+-- type Screen, Printer, OK or Cancel (or its number) | close | key K | ? --")) << r.err;
  EXPECT_TRUE(Has(r.err, "?? unknown action \"bogus\"")) << r.err;
  EXPECT_TRUE(Has(r.err, "|  Printer checked")) << r.err;
  EXPECT_TRUE(Has(r.transcript, "\"name\":\"DEFAULT\"")) << r.transcript;
  EXPECT_TRUE(Has(r.transcript, "\"result\":100")) << r.transcript;
  // The print prompt, with the system's printers, then cancelled: no report.
  EXPECT_TRUE(Has(r.err, "Printers here (lpstat):\n  printer office\n  printer PDF\nPrint to")) << r.err;
  EXPECT_FALSE(Has(r.transcript, "\"kind\":\"page\"")) << r.transcript;

  // Numbers still work, and "click" with a name; "&Cancel" answers to "cancel".
  struct Case {
    const char* typed;
    const char* result;
  } cases[] = {{"102\n1\n\n\n\n", "\"result\":102"},
               {"click screen\nClick OK\n\n\n\n", "\"result\":102"},
               {"Cancel\nyes\n", "\"result\":0"}};
  for (const Case& c : cases) {
    Outcome n = t.Go("valuation", c.typed);
    EXPECT_EQ(n.status, 0) << c.typed << n.err;
    EXPECT_TRUE(Has(n.transcript, c.result)) << c.typed << n.transcript;
  }
  t.Printers("");
  Outcome none = t.Go("valuation", "printer\nok\ncancel\n");
  EXPECT_TRUE(Has(none.err, "No printers are set up here (lpstat lists none).\nPrint to")) << none.err;
}

// The markup calculator by its button names: "help" presses its Help button
// (the dialog's own names come before the action words), "return" its Return.
TEST(TerminalDialogs, MarkupCalculatorAnswersToItsButtonNames) {
  testutil::TempDir d;
  testutil::WriteFile(d / "typed.txt", "text 101 150\n102 100\ncompute\nhelp\nRETURN\n");
  std::string cmd = "cd '" + d.path() + "' && cat typed.txt | env -u DISPLAY -u LEDGERLY_SCRIPT '" +
                    std::string(LEDGERLY_BINARY_DIR) + "/tools/calchost' --ui terminal --transcript t.jsonl oncost" +
                    " >out.txt 2>err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << testutil::ReadFile(d / "err.txt");
  std::string err = testutil::ReadFile(d / "err.txt"), t = testutil::ReadFile(d / "t.jsonl");
  EXPECT_TRUE(Has(err, "+-- type Compute, Return or Help (or its number) | ID VALUE for a field '>' | close | key K")) << err;
  EXPECT_TRUE(Has(t, "\"kind\":\"help\",\"file\":\"sumtool.hlp\",\"command\":\"HELP_CONTEXT\",\"context\":205")) << t;
  EXPECT_TRUE(Has(t, "\"103\":\"  50.00\"")) << t;
  EXPECT_TRUE(Has(t, "\"result\":1")) << t;
  EXPECT_FALSE(Has(err, "Actions, one a line")) << "help listed the actions instead of pressing Help";
}

// Each screen page is written to standard output as text, row by row in
// reading order; the pictures of the pages are named where they go.
TEST(TerminalScreen, PagesAreWrittenAsTextAndTheirPicturesNamed) {
  TerminalRun t;
  Outcome lost = t.Go("valuation", "Screen\nOK\n\n\n\n\n", "LEDGERLY_SCREEN_PNG='" + t.Path("png") + "'");
  EXPECT_TRUE(Has(lost.err, "Screen page 1 cannot be saved as " + t.Path("png") + "/page-0001.png\n")) << lost.err;
  mkdir(t.Path("png").c_str(), 0700);
  Outcome r = t.Go("valuation", "Screen\nOK\n\n\n\n\n", "LEDGERLY_SCREEN_PNG='" + t.Path("png") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string& o = r.out;
  std::size_t p1 = o.find("-- screen page 1 --\n"), p2 = o.find("-- screen page 2 --\n");
  ASSERT_NE(p1, std::string::npos) << o;
  ASSERT_NE(p2, std::string::npos) << o;
  std::size_t title = o.find("Current Value of All Funds"), first = o.find("Fidelity Contra   1250.000   152340.25");
  std::size_t total = o.find("TOTAL VALUE");
  EXPECT_TRUE(p1 < title && title < first && first < p2 && p2 < total) << o;
  // One line per row: the fund's figures stand on its line, in order.
  std::size_t eol = o.find('\n', first);
  std::string row = o.substr(first, eol - first);
  EXPECT_TRUE(Has(row, "128.41") && row.find("128.41") < row.find("160512.50") && Has(row, "5.36")) << row;
  EXPECT_TRUE(Has(o, "Cr\xC3\xA9""dit Europe \xE2\x82\xAC")) << o;  // UTF-8 on the terminal
  EXPECT_FALSE(Has(o, "Press any key")) << "the pause is no text of the page";
  EXPECT_TRUE(Has(r.err, "Screen page 1 is saved as " + t.Path("png") + "/page-0001.png\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "Press any key to continue. (Return, Escape or a letter): ")) << r.err;
  // Without a picture directory the text alone.
  Outcome plain = t.Go("valuation", "Screen\nOK\n\n\n\n\n");
  EXPECT_TRUE(Has(plain.out, "-- screen page 2 --\n")) << plain.out;
  EXPECT_FALSE(Has(plain.err, "is saved as")) << plain.err;
}

// The sample reports index their thirteen funds in no time: no meter line.
// --quiet and LEDGERLY_QUIET=1 are taken by every program.
TEST(TerminalMeters, QuickJobsShowNoMeterAndEveryProgramTakesQuiet) {
  TerminalRun t;
  for (const char* program : {"valuation", "tradelog"}) {
    Outcome plain = t.Go(program, "Screen\nOK\n\n\n\n\n\n\n");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("-- screen page 1 --"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err.find("%"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("please wait"), std::string::npos) << plain.err;
    Outcome quiet = t.Go(program, "Screen\nOK\n\n\n\n\n\n\n", "", "--quiet");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, plain.out);
    Outcome env = t.Go(program, "Screen\nOK\n\n\n\n\n\n\n", "LEDGERLY_QUIET=1");
    EXPECT_EQ(env.status, 0) << env.err;
  }
  const std::string bin = LEDGERLY_BINARY_DIR;
  EXPECT_EQ(std::system((bin + "/tools/calchost --quiet --help >/dev/null").c_str()), 0);
  EXPECT_EQ(std::system(("cd '" + t.Path("") + "' && " + bin + "/tools/ledgerly --quiet reindex FUND.DBF >/dev/null").c_str()), 0);
  EXPECT_EQ(std::system(("cd '" + t.Path("") + "' && " + bin + "/tools/ledgerly reindex --quiet FUND.DBF >/dev/null").c_str()), 0);
}

}  // namespace
