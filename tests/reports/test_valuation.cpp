// End-to-end tests of valuation: the program run under a script on small
// funds tables, its transcript and its PDF read back word by word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "report/pdfwords.h"
#include "runprog.h"

namespace {

using testrun::Has;
using testrun::Records;

// Page geometry of the printer: the origin is 100 dots (1/3 inch) in from the
// page's corner and a report unit is 3 dots (0.72 points).
constexpr double kOrigin = 24.0;
constexpr double kUnit = 0.72;

std::string Fund(int number, const std::string& name, const std::string& totVal) {
  return std::to_string(number) + " | " + name + " | 10.000 | 90.00 | 9.00 | 8.50 | " + totVal +
         " | 0.00 | 0.00 | 2024-01-31\n";
}

// The record size an index file's header names.
std::size_t BtSize(const std::string& f) { return byteorder::Get32(f.data() + 16); }

// One run of valuation to out.pdf; the words of the PDF.
std::vector<testpdf::Word> PrintReport(const testrun::Session& s, testrun::Result* pResult) {
  *pResult = s.Run("valuation", testrun::PrintTo(s.Path("out.pdf")));
  return testpdf::ReadWords(s.Path("out.pdf"));
}

TEST(Valuation, ThreeFundsTotalTheirCurrentValues) {
  testrun::Session s;
  ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(1, "Alpha", "100.50") + Fund(2, "Beta", "200.00") +
                      Fund(3, "Gamma", "0.25")));
  testrun::Result r;
  auto words = PrintReport(s, &r);
  ASSERT_EQ(0, r.status) << r.err;

  // Transcript: the device dialog chose the printer, the job went to the file, then "Done Report.".
  auto dialogs = Records(r, "dialog");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_TRUE(Has(dialogs[0], "\"name\":\"DEFAULT\""));
  EXPECT_TRUE(Has(dialogs[0], "\"caption\":\"Output Device\""));
  EXPECT_TRUE(Has(dialogs[0], "\"result\":100"));
  auto boxes = Records(r, "msgbox");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(Has(boxes[0], "\"caption\":\"valuation.rep\",\"text\":\"Done Report.\",\"icon\":\"information\""));
  ASSERT_EQ(1u, Records(r, "print").size());

  ASSERT_EQ(1, testpdf::PageCount(words));
  const testpdf::Word* total = testpdf::Find(words, "300.75");
  ASSERT_NE(nullptr, total);
  // The total stands at the footer's VALUE box (x 381), left-aligned, below the rule.
  EXPECT_NEAR(kOrigin + 381 * kUnit, total->xMin, 1.5);
  const testpdf::Word* rule = testpdf::Find(words, "--------------------");
  ASSERT_NE(nullptr, rule);
  EXPECT_LT(rule->yMax, total->yMin + 1);
  const testpdf::Word* label = testpdf::Find(words, "TOTAL");
  ASSERT_NE(nullptr, label);
  EXPECT_NEAR(kOrigin + 18 * kUnit, label->xMin, 1.5);

  // Three value lines, 48 report units apart (the band ends at 22 + 26), names at x 0.
  const char* names[] = {"Alpha", "Beta", "Gamma"};
  const char* values[] = {"100.50", "200.00", "0.25"};
  double previous = 0;
  for (int i = 0; i < 3; ++i) {
    const testpdf::Word* n = testpdf::Find(words, names[i]);
    ASSERT_NE(nullptr, n) << names[i];
    EXPECT_NEAR(kOrigin, n->xMin, 1.0);
    if (i) {
      EXPECT_NEAR(48 * kUnit, n->yMin - previous, 0.5) << names[i];
    }
    previous = n->yMin;
    const testpdf::Word* v = testpdf::Find(words, values[i]);
    ASSERT_NE(nullptr, v) << values[i];
    EXPECT_NEAR(n->yMin, v->yMin, 0.5);
    EXPECT_NEAR(kOrigin + 393 * kUnit, v->xMin, 1.5);  // the TOT_VAL column
  }
  // The title is centred over its box (x 122, width 405).
  const testpdf::Word* first = testpdf::Find(words, "Current");
  const testpdf::Word* last = testpdf::Find(words, "Funds");
  ASSERT_TRUE(first && last);
  EXPECT_NEAR(kOrigin + (122 + 405 / 2.0) * kUnit, (first->xMin + last->xMax) / 2, 2.0);
  // The first record follows the heading: title band (34 + 50), heading band (up to 71), then 22.
  const testpdf::Word* alpha = testpdf::Find(words, "Alpha");
  EXPECT_NEAR(kOrigin + (84 + 71 + 22) * kUnit, alpha->yMin, 3.0);
}

