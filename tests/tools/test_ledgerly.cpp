// Tests of the ledgerly tool run as a process: info, dump (text and CSV),
// query, import round trips, reindex, pack, help and bad usage, over xBase
// and native tables.
#include <chrono>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "toolrun.h"
#include "tools/ledgerly/csv.h"

using testutil::TempDir;
using tooltest::Result;
using tooltest::RunTool;

namespace {

using Rec = std::vector<std::pair<std::string, std::string>>;

// The same small fund table in either driver: NAME (indexed), SHARES, NOTES (memo).
struct Fixture {
  TempDir dir;
  // Bare file name, not a path: the tests pass it to RunTool together with dir, while Path() gives
  // the full path for opening the table inside the test process.
  std::string table;
  bool native;

  // The records go in as Miller, Adams, Young, Baker, which is not alphabetical, so a test can
  // tell record order from NAME order. Many tests depend on these exact names, amounts and
  // positions. The checks here are EXPECT because gtest's ASSERT macros cannot be used in a
  // constructor; a failed set-up is therefore recorded and the test body still runs.
  explicit Fixture(bool bNative) : native(bNative) {
    table = native ? "FUNDS.DAT" : "FUNDS.DBF";
    std::string path = dir / table;
    if (native) {
      EXPECT_TRUE(tooltest::CreateNative(path, {{"NAME", FT_CHAR, 20, "20X", true},
                                               {"SHARES", FT_NUMERIC, 8, "8#", false},
                                               {"NOTES", FT_MEMO, 4, "4X", false}}));
    } else {
      dbf::Write(path, {{"NAME", 'C', 20, 0, true}, {"SHARES", 'N', 8, 2}, {"NOTES", 'M', 10}}, {});
    }
    // Both table files start out empty and the rows are then added through the driver under test.
    // Adams gets an explicitly empty note and Baker names no NOTES at all, so both forms of a
    // missing memo are present.
    EXPECT_TRUE(tooltest::AddRecords(native ? "LYC3.DLL" : "MXB.DLL", path,
                                     {{{"NAME", "Miller"}, {"SHARES", "12.50"}, {"NOTES", "bought, then held"}},
                                      {{"NAME", "Adams"}, {"SHARES", "3"}, {"NOTES", ""}},
                                      {{"NAME", "Young"}, {"SHARES", "40.25"}, {"NOTES", "line one\r\nline two"}},
                                      {{"NAME", "Baker"}, {"SHARES", "9"}}}));
  }
  std::string Path() const { return dir / table; }
};

// Keeps the header as row 0, so record n of a dump is rows[n]. A parse error is recorded as a
// failure but does not stop the caller, which gets whatever rows were filled in; a caller that
// indexes into the result should assert its size first.
std::vector<std::vector<std::string>> Csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  EXPECT_TRUE(ledgerly::ParseCsv(text, &rows, &error)) << error;
  return rows;
}

// Starts at row 1 to leave out the header, and gives an empty list for an empty table. A row too
// short to have column c yields "?", so a missing cell shows up as a mismatch in the comparison
// and not as a read past the end.
std::vector<std::string> Column(const std::vector<std::vector<std::string>>& rows, std::size_t c) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < rows.size(); ++i) out.push_back(c < rows[i].size() ? rows[i][c] : "?");
  return out;
}

// The parameter is handed to Fixture as bNative: true runs a test on the native table, false on
// the xBase one. Every TEST_P below therefore runs twice.
class BothDrivers : public ::testing::TestWithParam<bool> {};

TEST_P(BothDrivers, InfoShowsDriverFieldsCountsAndFiles) {
  Fixture f(GetParam());
  Result r = RunTool(f.dir, {"info", f.table});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find(f.native ? "native (LYC3.DLL)" : "xBase (MXB.DLL)")) << r.out;
  // The line break after the 4 pins the whole number, as 4 alone would also match 40. The deleted
  // count below is matched without one because the text after it differs: a native table goes on
  // with "slots".
  EXPECT_NE(std::string::npos, r.out.find("records:   4\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("deleted:   0")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(f.native ? "FUNDS.M3C" : "FUNDS.DBT")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FUNDS.1 (NAME)")) << r.out;
  // One line per field: name, type, width, decimals, picture, indexed.
  std::istringstream lines(r.out);
  std::vector<std::string> fieldLines;
  // The heading row also begins with "  NAME ", so it is collected as entry 0 and the fields NAME,
  // SHARES and NOTES land at 1, 2 and 3. The checks below rely on that order.
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("  NAME ", 0) == 0 || l.rfind("  SHARES", 0) == 0 || l.rfind("  NOTES", 0) == 0) fieldLines.push_back(l);
  ASSERT_EQ(4u, fieldLines.size()) << r.out;  // the column heads and three fields
  EXPECT_NE(std::string::npos, fieldLines[1].find("yes"));
  EXPECT_NE(std::string::npos, fieldLines[2].find(" no"));
  EXPECT_NE(std::string::npos, fieldLines[3].find("memo"));
}

TEST_P(BothDrivers, DumpInRecordAndIndexOrder) {
  Fixture f(GetParam());
  Result plain = RunTool(f.dir, {"dump", "--csv", f.table});
  ASSERT_EQ(0, plain.status) << plain.err;
  auto rows = Csv(plain.out);
  // One header and four records. This is an ASSERT because rows[3], the third record, Young, is
  // read below and must exist.
  ASSERT_EQ(5u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"NAME", "SHARES", "NOTES"}), rows[0]);
  EXPECT_EQ((std::vector<std::string>{"Miller", "Adams", "Young", "Baker"}), Column(rows, 0));
  EXPECT_EQ("line one\r\nline two", rows[3][2]);  // memos included, line breaks kept

  // The field is given in lower case on purpose: --index finds NAME whatever the letter case.
  Result byName = RunTool(f.dir, {"dump", "--csv", "--index", "name", f.table});
  ASSERT_EQ(0, byName.status) << byName.err;
  EXPECT_EQ((std::vector<std::string>{"Adams", "Baker", "Miller", "Young"}), Column(Csv(byName.out), 0));

  Result text = RunTool(f.dir, {"dump", f.table});
  ASSERT_EQ(0, text.status) << text.err;
  EXPECT_EQ(0u, text.out.find("record ")) << text.out;
  // Labels are padded to the longest one, "SHARES:", so the values line up. With two blanks of
  // indent and eight for the label, a value starts at column 10, and the second line of a memo is
  // indented by those same ten blanks.
  EXPECT_NE(std::string::npos, text.out.find("\n  NAME:   Miller\n  SHARES: 12.50\n")) << text.out;
  EXPECT_NE(std::string::npos, text.out.find("  NOTES:  line one\n          line two\n")) << text.out;
}

