// The markup calculators' dialogs, driven by a script as a person would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "calc/loandialog.h"
#include "calc/markup.h"
#include "calc/session.h"
#include "platform/resources.h"

using calctest::Session;

namespace {

// Each dialog procedure hands its own state object to the shared handler, and the state outlives
// the dialog box. Tests that need a known start assign a default MarkupState first; a test that
// skips this inherits the price kept by an earlier one.
calc::MarkupState gCost, gPrice;
bool gFocusOnPriceAfterCompute = false;

BOOL CostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  BOOL r = calc::MarkupDialogProc(calc::kOnCost, gCost, h, m, w, l);
  // The focus is read after the handler has dealt with button 105, so it is where the computation
  // left it. The null check matters: without it a missing control 101 and no focus at all would
  // compare equal.
  if (m == WM_COMMAND && LOWORD(static_cast<DWORD>(w)) == 105)
    gFocusOnPriceAfterCompute = GetFocus() != nullptr && GetFocus() == GetDlgItem(h, 101);
  return r;
}
BOOL PriceProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return calc::MarkupDialogProc(calc::kOnPrice, gPrice, h, m, w, l);
}

HINSTANCE Module() {
  // The initializer runs once per process, so both templates are registered a single time and
  // every DialogBox call shares the same instance.
  static HINSTANCE h = [] {
    HINSTANCE i = platform::CreateModuleInstance("markuptest");
    platform::RegisterDialogTemplate(i, *calc::kOnCost.pTemplate);
    platform::RegisterDialogTemplate(i, *calc::kOnPrice.pTemplate);
    return i;
  }();
  return h;
}

// Builds four commands, one per line: fill 101 with the price and 102 with the cost, compute with
// 105, then leave with 104. The session holding the script must exist before DialogBox runs.
std::string Script(const char* name, const std::string& price, const std::string& cost) {
  std::string d = std::string("dialog ") + name;
  return d + " text 101 " + price + "\n" + d + " text 102 " + cost + "\n" + d + " click 105\n" + d + " click 104\n";
}

int RunCost() { return DialogBox(Module(), "STMKUPCO", nullptr, CostProc); }
int RunPrice() { return DialogBox(Module(), "STMKUPPR", nullptr, PriceProc); }

}  // namespace

TEST(Markup, Formulas) {
  // The same difference of 50 is divided by the cost here, 50 / 100, and by the price in the next
  // check, 50 / 150.
  EXPECT_DOUBLE_EQ(calc::Markup(calc::kOnCost, 150, 100), 50);
  EXPECT_DOUBLE_EQ(calc::Markup(calc::kOnPrice, 150, 100), 100.0 / 3);
  // A zero divisor, the cost here and the price below, yields 0 instead of a division by zero.
  EXPECT_EQ(calc::Markup(calc::kOnCost, 150, 0), 0);
  EXPECT_EQ(calc::Markup(calc::kOnPrice, 0, 100), 0);
}

TEST(Markup, DialogsComputeTheMarkup) {
  struct Case {
    bool bOnPrice;
    const char *price, *cost;
    // The expected text of field 103, padded on the left to seven characters, so the leading
    // spaces count. An empty string means the field is left blank.
    std::string shown;
  } cases[] = {
      {false, "150", "100", "  50.00"}, {false, "100", "150", " -33.33"}, {false, "150", "0", "   0.00"},
      {true, "150", "100", "  33.33"},  {true, "0", "100", "   0.00"},    {true, "80", "0", " 100.00"},
      {false, "1e40", "1", calc::FormatField("%7.2f", 1e42).c_str()},
      // Thousands separators between groups of three are read whole.
      {false, "1,500", "1,000", "  50.00"}, {true, " 1,234,567.5 ", "617,283.75", "  50.00"},
      // Unreadable numbers give no result.
      {false, "  150abc", "100", ""}, {false, "abc", "100", ""}, {false, "$150", "100", ""},
      {false, "12,50", "10", ""}, {true, "150", "1,00", ""}, {false, "1,5000", "1", ""},
      {false, "150", "inf", ""}, {true, "1e999", "1", ""},
  };
  for (const Case& c : cases) {
    // Each case needs a default state, because a price kept from the case before would otherwise
    // carry over.
    gCost = gPrice = calc::MarkupState{};
    Session s(Script(c.bOnPrice ? "STMKUPPR" : "STMKUPCO", c.price, c.cost));
    // Leaving through button 104 makes DialogBox return 1.
    EXPECT_EQ(c.bOnPrice ? RunPrice() : RunCost(), 1);
    auto d = s.Dialog();
    EXPECT_EQ(d["caption"], c.bOnPrice ? "Markup Over Price" : "Markup Over Cost");
    EXPECT_EQ(d["controls.103"], c.shown) << c.price << " " << c.cost;
    EXPECT_EQ(d["controls.202"], c.bOnPrice ? "Markup % of Price" : "Markup % of Cost");
  }
}