TEST(Valuation, HeadingPrintsOnceAndPagesBreakBeforeARecordThatDoesNotFit) {
  testrun::Session s;
  std::string src = testrun::FundFields();
  for (int i = 1; i <= 40; ++i) src += Fund(i, "Fund" + std::to_string(i), "1.00");
  ASSERT_TRUE(s.Table(src));
  testrun::Result r;
  auto words = PrintReport(s, &r);
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(3, testpdf::PageCount(words));
  EXPECT_EQ(3u, Records(r, "page").size());
  int shares = 0;
  for (const auto& w : words) shares += w.text == "Shares";
  EXPECT_EQ(1, shares);
  EXPECT_EQ(1, testpdf::Find(words, "Shares")->page);
  // The printable height is 900 units: 15 records follow the 155 units of
  // title and heading on page 1 (155 + 15 x 48 = 875), 19 fill page 2.
  EXPECT_EQ(1, testpdf::Find(words, "Fund15")->page);
  EXPECT_EQ(2, testpdf::Find(words, "Fund16")->page);
  EXPECT_EQ(2, testpdf::Find(words, "Fund34")->page);
  EXPECT_EQ(3, testpdf::Find(words, "Fund35")->page);
  // The record that did not fit moves to the very top of the next page; the
  // next records follow at the usual 48 units (26 after the moved band, then 22).
  const double top = testpdf::Find(words, "Fund16")->yMin;
  EXPECT_NEAR(kOrigin, top, 1.0);
  EXPECT_NEAR(48 * kUnit, testpdf::Find(words, "Fund17")->yMin - top, 0.5);
  EXPECT_NEAR(top, testpdf::Find(words, "Fund35")->yMin, 0.5);
  const testpdf::Word* total = testpdf::Find(words, "40.00");
  ASSERT_NE(nullptr, total);
  EXPECT_EQ(3, total->page);
}

TEST(Valuation, NumbersTooWideForTheirBoxShowTheOverflowMark) {
  testrun::Session s;
  std::string src = testrun::FundFields();
  // 11 x 99,999,999,999.99 has 13 integer digits: more than "12#.2#" holds.
  for (int i = 1; i <= 11; ++i) src += Fund(i, "Big" + std::to_string(i), "99999999999.99");
  ASSERT_TRUE(s.Table(src));
  testrun::Result r;
  auto words = PrintReport(s, &r);
  ASSERT_EQ(0, r.status) << r.err;
  // No number is shown with digits missing: every word with a digit is a whole value of the table.
  for (const auto& w : words) {
    if (w.text.find_first_of("0123456789") == std::string::npos) continue;
    bool whole = w.text == "99999999999.99" || w.text.rfind("Big", 0) == 0 || w.text == "10.000" ||
                 w.text == "90.00" || w.text == "9.00" || w.text == "8.50" || w.text == "0.00";
    EXPECT_TRUE(whole) << "cut number " << w.text;
  }
  // The footer's VALUE box shows the mark: stars only, at its left edge, within its 92 units.
  const testpdf::Word* label = testpdf::Find(words, "TOTAL");
  ASSERT_NE(nullptr, label);
  const testpdf::Word* mark = nullptr;
  for (const auto& w : words)
    if (w.page == label->page && std::fabs(w.yMin - label->yMin) < 3 && w.text.find('*') != std::string::npos)
      mark = &w;
  ASSERT_NE(nullptr, mark) << "no overflow mark beside TOTAL VALUE";
  EXPECT_EQ(std::string::npos, mark->text.find_first_not_of('*')) << mark->text;
  EXPECT_GE(mark->text.size(), 5u);
  EXPECT_NEAR(kOrigin + 381 * kUnit, mark->xMin, 1.5);
  EXPECT_LE(mark->xMax, kOrigin + (381 + 92) * kUnit + 0.5);
}