TEST_P(BothDrivers, DeletedRecordsOnlyWithDeleted) {
  Fixture f(GetParam());
  {
    // The inner block ends the life of t before the tool runs, so the deletion is made and the
    // table let go by this process before another one opens it.
    testutil::ScriptedSession s({});
    TSTDFILE t(f.native ? "LYC3.DLL" : "MXB.DLL", f.Path().c_str(), 1, -1);
    unsigned long n = 0;
    // DeleteRecord takes no record number and works on the record DoFind has just stopped at, so
    // the find has to succeed first; the ASSERT keeps a failed find from deleting some other
    // record.
    ASSERT_EQ(ONE_MATCH, t.DoFind("NAME", "Adams", &n));
    ASSERT_TRUE(t.DeleteRecord());
  }
  auto rows = Csv(RunTool(f.dir, {"dump", "--csv", f.table}).out);
  EXPECT_EQ((std::vector<std::string>{"Miller", "Young", "Baker"}), Column(rows, 0));
  Result all = RunTool(f.dir, {"dump", "--csv", "--deleted", f.table});
  ASSERT_EQ(0, all.status) << all.err;
  rows = Csv(all.out);
  // With --deleted a DELETED column is put in front of the fields, so every field moves one to the
  // right: NAME is column 1 here and was column 0 in the dump above.
  EXPECT_EQ("DELETED", rows[0][0]);
  if (!f.native) {
    EXPECT_EQ((std::vector<std::string>{"", "*", "", ""}), Column(rows, 0));
    EXPECT_EQ("Adams", rows[2][1]);  // an xBase record keeps its data when deleted
    EXPECT_NE(std::string::npos, RunTool(f.dir, {"info", f.table}).out.find("deleted:   1\n"));
  } else {
    // A native deleted slot keeps no data; the record's memo chunk was freed with it.
    std::vector<std::string> live;
    // Two marks come from one deletion: the slot of Adams and the slot of its memo. The note of
    // Adams was empty and still counts. Marks and live names are gathered separately, so the test
    // does not depend on where the freed slots lie.
    unsigned marked = 0;
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i][0] == "*") ++marked;
      else live.push_back(rows[i][1]);
    EXPECT_EQ((std::vector<std::string>{"Miller", "Young", "Baker"}), live);
    EXPECT_EQ(2u, marked);
    EXPECT_NE(std::string::npos, RunTool(f.dir, {"info", f.table}).out.find("deleted:   2 slots"));
  }
}

struct QueryCase {
  // Field, operator and constant in groups of three, as they stand on the command line. Several
  // groups must all hold: NAME GT B with SHARES LT 20 keeps Miller (12.50) and Baker (9), drops
  // Young for 40.25 and Adams for its name.
  std::vector<std::string> conditions;
  std::vector<std::string> names;
};

TEST_P(BothDrivers, QueryComparisons) {
  Fixture f(GetParam());
  // Expected names are in record order, since no --order is given. The SHARES cases would come out
  // differently as text: "9" and "3" sort after "10", so GT 10 would also bring in Baker and
  // Adams. For NC "a", Adams drops out through its second, small a.
  const std::vector<QueryCase> cases = {
      {{"NAME", "EQ", "Adams"}, {"Adams"}},
      {{"NAME", "NE", "Adams"}, {"Miller", "Young", "Baker"}},
      {{"NAME", "LT", "Miller"}, {"Adams", "Baker"}},
      {{"NAME", "GE", "Miller"}, {"Miller", "Young"}},
      {{"SHARES", "GT", "10"}, {"Miller", "Young"}},      // numbers compare as numbers
      {{"SHARES", "LE", "9"}, {"Adams", "Baker"}},
      {{"NAME", "CT", "ll"}, {"Miller"}},
      {{"NAME", "CT", "LL"}, {}},                         // containment counts letter case
      {{"NAME", "NC", "a"}, {"Miller", "Young"}},
      {{"NAME", "GT", "B", "SHARES", "LT", "20"}, {"Miller", "Baker"}},
  };
  for (const QueryCase& c : cases) {
    std::vector<std::string> args = {"query", "--csv", f.table};
    args.insert(args.end(), c.conditions.begin(), c.conditions.end());
    Result r = RunTool(f.dir, args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.names, Column(Csv(r.out), 0)) << c.conditions[0] << " " << c.conditions[1] << " " << c.conditions[2];
  }
  // Adams has 3 shares and falls out; the other three come in NAME order and not in the record
  // order Miller, Young, Baker.
  Result ordered = RunTool(f.dir, {"query", "--csv", f.table, "SHARES", "GT", "5", "--order", "NAME"});
  ASSERT_EQ(0, ordered.status) << ordered.err;
  EXPECT_EQ((std::vector<std::string>{"Baker", "Miller", "Young"}), Column(Csv(ordered.out), 0));
}

