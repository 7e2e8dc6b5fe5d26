// The printer's own PDF writer against cairo's PDF surface: both reports
// printed from the same small tables through each, read back word by word
// (`pdftotext -bbox`) and pixel by pixel (`pdftoppm`), and the writer's file
// checked by qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/pdfwords.h"
#include "runprog.h"

namespace {

std::string Fund(int number, const std::string& name, const std::string& shares, const std::string& totVal) {
  return std::to_string(number) + " | " + name + " | " + shares + " | 90.00 | 9.00 | 8.50 | " + totVal +
         " | -12.50 | 3.25 | 2024-01-31\n";
}

std::string Item(int number, const std::string& date, const std::string& price) {
  return std::to_string(number) + " | " + date + " | BUY | " + price + " | 10.000 | 0.00 | 4.95 | 100.00\n";
}

// Funds whose names and numbers fit their boxes and funds whose do not
// (clipped), names with the characters a PDF string escapes and letters
// beyond ASCII, over three pages.
std::string Funds() {
  std::string src = testrun::FundFields();
  const char* names[] = {"Alpha",     "Beta (growth)", "Gamma \\ Delta", "Müller & Søn ÉÀÇ",
                         "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", "Wide names get cut at box edge", "Ünïcödé ½ ± µ ß ÿ"};
  for (int i = 1; i <= 40; ++i) {
    std::string shares = i % 3 ? "10.000" : "12345678.123";
    std::string total = i % 4 ? std::to_string(i) + ".25" : "99999999999.99";
    src += Fund(i, names[i % 7], shares, total);
  }
  return src;
}

struct Print {
  std::string pdf;
  std::vector<testpdf::Word> words;
};

Print PrintWith(testrun::Session& s, const std::string& program, const std::string& name) {
  Print p;
  p.pdf = s.Path(name);
  testrun::Result r = s.Run(program, testrun::PrintTo(p.pdf));
  EXPECT_EQ(0, r.status) << r.err;
  p.words = testpdf::ReadWords(p.pdf);
  return p;
}

int Shell(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Slurp(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

int Pages(const std::string& pdf) {
  FILE* f = popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
  if (!f) return -1;
  int pages = -1;
  char line[512];
  while (std::fgets(line, sizeof line, f)) std::sscanf(line, "Pages: %d", &pages);
  pclose(f);
  return pages;
}

// The two prints hold the same words on the same pages within 0.01 pt, the
// same number of pages, and render to the same pixels at 100 dots per inch:
// no pixel differs by more than a quarter of the grey scale. (The writer's
// faces are the installed ones, cairo's embedded copies; where two versions
// of a face are installed the reader may draw another, whose antialiased
// edges differ a little.)
void ExpectSameOutput(const Print& cairo, const Print& ours) {
  ASSERT_FALSE(cairo.words.empty());
  // The two files come from the two devices (else this compares a device with itself).
  EXPECT_NE(std::string::npos, Slurp(cairo.pdf).find("cairo"));
  EXPECT_NE(std::string::npos, Slurp(ours.pdf).find("/Producer (Ledgerly)"));
  EXPECT_EQ(Pages(cairo.pdf), Pages(ours.pdf));
  ASSERT_EQ(cairo.words.size(), ours.words.size());
  // Word by word, in any order (the reader orders overlapping words by their boxes).
  std::vector<bool> used(ours.words.size(), false);
  for (const testpdf::Word& a : cairo.words) {
    bool found = false;
    for (size_t i = 0; i < ours.words.size() && !found; ++i) {
      const testpdf::Word& b = ours.words[i];
      if (used[i] || a.page != b.page || a.text != b.text) continue;
      if (std::fabs(a.xMin - b.xMin) <= 0.01 && std::fabs(a.xMax - b.xMax) <= 0.01 &&
          std::fabs(a.yMin - b.yMin) <= 0.01 && std::fabs(a.yMax - b.yMax) <= 0.01)
        used[i] = found = true;
    }
    EXPECT_TRUE(found) << "\"" << a.text << "\" on page " << a.page << " at " << a.xMin << "," << a.yMin;
  }
  int pages = Pages(cairo.pdf);
  for (int page = 1; page <= pages; ++page) {
    int wa = 0, wb = 0;
    std::string a = testpdf::GreyPage(cairo.pdf, page, 100, &wa), b = testpdf::GreyPage(ours.pdf, page, 100, &wb);
    ASSERT_FALSE(a.empty()) << "page " << page;
    ASSERT_EQ(a.size(), b.size()) << "page " << page;
    EXPECT_EQ(wa, wb);
    int worst = 0;
    size_t at = 0, inked = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      int diff = std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
      if (diff > worst) worst = diff, at = i;
      inked += static_cast<unsigned char>(b[i]) < 128;
    }
    EXPECT_LE(worst, 64) << "page " << page << " pixel " << at % wa << "," << at / wa;
    EXPECT_GT(inked, 100u) << "page " << page;  // the page has text on it
  }
  // qpdf is one of the packages the tests install; without it the structure check is left out.
  if (Shell("command -v qpdf >/dev/null 2>&1") == 0) {
    EXPECT_EQ(0, Shell("qpdf --check '" + ours.pdf + "' >/dev/null"));
  }
}

TEST(PdfDevice, ValuationPrintsAsCairoDoes) {
  testrun::Session s;
  std::string error;
  ASSERT_TRUE(s.Table(Funds(), &error)) << error;
  Print ours = PrintWith(s, "valuation", "ours.pdf");
  s.SetEnv("LEDGERLY_PRINT_CAIRO=1");
  Print cairo = PrintWith(s, "valuation", "cairo.pdf");
  EXPECT_EQ(3, Pages(ours.pdf));
  // The clipped name is cut, the escaped and accented ones are whole.
  EXPECT_NE(nullptr, testpdf::Find(ours.words, "(growth)"));
  EXPECT_NE(nullptr, testpdf::Find(ours.words, "\\"));
  EXPECT_NE(nullptr, testpdf::Find(ours.words, "Müller"));
  EXPECT_NE(nullptr, testpdf::Find(ours.words, "ÉÀÇ"));
  ExpectSameOutput(cairo, ours);
}

TEST(PdfDevice, TradelogPrintsAsCairoDoes) {
  testrun::Session s;
  std::string funds = testrun::FundFields(), items = testrun::LineItemFields();
  for (int i = 1; i <= 12; ++i) {
    funds += Fund(i, "Fund " + std::to_string(i), "1.000", "1.00");
    for (int k = 0; k < 4; ++k) items += Item(i, "2023-0" + std::to_string(1 + k) + "-15", std::to_string(10 * i + k) + ".50");
  }
  ASSERT_TRUE(s.Table(funds));
  ASSERT_TRUE(s.Table(items));
  Print ours = PrintWith(s, "tradelog", "ours.pdf");
  s.SetEnv("LEDGERLY_PRINT_CAIRO=1");
  Print cairo = PrintWith(s, "tradelog", "cairo.pdf");
  EXPECT_GE(Pages(ours.pdf), 2);
  ExpectSameOutput(cairo, ours);
}

}  // namespace