// Grand totals are exact to the cent (checked against integer cents) and never read -0.00.
TEST(Valuation, GrandTotalsAreExactToTheCent) {
  struct Case {
    std::vector<std::string> values;
    const char* total;
  };
  std::vector<Case> cases = {
      {{"100.50", "200.00", "0.25"}, "300.75"},
      {{"1250.10", "-1250.10"}, "0.00"},
      {{"-0.05", "0.01", "0.01"}, "-0.03"},
      {{"0.10", "0.20", "0.30", "0.40"}, "1.00"},
      // Thirteen characters overhang the 92-unit box by less than a digit: shown whole.
      {{"1250869564.95", "1250869564.96"}, "2501739129.91"},
  };
  // Tables of random cent values on which a running double, printed through
  // "%f" and cut to two decimals, is a cent off; the totals stay narrow
  // enough for their box (big deposits and withdrawals that nearly cancel).
  std::uint64_t seed = 7;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  static char totals[3][32];
  for (int t = 0, tries = 0; t < 3; ++tries) {
    ASSERT_LT(tries, 1000) << "no table found on which doubles drift";
    Case c;
    long long cents = 0;
    double running = 0;
    for (int i = 0; i < 200; ++i) {
      // A deposit up to 9,999,999,999.99, then a withdrawal of it less up to 1,000,000.00.
      static long long last = 0;
      long long v = i % 2 ? -(last - static_cast<long long>(next() % 100000000ULL))
                          : static_cast<long long>(next() % 999999999999ULL);
      last = v;
      cents += v;
      long long a = v < 0 ? -v : v;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", a / 100, a % 100);
      c.values.push_back(buf);
      running += std::strtod(buf, nullptr);
    }
    long long a = cents < 0 ? -cents : cents;
    std::snprintf(totals[t], sizeof totals[t], "%s%lld.%02lld", cents < 0 ? "-" : "", a / 100, a % 100);
    char viaDouble[64];
    std::snprintf(viaDouble, sizeof viaDouble, "%f", running);
    std::string cut = viaDouble;
    cut.resize(cut.find('.') + 3);
    if (cut == totals[t]) continue;  // the double got this one right: not a fixture that tells
    c.total = totals[t];
    cases.push_back(c);
    ++t;
  }
  for (const auto& c : cases) {
    testrun::Session s;
    std::string src = testrun::FundFields();
    for (std::size_t i = 0; i < c.values.size(); ++i) src += Fund(static_cast<int>(i + 1), "F" + std::to_string(i), c.values[i]);
    ASSERT_TRUE(s.Table(src));
    testrun::Result r;
    auto words = PrintReport(s, &r);
    ASSERT_EQ(0, r.status) << r.err;
    const testpdf::Word* label = testpdf::Find(words, "TOTAL");
    ASSERT_NE(nullptr, label) << c.total;
    const testpdf::Word* value = nullptr;
    for (const auto& w : words)
      if (w.page == label->page && std::fabs(w.yMin - label->yMin) < 3 && w.xMin > label->xMax + 50) value = &w;
    ASSERT_NE(nullptr, value) << c.total;
    EXPECT_EQ(c.total, value->text);
    EXPECT_NEAR(kOrigin + 381 * kUnit, value->xMin, 1.5);
  }
}