// A constant that is not a number for a numeric field is refused: exit 2,
// a message naming the field, and the table is as it was.
TEST_P(BothDrivers, QueryRefusesConstantsThatAreNoNumbers) {
  Fixture f(GetParam());
  // The whole file is kept as bytes and compared after the refused queries, so even a changed
  // header byte would be noticed.
  std::string before = testutil::ReadFile(f.dir / f.table);
  // The third case has a good first condition and a bad second one, which shows that each
  // condition is checked before anything is printed: stdout must stay empty.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"SHARES", "GT", "abc"}, "'abc' is not a number for the numeric field SHARES"},
      {{"SHARES", "EQ", "1.2.3"}, "'1.2.3' is not a number for the numeric field SHARES"},
      {{"NAME", "EQ", "Adams", "SHARES", "LT", "12x"}, "'12x' is not a number for the numeric field SHARES"},
      {{"SHARES", "LE", "-"}, "'-' is not a number for the numeric field SHARES"},
  };
  for (const auto& [conditions, message] : cases) {
    std::vector<std::string> args = {"query", f.table};
    args.insert(args.end(), conditions.begin(), conditions.end());
    Result r = RunTool(f.dir, args);
    EXPECT_EQ(2, r.status) << message;
    EXPECT_NE(std::string::npos, r.err.find(message)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(before, testutil::ReadFile(f.dir / f.table));
  // Numbers with signs, decimals and blanks around them, and containment of any text, are taken.
  for (const std::vector<std::string>& ok : std::vector<std::vector<std::string>>{
           {"SHARES", "GT", "-0.5"}, {"SHARES", "LT", " 12.5 "}, {"SHARES", "CT", "abc"}, {"SHARES", "EQ", ""}}) {
    std::vector<std::string> args = {"query", "--csv", f.table};
    args.insert(args.end(), ok.begin(), ok.end());
    // Just the exit status is checked here. What matters is that these constants are accepted, not
    // which records they match.
    EXPECT_EQ(0, RunTool(f.dir, args).status) << ok[1] << " " << ok[2];
  }
  // The blanks around the number are ignored, and the limit itself is left out: Miller holds
  // exactly 12.50 and is not less than 12.5, so Adams (3) and Baker (9) remain.
  Result half = RunTool(f.dir, {"query", "--csv", f.table, "SHARES", "LT", " 12.5 "});
  EXPECT_EQ((std::vector<std::string>{"Adams", "Baker"}), Column(Csv(half.out), 0));
  if (f.native) return;  // native tables keep dates as text
  dbf::Write(f.dir / "DATES.DBF", {{"DT", 'D', 8, 0, true}}, {{{"20240102"}}, {{"20240229"}}});
  // Each value breaks the date rule in its own way: month 13, 29 February in a year that is not a
  // leap year, separators, letters, and nine digits. 20240229 in the table is a real date, as 2024
  // is a leap year, and the query below uses it as its lower limit.
  for (const char* bad : {"20241301", "20230229", "2024-01-02", "abc", "202401021"}) {
    Result r = RunTool(f.dir, {"query", "DATES.DBF", "DT", "GT", bad});
    EXPECT_EQ(2, r.status) << bad;
    EXPECT_NE(std::string::npos, r.err.find(std::string("'") + bad + "' is not a date (YYYYMMDD) for the date field DT"))
        << r.err;
  }
  Result leap = RunTool(f.dir, {"query", "--csv", "DATES.DBF", "DT", "GE", "20240229"});
  ASSERT_EQ(0, leap.status) << leap.err;
  EXPECT_EQ((std::vector<std::string>{"20240229"}), Column(Csv(leap.out), 0));
}

TEST_P(BothDrivers, ReindexRebuildsAMissingIndex) {
  Fixture f(GetParam());
  // The check must pass first, otherwise the failure after the index file is removed would prove
  // nothing about the missing index.
  ASSERT_EQ(0, RunTool(f.dir, {"check", f.table}).status);
  std::remove((f.dir / "FUNDS.1").c_str());
  Result bad = RunTool(f.dir, {"check", f.table});
  // A check that finds a fault exits with 1 and reports it on stdout, as its result, not on
  // stderr.
  EXPECT_EQ(1, bad.status);
  EXPECT_NE(std::string::npos, bad.out.find("index file of field NAME is missing")) << bad.out;
  Result r = RunTool(f.dir, {"reindex", f.table});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("1 index rebuilt from 4 records")) << r.out;
  EXPECT_EQ(0, RunTool(f.dir, {"check", f.table}).status);
}

TEST_P(BothDrivers, PackRemovesDeletedRecords) {
  Fixture f(GetParam());
  {
    testutil::ScriptedSession s({});
    TSTDFILE t(f.native ? "LYC3.DLL" : "MXB.DLL", f.Path().c_str(), 1, -1);
    unsigned long n = 0;
    // Miller is the first record, so the gap lies before every record that is kept. The test can
    // then see that the rest keep their order and that Young still has its own memo after the
    // pack.
    ASSERT_EQ(ONE_MATCH, t.DoFind("NAME", "Miller", &n));
    ASSERT_TRUE(t.DeleteRecord());
  }
  // The clock covers the whole process, start-up included, so the pack itself took no longer than
  // this. A reading under 250 ms therefore proves that no meter was due; a longer one proves
  // nothing, and the check is left out.
  const auto started = std::chrono::steady_clock::now();
  Result r = RunTool(f.dir, {"pack", f.table});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find(f.native ? "2 deleted slots removed, 3 records kept"
                                                   : "1 deleted record removed, 3 records kept"))
      << r.out;
  // A meter speaks only after a quarter of a second; on a loaded machine even
  // this pack may take longer, and then a meter line is right.
  if (took < std::chrono::milliseconds(250)) {
    EXPECT_EQ(std::string::npos, r.err.find("%")) << "a pack this quick shows no meter: " << r.err;
  }
  Result info = RunTool(f.dir, {"info", f.table});
  EXPECT_NE(std::string::npos, info.out.find("records:   3\ndeleted:   0")) << info.out;
  auto rows = Csv(RunTool(f.dir, {"dump", "--csv", f.table}).out);
  EXPECT_EQ((std::vector<std::string>{"Adams", "Young", "Baker"}), Column(rows, 0));
  // Young was the third record and is now the second. Its two-line note must have moved with it
  // and not been mixed up with the memo of the deleted Miller.
  EXPECT_EQ("line one\r\nline two", rows[2][2]);
  Result check = RunTool(f.dir, {"check", f.table});
  EXPECT_EQ(0, check.status) << check.out;
}

