// End-to-end tests of valuation: the program run under a script on small
// funds tables, its transcript and its PDF read back word by word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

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

TEST(Valuation, GrandTotalTooWideForItsPicturePrintsInFixedForm) {
  testrun::Session s;
  std::string src = testrun::FundFields();
  // 11 x 99,999,999,999.99 has 13 integer digits: more than "12#.2#" holds.
  for (int i = 1; i <= 11; ++i) src += Fund(i, "Big" + std::to_string(i), "99999999999.99");
  ASSERT_TRUE(s.Table(src));
  testrun::Result r;
  auto words = PrintReport(s, &r);
  ASSERT_EQ(0, r.status) << r.err;
  // The total as the report adds it up (in doubles), in the "%f" form.
  double sum = 0;
  for (int i = 0; i < 11; ++i) sum += 99999999999.99;
  char expected[64];
  std::snprintf(expected, sizeof expected, "%f", sum);
  const testpdf::Word* total = testpdf::Find(words, expected);
  ASSERT_NE(nullptr, total) << "the total in its %f form";
  EXPECT_NEAR(kOrigin + 381 * kUnit, total->xMin, 1.5);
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