TEST(Markup, EmptyPriceKeepsThePreviousOne) {
  // Reset only here: the blocks below depend on the price that the first one leaves in gCost.
  gCost = calc::MarkupState{};
  {
    // The text command without a value empties the price field. The second computation then uses
    // the kept 150 against a cost of 120: 30 / 120 is 25 %.
    Session s(
        "dialog STMKUPCO text 101 150\ndialog STMKUPCO text 102 100\ndialog STMKUPCO click 105\n"
        "dialog STMKUPCO text 101\ndialog STMKUPCO text 102 120\ndialog STMKUPCO click 105\n"
        "dialog STMKUPCO close\n");
    RunCost();
    EXPECT_EQ(s.Dialog()["controls.103"], "  25.00");
  }
  {
    // The price outlives the dialog; an unreadable price gives no result and keeps it.
    Session s("dialog STMKUPCO text 101 abc\ndialog STMKUPCO text 102 75\ndialog STMKUPCO click 105\n"
              "dialog STMKUPCO click 104\n");
    RunCost();
    EXPECT_EQ(s.Dialog()["controls.103"], "");
    EXPECT_EQ(gCost.old, 150);
  }
  {
    // The kept price computes again with a readable cost; an empty cost is 0: no markup.
    Session s("dialog STMKUPCO text 102 75\ndialog STMKUPCO click 105\ndialog STMKUPCO text 102\n"
              "dialog STMKUPCO click 105\ndialog STMKUPCO click 104\n");
    RunCost();
    // The first click computes 150 over 75, which is 100 %. Seeing 0.00 therefore shows that the
    // second click, with the cost emptied, replaced that result.
    EXPECT_EQ(s.Dialog()["controls.103"], "   0.00");
    EXPECT_EQ(gCost.ans, 0);
  }
  {
    // An unreadable cost gives no result either.
    Session s("dialog STMKUPCO text 102 nan\ndialog STMKUPCO click 105\ndialog STMKUPCO click 104\n");
    RunCost();
    EXPECT_EQ(s.Dialog()["controls.103"], "");
    EXPECT_EQ(gCost.old, 150);
  }
}

TEST(Markup, ComputeLeavesTheFocusOnThePrice) {
  // CostProc only writes this flag on a click of 105, so it has to be cleared to keep an earlier
  // test's value from passing for this one. The script never touches field 101, and the markup
  // itself is not checked.
  gFocusOnPriceAfterCompute = false;
  Session s("dialog STMKUPCO text 102 10\ndialog STMKUPCO click 105\ndialog STMKUPCO close\n");
  RunCost();
  EXPECT_TRUE(gFocusOnPriceAfterCompute);
}

TEST(Markup, HelpButtonOpensTheLibrarysTopic) {
  {
    // The help button leaves the dialog open, so the script still has to close it.
    Session s("dialog STMKUPCO click 135\ndialog STMKUPCO click 104\n");
    RunCost();
    auto help = s.Records("help");
    // An ASSERT, because help[0] below must not be read from an empty list.
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0]["context"], "205");
    EXPECT_EQ(help[0]["file"], "sumtool.hlp");
  }
  {
    Session s("dialog STMKUPPR click 135\ndialog STMKUPPR close\n");
    RunPrice();
    auto help = s.Records("help");
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0]["context"], "206");
  }
}