TEST_P(BothDrivers, ImportThenDumpGivesTheCsvBack) {
  TempDir dir;
  const bool native = GetParam();
  // The text is already in the exact form a dump writes, because it is compared byte for byte
  // below: CRLF line ends, quotes just around values with a comma, a quote or a line break,
  // amounts with two decimals, and nothing for an empty memo. An amount such as 12.5 or a needless
  // quote would make the round trip fail.
  const std::string csv =
      "NAME,AMOUNT,NOTES\r\n"
      "\"Smith, Jones & Co\",12.50,\"He said \"\"buy\"\"\"\r\n"
      "Caf\xC3\xA9 Cr\xC3\xA8me,-3.25,\"two\r\nlines\"\r\n"
      "Plain,0.00,\r\n";
  testutil::WriteFile(dir / "in.csv", csv);
  const std::string table = native ? "NEW.DAT" : "NEW.DBF";
  // A field is described as name, type and width, followed by decimals or the word indexed. The
  // memo field is 4 wide in a native table and 10 in an xBase one, the same widths Fixture uses.
  std::vector<std::string> args = {"import", "in.csv", table, "--field", "NAME:C:24:indexed",
                                   "--field", "AMOUNT:N:9:2", "--field", native ? "NOTES:M:4" : "NOTES:M:10"};
  if (native) args.push_back("--native");
  Result r = RunTool(dir, args);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(table + ": 3 records imported\n", r.out);
  // The native driver keeps a separate header file beside the table; an xBase import must not
  // leave one, so existence is compared with the flag itself.
  EXPECT_EQ(native, testutil::Exists(dir / "NEW.M3C"));
  Result d = RunTool(dir, {"dump", "--csv", table});
  ASSERT_EQ(0, d.status) << d.err;
  EXPECT_EQ(csv, d.out);
  EXPECT_EQ(0, RunTool(dir, {"check", table}).status);
  auto byName = Column(Csv(RunTool(dir, {"dump", "--csv", "--index", "NAME", table}).out), 0);
  EXPECT_EQ((std::vector<std::string>{"Caf\xC3\xA9 Cr\xC3\xA8me", "Plain", "Smith, Jones & Co"}), byName);
}

// The generator turns the flag into a readable suffix, so a single run can be picked as
// Drivers/BothDrivers.PackRemovesDeletedRecords/Native. The suffixes must differ from each other
// and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Drivers, BothDrivers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Native" : "XBase"; });

TEST(LedgerlyCsv, QuotesCommasQuotesLineBreaksAndConvertsAccents) {
  TempDir dir;
  // Windows-1252 text: e acute 0xE9, u diaeresis 0xFC, euro sign 0x80.
  dbf::Write(dir / "T.DBF", {{"NAME", 'C', 12}, {"CITY", 'C', 12}},
             {{{"a,b", "Z\xFCrich"}}, {{"say \"hi\"", "\x80 5"}}, {{"plain", "caf\xE9"}}});
  Result r = RunTool(dir, {"dump", "--csv", "T.DBF"});
  ASSERT_EQ(0, r.status) << r.err;
  // Each accented byte becomes its UTF-8 form: 0xFC gives C3 BC, 0xE9 gives C3 A9 and 0x80 gives
  // E2 82 AC. A \x escape in C++ takes in every hex digit that follows, so the character after one
  // must not be 0 to 9 or a to f, unless the literal is split there.
  EXPECT_EQ("NAME,CITY\r\n"
            "\"a,b\",Z\xC3\xBCrich\r\n"
            "\"say \"\"hi\"\"\",\xE2\x82\xAC 5\r\n"
            "plain,caf\xC3\xA9\r\n",
            r.out);
}

