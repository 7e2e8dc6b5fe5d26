// End-to-end tests of tradelog: transactions under their funds, on the
// printer (PDF read back) and on the screen (PNG pages read back).
#include <cairo.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report/pdfwords.h"
#include "runprog.h"

namespace {

using testrun::Has;
using testrun::Records;

constexpr double kOrigin = 24.0;  // the printer's origin, points
constexpr double kUnit = 0.72;    // one report unit, points

std::string Item(int number, const std::string& date, const std::string& price) {
  return std::to_string(number) + " | " + date + " | BUY | " + price + " | 10.000 | 0.00 | 4.95 | 100.00\n";
}

std::string FundRow(int number, const std::string& name) {
  return std::to_string(number) + " | " + name + " | 1.000 | 1.00 | 1.00 | 1.00 | 1.00 | 0.00 | 0.00 | 2024-01-31\n";
}

// Funds 1 (FundA) and 2 (FundB, FundC: two funds share the number); transactions for 1, 2 and 9 (no fund).
void Fixture(const testrun::Session& s) {
  ASSERT_TRUE(s.Table(testrun::FundFields() + FundRow(2, "FundB") + FundRow(1, "FundA") + FundRow(2, "FundC")));
  ASSERT_TRUE(s.Table(testrun::LineItemFields() + Item(1, "2023-01-15", "11.11") + Item(9, "2023-02-01", "99.99") +
                      Item(2, "2023-03-20", "22.22")));
}

int Count(const std::vector<testpdf::Word>& words, const std::string& text) {
  return static_cast<int>(std::count_if(words.begin(), words.end(), [&](auto& w) { return w.text == text; }));
}

TEST(Tradelog, EachTransactionPrintsOneBlockPerMatchingFund) {
  testrun::Session s;
  Fixture(s);
  testrun::Result r = s.Run("tradelog", testrun::PrintTo(s.Path("out.pdf")));
  ASSERT_EQ(0, r.status) << r.err;
  auto boxes = Records(r, "msgbox");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(Has(boxes[0], "\"caption\":\"tradelog.rep\",\"text\":\"Done Report.\""));
  auto words = testpdf::ReadWords(s.Path("out.pdf"));

  EXPECT_EQ(3, Count(words, "Commissions"));  // FundA once, FundB and FundC for the same transaction
  EXPECT_EQ(1, Count(words, "11.11"));
  EXPECT_EQ(2, Count(words, "22.22"));
  EXPECT_EQ(0, Count(words, "99.99"));  // a transaction without a fund prints nothing
  EXPECT_EQ(0, Count(words, "02/01/2023"));
  EXPECT_EQ(1, Count(words, "01/15/2023"));  // the default date order, month/day/year

  // Blocks in the order of LINEITEM.DBF, funds in NUMBER order, 82 units apart.
  const testpdf::Word* alpha = testpdf::Find(words, "FundA");
  const testpdf::Word* beta = testpdf::Find(words, "FundB");
  const testpdf::Word* gamma = testpdf::Find(words, "FundC");
  ASSERT_TRUE(alpha && beta && gamma);
  EXPECT_NEAR(82 * kUnit, beta->yMin - alpha->yMin, 0.5);
  EXPECT_NEAR(82 * kUnit, gamma->yMin - beta->yMin, 0.5);
  EXPECT_NEAR(kOrigin, alpha->xMin, 1.0);

  // Labels and values of the first block at their columns.
  struct Column {
    const char* text;
    int x;
  } columns[] = {{"Trade", 120}, {"Type", 205}, {"Price", 248}, {"Traded", 292}, {"Dividends", 383},
                 {"Commissions", 461}, {"Book", 564}, {"11.11", 247}, {"BUY", 212}, {"01/15/2023", 120},
                 {"4.95", 483}, {"100.00", 569}, {"10.000", 304}};
  for (const Column& c : columns) {
    const testpdf::Word* w = testpdf::Find(words, c.text);
    ASSERT_NE(nullptr, w) << c.text;
    EXPECT_NEAR(kOrigin + c.x * kUnit, w->xMin, 1.5) << c.text;
  }
  // The value row sits 44 units below the label row (56 - 12).
  EXPECT_NEAR(44 * kUnit, testpdf::Find(words, "11.11")->yMin - testpdf::Find(words, "Price")->yMin, 3.0);
  // The title, centred in its box (x 132, width 385).
  const testpdf::Word* first = testpdf::Find(words, "Fund");
  const testpdf::Word* last = testpdf::Find(words, "Report");
  ASSERT_TRUE(first && last);
  EXPECT_NEAR(kOrigin + (132 + 385 / 2.0) * kUnit, (first->xMin + last->xMax) / 2, 2.0);
}

TEST(Tradelog, TradeDateFollowsTheRegionalSettings) {
  struct Case {
    const char* ini;
    const char* expected;
  } cases[] = {{"", "01/15/2023"}, {"[intl]\niDate=1\nsDate=.\n", "15.01.2023"}, {"[intl]\niDate=2\nsDate=-\n", "2023-01-15"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    testrun::Session s;
    Fixture(s);
    if (*c.ini) testutil::WriteFile(s.Win() + "/WIN.INI", c.ini);
    testrun::Result r = s.Run("tradelog", testrun::PrintTo(s.Path("out.pdf")));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, Count(testpdf::ReadWords(s.Path("out.pdf")), c.expected));
  }
}

TEST(Tradelog, BlocksCrossPageBreaksWithoutRepeatingLabels) {
  testrun::Session s;
  std::string items = testrun::LineItemFields();
  for (int i = 1; i <= 20; ++i) items += Item(1, "2023-05-01", std::to_string(i) + ".50");
  ASSERT_TRUE(s.Table(testrun::FundFields() + FundRow(1, "FundA")));
  ASSERT_TRUE(s.Table(items));
  testrun::Result r = s.Run("tradelog", testrun::PrintTo(s.Path("out.pdf")));
  ASSERT_EQ(0, r.status) << r.err;
  auto words = testpdf::ReadWords(s.Path("out.pdf"));
  EXPECT_EQ(2, testpdf::PageCount(words));
  EXPECT_EQ(20, Count(words, "Commissions"));
  EXPECT_EQ(20, Count(words, "FundA"));
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(1, Count(words, std::to_string(i) + ".50")) << i;
  EXPECT_EQ(1, Count(words, "Transaction"));  // the title only once
}

TEST(Tradelog, AFundAddedByAnotherProgramPrintsItsBlock) {
  // shapelib's dbfadd knows nothing of FUND.1, which the first run built.
  testrun::Session s;
  Fixture(s);
  testrun::Result first = s.Run("tradelog", testrun::PrintTo(s.Path("out.pdf")));
  ASSERT_EQ(0, first.status) << first.err;
  ASSERT_TRUE(testutil::Exists(s.Path("FUND.1")));
  EXPECT_EQ(0, Count(testpdf::ReadWords(s.Path("out.pdf")), "FundD"));
  std::string add = "cd '" + s.Dir().path() + "' && dbfadd FUND.DBF 4 FundD 1 1 1 1 1 0 0 20240131 && " +
                    "dbfadd LINEITEM.DBF 4 20230401 BUY 44.44 10 0 4.95 100";
  ASSERT_EQ(0, std::system(add.c_str()));
  testrun::Result r = s.Run("tradelog", testrun::PrintTo(s.Path("out.pdf")));
  ASSERT_EQ(0, r.status) << r.err;
  auto words = testpdf::ReadWords(s.Path("out.pdf"));
  EXPECT_EQ(4, Count(words, "Commissions"));  // every block: FundA, FundB, FundC and the new FundD
  EXPECT_EQ(1, Count(words, "FundD"));
  EXPECT_EQ(1, Count(words, "44.44"));
  EXPECT_EQ(1u, Records(r, "msgbox").size());  // "Done Report." only: a stale index is no damage
}

// Rows of a PNG page that hold a pixel of the colour.
std::vector<int> RowsWithColour(const std::string& png, unsigned r, unsigned g, unsigned b) {
  std::vector<int> rows;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return rows;
  }
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y) {
    const auto* px = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
      uint32_t p = px[x];
      if (((p >> 16) & 0xFF) == r && ((p >> 8) & 0xFF) == g && (p & 0xFF) == b) {
        rows.push_back(y);
        break;
      }
    }
  }
  cairo_surface_destroy(s);
  return rows;
}