TEST(Markup, ResultFieldTakesNoTyping) {
  Session s("dialog STMKUPCO text 103 5\n");
  // The death test runs the dialog in a child process, so the exit with code 4 does not end the
  // test program. The pattern is matched against what the child wrote to stderr.
  EXPECT_EXIT(RunCost(), testing::ExitedWithCode(4), "control 103 of dialog STMKUPCO.*disabled");
}

TEST(Markup, ScanNumber) {
  struct Good {
    const char* text;
    // A thousands separator of 0 means that none is accepted, as in the last row.
    char cThousand, cDecimal;
    double value;
  } good[] = {
      {"  12.5 ", ',', '.', 12.5},  {"-20", ',', '.', -20},         {"+7", ',', '.', 7},
      {"1,500", ',', '.', 1500},    {"12,345,678.25", ',', '.', 12345678.25}, {".5", ',', '.', 0.5},
      {"5.", ',', '.', 5},          {"1e3", ',', '.', 1000},        {"2.5E-2", ',', '.', 0.025},
      {"1.500,25", '.', ',', 1500.25}, {"12,50", '.', ',', 12.5},   {"1 500", ' ', '.', 1500},
      {"1500", 0, '.', 1500},
  };
  for (const Good& g : good) {
    double v = 7;
    EXPECT_TRUE(calc::ScanNumber(g.text, &v, g.cThousand, g.cDecimal)) << g.text;
    EXPECT_EQ(v, g.value) << g.text;
  }
  // These use the default separators. Groups after a comma need exactly three digits and the first
  // group at most three, so "1,5000" and "1500,000" both fail. Forms that strtod would accept,
  // such as "inf", "nan" and "0x10", are refused too.
  for (const char* bad : {"", "  ", "abc", "inf", "nan", "1e999", "-1e999", "12.5kg", "$150", "12,50", "1,5000",
                          "1500,000", ",500", "1,", "1,,500", "--5", "1e", "0x10", "1.2.3", "5 5"}) {
    // The 7 is a marker: a failed scan must leave the caller's value as it was.
    double v = 7;
    EXPECT_FALSE(calc::ScanNumber(bad, &v)) << bad;
    EXPECT_EQ(v, 7) << bad;
  }
  double v = 7;
  EXPECT_FALSE(calc::ScanNumber("1,500", &v, 0, '.'));  // no thousands separator set
  // With the point as thousands separator, "1.50" has a group of only two digits.
  EXPECT_FALSE(calc::ScanNumber("1.50", &v, '.', ','));
  EXPECT_EQ(v, 7);
}

TEST(Markup, RegionalSeparators) {
  // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/markup-intl-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  const char* before = std::getenv("LEDGERLY_WINDIR");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  std::string saved = before ? before : "";
  setenv("LEDGERLY_WINDIR", dir.c_str(), 1);
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // dialog reads its separators.
  std::ofstream(dir + "/WIN.INI") << "[intl]\nsThousand=.\nsDecimal=,\n";
  gCost = calc::MarkupState{};
  {
    // Read as 1500 and 1000, which gives 500 / 1000, or 50 %.
    Session s(Script("STMKUPCO", "1.500,00", "1.000"));
    RunCost();
    EXPECT_EQ(s.Dialog()["controls.103"], "  50.00");
  }
  {
    Session s(Script("STMKUPCO", "12,50", "10"));
    RunCost();
    EXPECT_EQ(s.Dialog()["controls.103"], "  25.00");
  }
  {
    Session s(Script("STMKUPCO", "1,500.00", "1000"));  // not this region's way of writing it
    RunCost();
    EXPECT_EQ(s.Dialog()["controls.103"], "");
  }
  // The environment belongs to the whole process; left alone, later tests would look for their
  // settings in the directory removed below.
  if (before) setenv("LEDGERLY_WINDIR", saved.c_str(), 1);
  else unsetenv("LEDGERLY_WINDIR");
  std::filesystem::remove_all(dir);
}