TEST(LedgerlyCsv, ShapelibTableDumpsAsShapelibReadsIt) {
  // The test needs outside programs, so it is skipped and not failed on a machine without them.
  // The shell's command -v exits with zero when the program is found, and the && asks for both.
  if (std::system("command -v dbfcreate >/dev/null 2>&1 && command -v dbfdump >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "shapelib is not installed";
  TempDir dir;
  std::string dbf = dir / "shp.dbf";
  ASSERT_EQ(0, std::system(("dbfcreate " + tooltest::Quote(dbf) + " -s NAME 16 -n AMOUNT 10 2 -n QTY 5 0").c_str()));
  const std::vector<std::vector<std::string>> rows = {
      {"Acme, Inc", "12.5", "3"}, {"Say \"hi\"", "-0.25", "0"}, {"Zeta", "1000", "42"}};
  for (const auto& row : rows)
    ASSERT_EQ(0, std::system(("dbfadd " + tooltest::Quote(dbf) + " " + tooltest::Quote(row[0]) + " " + row[1] + " " +
                              row[2]).c_str()));
  // shapelib's own dump, one "NAME: value" line per field.
  std::string cmd = "dbfdump -m -r " + tooltest::Quote(dbf) + " > " + tooltest::Quote(dir / "shp.txt");
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::vector<std::vector<std::string>> theirs;
  std::istringstream in(testutil::ReadFile(dir / "shp.txt"));
  for (std::string l; std::getline(in, l);) {
    // A "Record:" line opens a new row and the "NAME: value" lines after it fill that row. Lines
    // before the first record are passed over, since there is no row to put them in.
    if (l.rfind("Record:", 0) == 0) theirs.emplace_back();
    else if (std::size_t colon = l.find(':'); colon != std::string::npos && !theirs.empty()) {
      std::string v = l.substr(colon + 1);
      std::size_t a = v.find_first_not_of(' '), b = v.find_last_not_of(' ');
      // Cuts the blanks off both ends of the value. For "QTY: 3" the rest after the colon is " 3",
      // a and b are both 1, and one character is kept. A value of blanks alone gives npos, which
      // must be caught before substr, and counts as empty.
      theirs.back().push_back(a == std::string::npos ? "" : v.substr(a, b - a + 1));
    }
  }
  ASSERT_EQ(rows.size(), theirs.size());
  Result r = RunTool(dir, {"dump", "--csv", "shp.dbf"});
  ASSERT_EQ(0, r.status) << r.err;
  auto ours = Csv(r.out);
  // One row more than shapelib's because of the header. The ASSERT keeps ours[i + 1] within range
  // in the loop below.
  ASSERT_EQ(theirs.size() + 1, ours.size());
  EXPECT_EQ((std::vector<std::string>{"NAME", "AMOUNT", "QTY"}), ours[0]);
  for (std::size_t i = 0; i < theirs.size(); ++i) EXPECT_EQ(theirs[i], ours[i + 1]) << "record " << i + 1;
  EXPECT_EQ(0, RunTool(dir, {"check", "shp.dbf"}).status);
}

TEST(LedgerlyUsage, BadUsageExitsWithTwo) {
  TempDir dir;
  // NAME is indexed and N is not, so the cases below can tell a field that does not exist (--index
  // NOPE) from one that exists without an index (--index N).
  dbf::Write(dir / "T.DBF", {{"NAME", 'C', 8, 0, true}, {"N", 'N', 4}}, {{{"a", "1"}}});
  // No in.csv is ever made in this directory, so the import cases must be turned down for their
  // arguments: exit 2, where a failure while working gives 1. "NAME,name" names one field twice,
  // as letter case does not count. "\xE2\x82" is the first two bytes of a three-byte UTF-8
  // character and so no valid text.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "T.DBF"},
      {"dump"},
      {"dump", "T.DBF", "U.DBF"},
      {"dump", "--bogus", "T.DBF"},
      {"dump", "T.DBF", "--index"},
      {"dump", "T.DBF", "--index", "NOPE"},
      {"dump", "T.DBF", "--index", "N"},
      {"dump", "T.DBF", "--deleted", "--index", "NAME"},
      {"query", "T.DBF", "NAME", "EQ"},
      {"query", "T.DBF", "NAME", "LIKE", "a"},
      {"query", "T.DBF", "NOPE", "EQ", "a"},
      {"import", "in.csv"},
      {"dump", "T.DBF", "--csv", "--json"},
      {"dump", "T.DBF", "--limit", "x"},
      {"dump", "T.DBF", "--fields", "NAME,NOPE"},
      {"dump", "T.DBF", "--fields", "NAME,name"},
      {"dump", "T.DBF", "--encoding", "EBCDIC"},
      {"query", "T.DBF", "NAME", "EQ", "\xE2\x82", "--csv"},
      {"schema"},
      {"export", "T.DBF"},
      {"import", "in.csv", "X.DBF", "--replace-unmappable=yes"},
      {"import", "in.csv", "X.DBF", "--field", "NAME:Q:5"},
      {"import", "in.csv", "X.DBF", "--field", "NAME:C:300"},
      {"import", "in.csv", "X.DBF", "--field", "NAME:C"},
      {"check"},
      {"pack", "T.DBF", "extra"},
  };
  for (const auto& args : cases) {
    Result r = RunTool(dir, args);
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    EXPECT_EQ(2, r.status) << joined << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << joined;
  }
  EXPECT_FALSE(testutil::Exists(dir / "X.DBF"));
}

TEST(LedgerlyUsage, HelpForTheToolAndEachCommand) {
  TempDir dir;
  Result tool = RunTool(dir, {"--help"});
  EXPECT_EQ(0, tool.status);
  for (const char* c : {"info", "dump", "query", "import", "reindex", "pack", "check"}) {
    // The two blanks before and the one after the name tie the match to the command's entry in the
    // list, and not to the word inside some sentence of the help.
    EXPECT_NE(std::string::npos, tool.out.find(std::string("  ") + c + " ")) << c;
    Result r = RunTool(dir, {c, "--help"});
    EXPECT_EQ(0, r.status) << c;
    EXPECT_EQ(0u, r.out.find(std::string("usage: ledgerly ") + c)) << r.out;
  }
}

TEST(LedgerlyErrors, ErrorsNameTheFileAndChangeNothing) {
  TempDir dir;
  // A missing table is reported and not created.
  for (const char* c : {"info", "dump", "query", "reindex", "pack", "check"}) {
    std::vector<std::string> args = {c, "GONE.DBF"};
    // A query needs a complete condition. Without one the call would be bad usage with exit 2, and
    // the missing file would not be what is tested.
    if (std::string(c) == "query") args = {c, "GONE.DBF", "A", "EQ", "1"};
    Result r = RunTool(dir, args);
    EXPECT_EQ(1, r.status) << c;
    EXPECT_NE(std::string::npos, r.err.find("GONE.DBF: no such file")) << c << ": " << r.err;
    EXPECT_FALSE(testutil::Exists(dir / "GONE.DBF")) << c;
  }
  // A damaged header: said so, and the file is left as it was.
  std::string bytes = dbf::Table({{"NAME", 'C', 8}}, {{{"a"}}});
  // An xBase header is 32 bytes long, followed by one descriptor per field with the type letter at
  // its byte 11. Byte 43 is thus the type of NAME, changed from 'C' to 'Q'.
  bytes[32 + 11] = 'Q';
  testutil::WriteFile(dir / "BAD.DBF", bytes);
  for (const char* c : {"info", "dump", "pack", "reindex"}) {
    Result r = RunTool(dir, {c, "BAD.DBF"});
    EXPECT_EQ(1, r.status) << c;
    EXPECT_NE(std::string::npos, r.err.find("BAD.DBF: cannot be read as a table: field NAME has the unknown type letter 'Q'"))
        << c << ": " << r.err;
  }
  EXPECT_EQ(bytes, testutil::ReadFile(dir / "BAD.DBF"));
  // An import that fails on a value creates nothing.
  testutil::WriteFile(dir / "in.csv", "NAME,N\r\nok,1\r\nbad,x2\r\n");
  Result r = RunTool(dir, {"import", "in.csv", "NEW.DBF", "--field", "NAME:C:8:indexed", "--field", "N:N:4"});
  EXPECT_EQ(1, r.status);
  // Rows are counted with the header as row 1, so "bad,x2" is row 3. The good row before it
  // matters: the import has already accepted a record when it fails, and still no table may be
  // left.
  EXPECT_NE(std::string::npos, r.err.find("in.csv: row 3, column N: \"x2\" is not a number")) << r.err;
  EXPECT_FALSE(testutil::Exists(dir / "NEW.DBF"));
  // An import never overwrites a table.
  r = RunTool(dir, {"import", "in.csv", "BAD.DBF", "--field", "NAME:C:8"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("BAD.DBF: already exists")) << r.err;
  EXPECT_EQ(bytes, testutil::ReadFile(dir / "BAD.DBF"));
}

}  // namespace

// Output that cannot be written, and a query that cannot run, are failures
// with a message, never a quiet exit 0.
TEST(LedgerlyErrors, UnwritableOutputAndAQueryThatCannotRunFail) {
  Fixture f(false);
  // These runs go through the shell and not through RunTool, because stdout has to be pointed at
  // /dev/full or a file and TMPDIR set for a single run.
  const std::string tool = tooltest::Quote(std::string(LEDGERLY_BINARY_DIR) + "/tools/ledgerly");
  const std::string err = f.dir / "err.txt";
  // More matches than a query holds in memory: its index needs a file.
  std::vector<dbf::Record> many;
  // The loop runs up to and including the limit, so there is one record more than fits in memory.
  // The values i % 97 + 2 run from 2 to 98, which makes every record match SHARES GT 1; a value of
  // 1 or less would lower the count and could keep the query in memory.
  for (unsigned long i = 0; i <= TSTDFILE::kQueryMemoryLimit; ++i) many.push_back({{std::to_string(i % 97 + 2)}});
  dbf::Write(f.dir / "MANY.DBF", {{"SHARES", 'N', 8, 2}}, many);
  struct Case {
    const char* what;
    std::string cmd;
    const char* message;
  };
  // On Linux /dev/full refuses every write as if the disk were full. Output as short as this can
  // sit in a buffer until the end, so the error may first appear at the last flush, and the tool
  // has to look for it there too.
  const Case cases[] = {
      {"dump into a full device", tool + " dump FUNDS.DBF --csv >/dev/full", "the output could not be written"},
      {"info into a full device", tool + " info FUNDS.DBF >/dev/full", "the output could not be written"},
      {"query with no place for its index",
       "TMPDIR=" + tooltest::Quote(f.dir / "no-such-dir") + " " + tool + " query MANY.DBF SHARES GT 1 >/dev/null",
       "the query could not run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The command may bring its own TMPDIR= assignment, as the shell accepts several in a row
    // before a program name. Its own redirection takes stdout, so this line adds just stderr, kept
    // in a file for the message check.
    int rc = std::system(("cd " + tooltest::Quote(f.dir.path()) + " && LEDGERLY_UI=terminal " + c.cmd + " 2>" +
                          tooltest::Quote(err) + " </dev/null")
                             .c_str());
    // std::system returns a wait status, not an exit code, so it has to be taken apart with these
    // macros.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(1, WEXITSTATUS(rc));
    EXPECT_NE(std::string::npos, testutil::ReadFile(err).find(c.message)) << testutil::ReadFile(err);
  }
  // A query of few matches needs no temporary file: it runs without a place for one.
  const std::string out = f.dir / "out.txt";
  int rc = std::system(("cd " + tooltest::Quote(f.dir.path()) + " && LEDGERLY_UI=terminal TMPDIR=" +
                        tooltest::Quote(f.dir / "no-such-dir") + " " + tool + " query FUNDS.DBF SHARES GT 1 --csv >" +
                        tooltest::Quote(out) + " 2>" + tooltest::Quote(err) + " </dev/null")
                           .c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(0, WEXITSTATUS(rc)) << testutil::ReadFile(err);
  EXPECT_EQ(5u, Csv(testutil::ReadFile(out)).size());  // the header and the four funds
}

// The engine writes only its own files: an index file name taken from a
// header file is a name in the table's directory, and no file is created or
// emptied through a symbolic link.
TEST(LedgerlyErrors, FilesAreWrittenOnlyWhereTheyBelong) {
  {
    SCOPED_TRACE("a header file naming an index outside the table's directory");
    Fixture f(true);
    testutil::WriteFile(f.dir / "victim.txt", "precious");
    // With the table moved into sub, "../victim.txt" as seen from the table's directory is the
    // file just written. FUNDS.1 is removed below instead of moved, so reindex has to create an
    // index file and must decide on its name.
    ASSERT_EQ(0, std::system(("mkdir " + tooltest::Quote(f.dir / "sub") + " && mv " + tooltest::Quote(f.dir / "FUNDS.DAT") +
                              " " + tooltest::Quote(f.dir / "FUNDS.M3C") + " " + tooltest::Quote(f.dir / "sub"))
                                 .c_str()));
    std::remove((f.dir / "FUNDS.1").c_str());
    std::string h = testutil::ReadFile(f.dir / "sub/FUNDS.M3C");
    ASSERT_GT(h.size(), 4u + 128);
    // The new name is padded with zero bytes to the 15 it replaces (13 + 2 here, 9 + 6 further
    // down). The length must stay the same, or everything behind it in the header would shift. The
    // size check above keeps the offset inside the string.
    h.replace(4 + 22, 15, std::string("../victim.txt") + std::string(2, '\0'));
    testutil::WriteFile(f.dir / "sub/FUNDS.M3C", h);
    Result r = RunTool(f.dir, {"reindex", "sub/FUNDS.DAT"});
    EXPECT_NE(std::string::npos, r.err.find("not a plain file name")) << r.err;
    EXPECT_EQ("precious", testutil::ReadFile(f.dir / "victim.txt"));
    EXPECT_TRUE(testutil::Exists(f.dir / "sub/FUNDS.1")) << "the index goes by its usual name instead";

    SCOPED_TRACE("a plain index file name, from another working directory");
    h.replace(4 + 22, 15, std::string("NAMES.IDX") + std::string(6, '\0'));
    testutil::WriteFile(f.dir / "sub/FUNDS.M3C", h);
    r = RunTool(f.dir, {"reindex", "sub/FUNDS.DAT"});
    EXPECT_EQ(0, r.status) << r.err;
    // The tool runs in the parent directory, so the two checks tell a name resolved beside the
    // table from one resolved against the working directory.
    EXPECT_TRUE(testutil::Exists(f.dir / "sub/NAMES.IDX"));
    EXPECT_FALSE(testutil::Exists(f.dir / "NAMES.IDX")) << "resolved against the working directory";
  }
  {
    SCOPED_TRACE("an index file that is a symbolic link");
    Fixture f(false);
    testutil::WriteFile(f.dir / "victim.txt", "precious");
    std::remove((f.dir / "FUNDS.1").c_str());
    // The link's target is relative and so resolves to victim.txt beside it. Opening FUNDS.1 for
    // writing in the ordinary way would follow the link and empty that file.
    ASSERT_EQ(0, symlink("victim.txt", (f.dir / "FUNDS.1").c_str()));
    Result r = RunTool(f.dir, {"reindex", f.table});
    EXPECT_NE(0, r.status);
    EXPECT_EQ("precious", testutil::ReadFile(f.dir / "victim.txt"));
  }
  {
    SCOPED_TRACE("an import into a dangling symbolic link");
    TempDir dir;
    testutil::WriteFile(dir / "in.csv", "NAME\nAdams\n");
    // The target does not exist, so a plain create through the link would make elsewhere.dbf.
    ASSERT_EQ(0, symlink("elsewhere.dbf", (dir / "NEW.DBF").c_str()));
    Result r = RunTool(dir, {"import", "in.csv", "NEW.DBF", "--field", "NAME:C:10"});
    // The table is built beside the link and renamed over it: the link goes, its target is never made.
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_FALSE(testutil::Exists(dir / "elsewhere.dbf")) << "the link's target was created";
    struct stat st {};
    // lstat looks at the name itself where stat would follow a link, so a regular file here proves
    // that the link has been replaced.
    ASSERT_EQ(0, lstat((dir / "NEW.DBF").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}

// An import killed at any moment leaves nothing under the table's name (the
// table is built beside it and renamed into place whole), so the next import
// of the same table is not refused.
TEST(LedgerlyErrors, AKilledImportLeavesNothingUnderItsName) {
  TempDir dir;
  std::string csv = "NAME,SHARES\n";
  // 8000 rows with an indexed field make the import last long enough to be caught at work. The
  // amounts go up to 996.5 and fit the field of 8 with one decimal.
  for (int i = 0; i < 8000; ++i) csv += "Fund " + std::to_string(i) + "," + std::to_string(i % 997) + ".5\n";
  testutil::WriteFile(dir / "big.csv", csv);
  const std::string tool = tooltest::Quote(std::string(LEDGERLY_BINARY_DIR) + "/tools/ledgerly");
  const std::vector<std::string> import = {"import", "big.csv", "NEW.DBF", "--field", "NAME:C:20:indexed",
                                           "--field", "SHARES:N:8:1"};
  int killed = 0;
  // Growing delays aim at different stages of the import. How far it gets depends on the machine,
  // so a round in which it finishes first is allowed and simply not counted.
  for (int delayMs : {15, 40, 90, 200}) {
    SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
    // The cd stands outside the parentheses so that the tool alone is put in the background and $!
    // is its process number. With the cd inside that background list, $! would be a subshell, and
    // kill -9 would end the shell while the import ran on.
    std::string cmd = "cd " + tooltest::Quote(dir.path()) + " && (LEDGERLY_UI=terminal " + tool;
    for (std::size_t i = 0; i < import.size(); ++i) cmd += " " + tooltest::Quote(import[i]);
    cmd += " >/dev/null 2>&1 </dev/null & p=$!; sleep " + std::to_string(delayMs / 1000.0) +
           "; kill -9 $p 2>/dev/null && echo killed; wait $p 2>/dev/null)";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, f);
    char buf[64] = {0};
    // The tool's own output goes to /dev/null, so the pipe carries nothing but the word "killed",
    // echoed when kill succeeded. If the import was already over there is no line, fgets returns
    // null, and the round does not count.
    bool wasKilled = std::fgets(buf, sizeof buf, f) != nullptr && std::string(buf).rfind("killed", 0) == 0;
    pclose(f);
    killed += wasKilled;
    if (wasKilled) {
      EXPECT_FALSE(testutil::Exists(dir / "NEW.DBF")) << "a part of the table is under its name";
      EXPECT_FALSE(testutil::Exists(dir / "NEW.1"));
    }
    // An import refuses a name that already exists, so a finished table must go before the next
    // round. After a kill there is nothing to remove, and the failed call does no harm.
    std::remove((dir / "NEW.DBF").c_str());  // an import that finished first
    std::remove((dir / "NEW.1").c_str());
  }
  // Without this the test could pass with every import finishing in time and none of the checks
  // after a kill ever made.
  EXPECT_GT(killed, 0) << "no import was killed while it ran";
  // The next import is not refused, and makes the whole table.
  Result r = RunTool(dir, import);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("8000 records imported")) << r.out;
}

// A table written by Perl's XBase module, whose CSV is many times the dump's
// output buffer, is dumped as that module reads it back: every field (values
// that need quotes, blanks at either end, Windows-1252 letters, memos with
// line breaks), the deleted records left out, or marked with --deleted.
TEST(LedgerlyDump, TableWrittenByPerlXBaseIsDumpedAsItReadsIt) {
  if (std::system("perl -MXBase -MEncode -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl XBase is not installed";
  TempDir dir;
  // The Perl program stands in single quotes for the shell, so it must not contain one itself.
  // Record i takes text i % 6 with its number added, except text 5, which stays empty; the memo is
  // empty for every seventh record and has a second line unless i divides by 3.
  const std::string make =
      "cd " + tooltest::Quote(dir.path()) +
      " && perl -MXBase -e '"
      "my $t = XBase->create(name => \"P\", field_names => [\"NAME\", \"SHARES\", \"NOTES\"],"
      " field_types => [\"C\", \"N\", \"M\"], field_lengths => [24, 9, 10], field_decimals => [0, 2, 0])"
      " or die XBase->errstr;"
      " my @w = (\"Smith, Jr.\", \"say \\\"hi\\\"\", \" lead\", \"Caf\\xE9 \\x80\", \"plain\", \"\");"
      " for my $i (0 .. 2999) {"
      "  my $memo = $i % 7 ? (\"note $i\" . ($i % 3 ? \"\\r\\nline two, \\\"quoted\\\"\" : \"\")) : \"\";"
      "  $t->set_record($i, $w[$i % 6] . ($i % 6 == 5 ? \"\" : \" $i\"), ($i * 37 % 100000) / 100, $memo) or die $t->errstr;"
      "  $t->delete_record($i) if $i % 13 == 4 }"
      " $t->close'";
  ASSERT_EQ(0, std::system(make.c_str()));
  // What the module reads: each field in hex (text as UTF-8, trailing blanks
  // of character fields not counted, numbers with their decimals).
  auto perlRead = [&](bool withDeleted) {
    // Values are printed in hex so that blanks, quotes and line breaks inside them cannot be taken
    // for the separators: one space between fields, one line per record. Without deleted records
    // the filter becomes "next if $del && !0", with them "!1", which skips nothing.
    const std::string read =
        "cd " + tooltest::Quote(dir.path()) +
        " && perl -MXBase -MEncode -e '"
        "my $t = XBase->new(\"P.dbf\") or die XBase->errstr;"
        " sub h { unpack(\"H*\", Encode::encode(\"UTF-8\", Encode::decode(\"cp1252\", $_[0]))) }"
        " for my $i (0 .. $t->last_record) { my ($del, $name, $shares, $memo) = $t->get_record($i);"
        "  next if $del && !" + std::string(withDeleted ? "1" : "0") + ";"
        "  $name =~ s/ +$//; $memo = \"\" unless defined $memo;"
        "  print join(\" \", (" + std::string(withDeleted ? "h($del ? \"*\" : \"\"), " : "") +
        "h($name), h(sprintf(\"%.2f\", $shares)), h($memo))), \"\\n\" }'";
    FILE* p = popen(read.c_str(), "r");
    std::string text;
    if (p == nullptr) return text;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    // A Perl error shows as a non-zero status. It is an EXPECT because ASSERT needs a function
    // that returns nothing, and this one returns the text; after a failed popen the empty text
    // makes the comparison fail.
    EXPECT_EQ(0, pclose(p));
    return text;
  };
  auto hex = [](const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    // The byte must be unsigned: 0xE9 as a signed char would be negative and index before the
    // digits. It gives "e9". The braces make a string of two characters; parentheses would mean a
    // count and a character.
    for (unsigned char c : s) h += std::string{d[c >> 4], d[c & 15]};
    return h;
  };
  for (bool withDeleted : {false, true}) {
    SCOPED_TRACE(withDeleted);
    std::vector<std::string> args = {"dump", "--csv", "P.dbf"};
    if (withDeleted) args.push_back("--deleted");
    Result r = tooltest::RunTool(dir, args);
    ASSERT_EQ(0, r.status) << r.err;
    // Guards the purpose of the test: if the sample data shrinks, the dump might fit in one buffer
    // and no longer show a fault at a buffer's edge.
    EXPECT_GT(r.out.size(), 65536u);
    auto rows = Csv(r.out);
    ASSERT_FALSE(rows.empty());
    std::string ours;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      std::string line;
      for (std::size_t k = 0; k < rows[i].size(); ++k) line += (k ? " " : "") + hex(rows[i][k]);
      ours += line + "\n";
    }
    const std::string perl = perlRead(withDeleted);
    // This form of std::mismatch stops at the end of the shorter text, so the position is valid
    // for both even when one is the beginning of the other. Showing 200 bytes from there keeps a
    // failure readable, where EXPECT_EQ would print both texts whole.
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(perl.begin(), perl.end(), ours.begin(), ours.end()).first - perl.begin());
    EXPECT_TRUE(perl == ours) << "first difference at byte " << at << "\nPerl: " << perl.substr(at, 200)
                              << "\nours: " << ours.substr(std::min(at, ours.size()), 200);
    // Records with i % 13 == 4 are deleted: 4, 17 and so on up to 2994, which is 231 of the 3000.
    // The header is not a record, hence the minus one.
    EXPECT_EQ(withDeleted ? 3000u : 3000u - 231u, rows.size() - 1);
  }
}

// A query table is a picture of the table when the query ran: records that
// another program (ledgerly append, a process of its own) adds meanwhile
// join the next query, in their place in its order, and not the one already
// made, whether its keys are held in memory or in a file.
TEST(LedgerlyQuery, AnotherProgramsAppendsJoinTheNextQuery) {
  // The usual limit keeps these few keys in memory; a limit of 0 sends them to a file from the
  // first one. Both ways must behave alike.
  for (unsigned long limit : {TSTDFILE::kQueryMemoryLimit, 0ul}) {
    SCOPED_TRACE(limit);
    Fixture f(false);
    TSTDFILE t("MXB.DLL", f.Path().c_str(), 1, -1);
    t.SetQueryMemoryLimit(limit);
    // Reads SHARES from where the table stands to the end of the query. With fromStart false the
    // walk begins at the current record, which checks that Query itself has moved to the first
    // match. The caller must then be sure there is one, as the loop reads before it moves.
    auto shares = [&](bool fromStart) {
      std::vector<std::string> out;
      char buf[64];
      if (fromStart && !t.FirstRecord()) return out;
      do {
        t.GetFieldData("SHARES", buf);
        out.push_back(buf);
      } while (t.NextRecord());
      return out;
    };
    TQI adams(1, "adams", EQ, nullptr);  // NAME, letter case aside
    ASSERT_EQ(1u, t.Query(&adams, "SHARES", 0));
    testutil::WriteFile(f.dir / "more.csv", "NAME,SHARES\r\nADAMS,1.5\r\nAdams,70\r\nZed,5\r\n");
    // The append runs while t still has the table open and its query in use; that overlap is the
    // point of the test.
    Result r = RunTool(f.dir, {"append", "FUNDS.DBF", "more.csv"});
    ASSERT_EQ(0, r.status) << r.err;
    // The query table made before the append stays as it was.
    EXPECT_EQ((std::vector<std::string>{"3"}), shares(true));
    // The same query made again finds 1.50, 3 and 70.00: the old Adams now stands between the two
    // new ones, so the appended records were sorted in and not just added at the end. "3" stays as
    // it was stored, while the append wrote its amounts with two decimals.
    ASSERT_EQ(3u, t.Query(&adams, "SHARES", 0));
    EXPECT_EQ((std::vector<std::string>{"1.50", "3", "70.00"}), shares(false));  // standing on the first match
    TQI many(2, "4", GT, nullptr);  // SHARES, no index: every record read
    // Above 4 are Miller 12.50, Young 40.25, Baker 9 and the appended Adams 70 and Zed 5. The old
    // Adams with 3 and ADAMS with 1.5 fall out, so Adams appears once.
    ASSERT_EQ(5u, t.Query(&many, "NAME", 0));
    std::vector<std::string> names;
    char buf[64];
    do {
      t.GetFieldData("NAME", buf);
      names.push_back(buf);
    } while (t.NextRecord());
    EXPECT_EQ((std::vector<std::string>{"Adams", "Baker", "Miller", "Young", "Zed"}), names);
  }
}