// The first row of each run of consecutive rows.
std::vector<int> RunStarts(const std::vector<int>& rows) {
  std::vector<int> starts;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i] != rows[i - 1] + 1) starts.push_back(rows[i]);
  return starts;
}

TEST(Tradelog, OnTheScreenBlocksAre82PixelsApartInRedAndGreen) {
  testrun::Session s;
  Fixture(s);
  testrun::Result r = s.Run("tradelog", {"key Return", "msgbox ok"}, {"--screen", "pages"});
  ASSERT_EQ(0, r.status) << r.err;
  auto pages = Records(r, "page");
  ASSERT_EQ(1u, pages.size());
  EXPECT_TRUE(Has(pages[0], "\"device\":\"screen\""));
  std::string png = s.Path("pages/page-0001.png");
  ASSERT_TRUE(testutil::Exists(png));
  auto green = RunStarts(RowsWithColour(png, 0, 128, 0));  // the funds' names
  ASSERT_EQ(3u, green.size());
  EXPECT_EQ(82, green[1] - green[0]);
  EXPECT_EQ(82, green[2] - green[1]);
  auto red = RunStarts(RowsWithColour(png, 255, 0, 0));  // the labels (and the page-end prompt)
  ASSERT_GE(red.size(), 3u);
  EXPECT_LE(std::abs(red[0] - green[0]), 2);
}

TEST(Tradelog, MissingFundsTableEndsWithoutAReport) {
  testrun::Session s;
  ASSERT_TRUE(s.Table(testrun::LineItemFields() + Item(1, "2023-01-15", "11.11")));
  testrun::Result r = s.Run("tradelog", {"msgbox ok"}, {"--printer", "out.pdf"});
  EXPECT_EQ(1, r.status) << r.err;
  auto boxes = Records(r, "msgbox");
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(Has(boxes[0], "Unable to open the table FUND.DBF")) << boxes[0];
  EXPECT_FALSE(testutil::Exists(s.Path("out.pdf")));
  EXPECT_FALSE(testutil::Exists(s.Path("FUND.DBF")));
}

}  // namespace
