// Tests of the bundled samples: the generator reproduces the committed
// tables from their sources, the reports run on them, and bad sources are
// refused with the line that is wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "report/pdfwords.h"
#include "runprog.h"

namespace {

// The path starts at the test source directory compiled in as a macro, so it does not depend on
// where the tests are started.
const std::string kSamples = std::string(LEDGERLY_TEST_DIR) + "/../../samples";

// A bad source is recorded with EXPECT, not ASSERT, because a fatal assertion cannot leave a
// function that returns a value. After a failure the caller still gets whatever the parser had put
// in the table.
samples::SampleTable Source(const std::string& name) {
  samples::SampleTable t;
  std::string e;
  EXPECT_TRUE(samples::ParseSampleSource(testutil::ReadFile(kSamples + "/source/" + name), &t, &e)) << e;
  return t;
}

TEST(Samples, GeneratorReproducesTheCommittedTables) {
  testrun::Session s;
  // The generator writes into the session's own directory, so the committed tables are only read.
  // Each path is quoted because the command goes through a shell.
  std::string cmd = "'" + testrun::Program("mksamples") + "' '" + s.Dir().path() + "' '" + kSamples +
                    "/source/fund.txt' '" + kSamples + "/source/lineitem.txt' >/dev/null";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  for (const char* table : {"FUND.DBF", "LINEITEM.DBF"}) {
    SCOPED_TRACE(table);
    std::string made = testutil::ReadFile(s.Path(table));
    std::string kept = testutil::ReadFile(kSamples + "/" + table);
    // Both size checks are fatal. They make sure the replacements below start inside the two
    // strings and cover the same bytes in each.
    ASSERT_EQ(kept.size(), made.size());
    ASSERT_GT(made.size(), 32u);
    // Bytes 1-3 hold the date the table was written; everything else is equal.
    made.replace(1, 3, 3, '\0');
    kept.replace(1, 3, 3, '\0');
    // Comparing inside EXPECT_TRUE keeps the binary contents of the tables out of a failure
    // message.
    EXPECT_TRUE(made == kept);
  }
}

TEST(Samples, SourcesHoldWhatTheReportsNeed) {
  samples::SampleTable funds = Source("fund.txt"), items = Source("lineitem.txt");
  EXPECT_EQ("FUND.DBF", funds.name);
  EXPECT_GE(funds.records.size(), 12u);
  EXPECT_GE(items.records.size(), 30u);
  ASSERT_EQ("NUMBER", funds.fields[0].name);
  EXPECT_TRUE(funds.fields[0].indexed);
  // The first column of both tables is the fund number. With funds 1 and 2 and items for 2 and 3,
  // item number 3 is the orphan and fund 1 is idle; the samples must hold at least one of each.
  std::set<std::string> numbers, used;
  for (auto& r : funds.records) numbers.insert(r[0]);
  for (auto& r : items.records) used.insert(r[0]);
  bool orphan = false, idle = false;
  for (auto& n : used) orphan = orphan || !numbers.count(n);
  for (auto& n : numbers) idle = idle || !used.count(n);
  EXPECT_TRUE(orphan) << "a transaction without a fund";
  EXPECT_TRUE(idle) << "a fund without transactions";
}

TEST(Samples, ReportsRunOnTheSamples) {
  testrun::Session s;
  for (const char* t : {"FUND.DBF", "LINEITEM.DBF"}) testutil::WriteFile(s.Path(t), testutil::ReadFile(kSamples + "/" + t));
  samples::SampleTable funds = Source("fund.txt"), items = Source("lineitem.txt");

  testrun::Result v = s.Run("valuation", {}, {"--printer", "valuation.pdf"}, false);
  ASSERT_EQ(0, v.status) << v.err;
  auto words = testpdf::ReadWords(s.Path("valuation.pdf"));
  double total = 0;
  // The column is looked up by name, so the fields of the source may change their order without
  // changing this sum.
  std::size_t totCol = 0;
  for (std::size_t i = 0; i < funds.fields.size(); ++i)
    if (funds.fields[i].name == "TOT_VAL") totCol = i;
  for (auto& r : funds.records) total += std::atof(r[totCol].c_str());
  // The total is searched for as printed text, so it needs the report's two decimals: a sum of
  // 1234.5 is looked for as "1234.50".
  char expected[32];
  std::snprintf(expected, sizeof expected, "%.2f", total);
  const testpdf::Word* t = testpdf::Find(words, expected);
  ASSERT_NE(nullptr, t) << expected;
  const testpdf::Word* label = testpdf::Find(words, "TOTAL");
  ASSERT_NE(nullptr, label);
  // The amount must stand level with the TOTAL label, which a fund's own equal amount further up
  // the page would not do.
  EXPECT_NEAR(label->yMin, t->yMin, 3.0);

  testrun::Result l = s.Run("tradelog", {}, {"--printer", "tradelog.pdf"}, false);
  ASSERT_EQ(0, l.status) << l.err;
  // A multiset counts a repeated fund number each time. An item therefore adds one block for each
  // fund with its number and none if it is an orphan: items 1, 1 and 9 against funds 1 and 2 give
  // 1 + 1 + 0 = 2 blocks, each printing "Commissions" once.
  std::multiset<std::string> numbers;
  for (auto& r : funds.records) numbers.insert(r[0]);
  std::size_t blocks = 0;
  for (auto& r : items.records) blocks += numbers.count(r[0]);
  int printed = 0;
  for (auto& w : testpdf::ReadWords(s.Path("tradelog.pdf"))) printed += w.text == "Commissions";
  EXPECT_EQ(static_cast<int>(blocks), printed);
}

TEST(Samples, BadSourcesNameTheLine) {
  const std::string head = "table T.DBF\nfield N N 6 2\nfield C C 3\n";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"field N N 6 2\n", "no table line"},
      {"table T.DBF\n", "no fields"},
      {head + "1.50 | abc | extra\n", "line 4: 3 values for 2 fields"},
      {head + "1.5 | abc\n", "line 4: N '1.5': not a number with 2 decimals"},
      {head + "12345.00 | abc\n", "line 4: N '12345.00': wider than 6"},
      {head + "1.00 | abcd\n", "line 4: C 'abcd': longer than 3 characters"},
      {"table T.DBF\nfield D D 8\n2023-13-01\n", "line 3: D '2023-13-01': not a date"},
      {"table T.DBF\nfield X Q 8\n", "line 2: expected: field NAME"},
      {"table T.DBF\nfield LONGFIELDNAME C 8\n", "line 2: a field name has 1 to 10 characters"},
  };
  // The expected text is searched for inside the message, so the parser may say more than the case
  // lists.
  for (const Case& c : cases) {
    samples::SampleTable t;
    std::string e;
    EXPECT_FALSE(samples::ParseSampleSource(c.text, &t, &e)) << c.text;
    EXPECT_NE(std::string::npos, e.find(c.error)) << e;
  }
  // Text is stored in Windows-1252.
  samples::SampleTable t;
  // The row holds the euro sign and an accented e, five bytes in UTF-8 but two in the table. It
  // fits the field of 3 only because the width is not measured on the UTF-8 bytes, and it is kept
  // without padding.
  std::string e;
  ASSERT_TRUE(samples::ParseSampleSource(head + "1.00 | \xE2\x82\xAC\xC3\xA9\n", &t, &e)) << e;
  EXPECT_EQ("\x80\xE9", t.records[0][1]);
}

}  // namespace