TEST(Valuation, AnEmptyOrDamagedFundIndexIsRebuiltAndReported) {
  // FUND.1 left by a full disk (0 bytes), cut short, or with its root's first
  // child pointing back at the root.
  struct Case {
    const char* what;
    void (*spoil)(std::string& f);
  } cases[] = {
      {"0 bytes", [](std::string& f) { f.clear(); }},
      {"cut inside its header", [](std::string& f) { f.resize(12); }},
      {"a page loop",
       [](std::string& f) {
         auto u32 = [&](std::size_t at) { return byteorder::Get32(f.data() + at); };
         std::size_t size = u32(16), root = u32(8);
         std::size_t child = u32(root * size + 1);
         byteorder::Put32(f.data() + child * size + 1, static_cast<std::uint32_t>(root));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testrun::Session s;
    std::string rows;
    for (int i = 1; i <= 60; ++i) rows += Fund(i, "Fund" + std::to_string(i), "1.00");
    ASSERT_TRUE(s.Table(testrun::FundFields() + rows));
    testrun::Result r;
    PrintReport(s, &r);  // builds FUND.1
    ASSERT_EQ(0, r.status) << r.err;
    std::string f = testutil::ReadFile(s.Path("FUND.1"));
    ASSERT_GT(f.size(), 3 * BtSize(f));
    c.spoil(f);
    testutil::WriteFile(s.Path("FUND.1"), f);
    r = s.Run("valuation", {"dialog DEFAULT click 100", "dialog DEFAULT click 1", "msgbox ok",
                            "print " + s.Path("out.pdf"), "msgbox ok"});
    ASSERT_EQ(0, r.status) << r.err;
    auto boxes = Records(r, "msgbox");
    ASSERT_EQ(2u, boxes.size());
    EXPECT_TRUE(Has(boxes[0], "Detected an invalid index header. Indexes will be rebuilt."));
    EXPECT_TRUE(Has(boxes[1], "Done Report."));
    auto words = testpdf::ReadWords(s.Path("out.pdf"));
    for (int i = 1; i <= 60; ++i) EXPECT_EQ(1, std::count_if(words.begin(), words.end(), [&](auto& w) {
                                                 return w.text == "Fund" + std::to_string(i);
                                               })) << i;
    EXPECT_NE(nullptr, testpdf::Find(words, "60.00"));  // the total of all 60
  }
}

TEST(Valuation, EmptyTablePrintsOnlyTheTitle) {
  testrun::Session s;
  ASSERT_TRUE(s.Table(testrun::FundFields()));
  testrun::Result r;
  auto words = PrintReport(s, &r);
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(5u, words.size());  // "Current Value of All Funds"
  EXPECT_EQ(nullptr, testpdf::Find(words, "TOTAL"));
  EXPECT_EQ(1u, Records(r, "msgbox").size());
}

// Tables that cannot be used: a clear message, no report, nothing written next to them.
TEST(Valuation, UnusableTableEndsWithAMessageAndTouchesNothing) {
  struct Case {
    const char* name;
    std::string bytes;  // "" leaves the table out
    const char* reason;
  } cases[] = {
      {"missing", "", "File not found"},
      {"too short", "\x03garbage", "too short"},
      {"foreign header", std::string(64, 'x'), "header cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testrun::Session s;
    if (!c.bytes.empty()) testutil::WriteFile(s.Path("FUND.DBF"), c.bytes);
    testrun::Result r = s.Run("valuation", {"dialog DEFAULT click 100", "dialog DEFAULT click 1", "msgbox ok",
                                             "msgbox ok", "msgbox ok"});
    EXPECT_EQ(1, r.status) << r.err;
    auto boxes = Records(r, "msgbox");
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(Has(boxes.back(), "Unable to open the table FUND.DBF (")) << boxes.back();
    EXPECT_TRUE(Has(boxes.back(), c.reason)) << boxes.back();
    EXPECT_TRUE(Has(boxes.back(), "\"icon\":\"stop\""));
    EXPECT_TRUE(Records(r, "print").empty());
    EXPECT_FALSE(testutil::Exists(s.Path("out.pdf")));
    if (c.bytes.empty())
      EXPECT_FALSE(testutil::Exists(s.Path("FUND.DBF")));
    else
      EXPECT_EQ(c.bytes, testutil::ReadFile(s.Path("FUND.DBF")));
    EXPECT_FALSE(testutil::Exists(s.Path("FUND.1")));
  }
}

TEST(Valuation, UnattendedPrinterOptionNeedsNoAnswers) {
  testrun::Session s;
  ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(7, "Solo", "12.34")));
  testrun::Result r = s.Run("valuation", {}, {"--printer", "report.pdf"}, false);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(Records(r, "dialog").empty() || !Has(Records(r, "dialog")[0], "DEFAULT"));
  auto boxes = Records(r, "msgbox");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(Has(boxes[0], "Done Report."));
  auto words = testpdf::ReadWords(s.Path("report.pdf"));
  EXPECT_NE(nullptr, testpdf::Find(words, "12.34"));
  EXPECT_NE(nullptr, testpdf::Find(words, "Solo"));
}

TEST(Valuation, TablesOptionReadsAnotherDirectory) {
  testrun::Session s;
  std::string error;
  ASSERT_TRUE(s.Table(testrun::FundFields() + Fund(7, "Elsewhere", "5.00"), &error)) << error;
  testrun::Session other;  // runs in its own directory, reads the tables of s
  testrun::Result r = other.Run("valuation", {}, {"--tables", s.Dir().path(), "--printer", "here.pdf"}, false);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(nullptr, testpdf::Find(testpdf::ReadWords(other.Path("here.pdf")), "Elsewhere"));
  EXPECT_TRUE(testutil::Exists(s.Path("FUND.1")));  // the index is built next to the table
}

}  // namespace

namespace {

// --paper A4: the PDF is A4, the layout keeps its place from the top left
// corner, and pages break at A4's height (969 printable units instead of 900).
TEST(Valuation, PaperOptionChoosesThePdfsPaper) {
  struct Case {
    std::vector<std::string> args;
    const char* size;
    const char* firstOnPage2;
  };
  const Case cases[] = {
      {{"--printer", "r.pdf"}, "612 x 792 pts (letter)", "Fund16"},
      {{"--printer", "r.pdf", "--paper", "A4"}, "(A4)", "Fund17"},
      {{"--paper", "Letter", "--printer", "r.pdf"}, "612 x 792 pts (letter)", "Fund16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    testrun::Session s;
    std::string src = testrun::FundFields();
    for (int i = 1; i <= 40; ++i) src += Fund(i, "Fund" + std::to_string(i), "1.00");
    ASSERT_TRUE(s.Table(src));
    testrun::Result r = s.Run("valuation", {}, c.args, false);
    ASSERT_EQ(0, r.status) << r.err;
    FILE* f = popen(("pdfinfo '" + s.Path("r.pdf") + "'").c_str(), "r");
    ASSERT_NE(nullptr, f);
    std::string info;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) info += buf;
    pclose(f);
    EXPECT_TRUE(Has(info, c.size)) << info;
    auto words = testpdf::ReadWords(s.Path("r.pdf"));
    const testpdf::Word* first = testpdf::Find(words, c.firstOnPage2);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(2, first->page);
    EXPECT_NEAR(kOrigin, first->yMin, 1.0);
    EXPECT_NEAR(kOrigin, testpdf::Find(words, "Fund1")->xMin, 1.0);
  }
  testrun::Session s;
  testrun::Result r = s.Run("valuation", {}, {"--printer", "r.pdf", "--paper", "B5"}, false);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(Has(r.err, "--paper needs A4 or Letter")) << r.err;
}

}  // namespace
