// Interop of the xBase driver with independent readers and writers: what we
// write, shapelib (dbfdump) and Perl's XBase module read identically, memos
// included; what they write, we read identically.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "storage/mxb.h"
#include "testutil.h"

namespace {

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is not passed on, so callers judge by the text; those that add 2>&1 get
// error messages in it too.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The shell's command -v succeeds only if the tool can be found, and system then returns 0.
bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }
bool HavePerlXBase() { return std::system("perl -MXBase -e 1 >/dev/null 2>&1") == 0; }

// An empty last field is lost, because getline reports nothing after a final separator: "a,b,"
// gives two parts. A caller that needs the empty part appends one more separator.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Makes the same text for the same n and seed on every run, using unsigned arithmetic that wraps.
// Of the 30 values of k, 26 give letters and 4 a blank. Tabs and line breaks never occur, which
// matters because the Perl reader prints one record per line with tabs between the fields.
std::string MemoText(std::size_t n, unsigned seed) {
  std::string s(n, ' ');
  unsigned v = seed * 2654435761u + 1;
  for (auto& c : s) {
    v = v * 1103515245u + 12345u;
    unsigned k = (v >> 16) % 30;
    c = k < 26 ? static_cast<char>('a' + k) : ' ';
  }
  // Blanks at the ends could be trimmed by a reader and look like a driver fault. With n = 1 both
  // assignments hit the same byte and the text is "z".
  if (n) s[0] = 'm', s[n - 1] = 'z';  // no blanks at either end
  return s;
}

struct Row {
  std::string name, amount, qty, ok, day, memo;
};

// Sixteen rows whose memo lengths crowd around 512, the block size of dBASE III memo files, so
// that text and end marks fall just before, on and after a block edge. Name, amount and day are
// each empty in one row.
std::vector<Row> Rows() {
  std::vector<std::size_t> lens = {0, 1, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 1024, 2000, 30000};
  std::vector<Row> rows;
  for (std::size_t i = 0; i < lens.size(); ++i) {
    Row r;
    r.name = i == 3 ? "" : "Fund " + std::to_string(i * 37);
    // Row 0 gives "-40000.25" and row 15 "145175.25"; both fit the width of 10.
    r.amount = i == 5 ? "" : std::to_string(static_cast<long>(i) * 12345 - 40000) + ".25";
    r.qty = std::to_string(i * 7);
    // The empty third value is a logical field that was never set, which readers must tell apart
    // from false.
    r.ok = i % 3 == 0 ? "T" : (i % 3 == 1 ? "F" : "");
    // The month needs its leading zero up to September: row 0 gives "20240115", row 9 "20241015".
    r.day = i == 7 ? "" : "2024" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15";
    r.memo = MemoText(lens[i], static_cast<unsigned>(i));
    rows.push_back(r);
  }
  return rows;
}

// Our table: NAME C(20), AMOUNT N(10,2), QTY N(5,0), OK L, DAY D, NOTE M.
void WriteOurTable(const std::string& dbf, const std::string& dbt, const std::vector<Row>& rows) {
  // The ASSERTs below leave only this helper and not the calling test, which then goes on to its
  // own checks.
  OFSTRUCT ofs, ofsMemo;
  int h = OpenFile(dbf.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  int hm = OpenFile(dbt.c_str(), &ofsMemo, OF_CREATE | OF_READWRITE);
  ASSERT_GE(h, 0);
  ASSERT_GE(hm, 0);
  MXB mxb(nullptr, ofs);
  struct F {
    const char* name;
    std::uint32_t type;
    unsigned w, d;
  } fields[] = {{"NAME", FT_CHAR, 20, 0}, {"AMOUNT", FT_NUMERIC, 10, 2}, {"QTY", FT_NUMERIC, 5, 0},
                {"OK", FT_LOGICAL, 1, 0}, {"DAY", FT_DATE, 8, 0},       {"NOTE", FT_MEMO, 10, 0}};
  TFLE* list = nullptr;
  std::uint32_t n = 0;
  for (auto& f : fields) {
    auto* def = new TFIELDDEF;
    def->SetName(f.name);
    def->SetPicture("X");
    def->dwNumber = ++n;
    def->dwType = f.type;
    def->wLength = static_cast<std::uint16_t>(f.w);
    def->bDecimalPlaces = static_cast<std::uint8_t>(f.d);
    auto* e = new TFLE;
    e->FieldDef = def;
    AppendFieldEntry(&list, e);
  }
  unsigned long rs = 0, count = 0;
  ASSERT_EQ(1, mxb.WriteHeader(h, &list, &rs, &count));
  // A writable array, since MemoFileWriteHeader is given a plain char buffer.
  char memoName[] = "T.DBT";
  ASSERT_EQ(1, mxb.MemoFileWriteHeader(hm, memoName));
  for (const Row& r : rows) {
    std::vector<char> rec(rs, 0);  // unset bytes: the driver stores blanks
    std::vector<std::string> texts = {r.name, r.amount, r.qty, r.ok, r.day};
    TFLE* p = list;
    // Five texts for six fields: when the loop ends, p stands on NOTE, whose offset is used for
    // the memo pointer.
    for (const std::string& t : texts) {
      if (!t.empty()) MXB::ProcessFieldWrite(rec.data() + p->lpOffset, t.c_str(), p->FieldDef->wLength, p->FieldDef->dwType);
      p = p->next;
    }
    std::vector<char> memo(MAX_MEMO, 0);
    std::memcpy(memo.data(), r.memo.data(), r.memo.size());
    // Ten zeros stand for "no memo yet". WriteMemo replaces them with the place of the stored
    // text, or leaves them for an empty memo. It must therefore run before WriteRecord, which
    // stores the pointer.
    char ptr[11] = "0000000000";
    ASSERT_EQ(1, mxb.WriteMemo(hm, memo.data(), ptr));
    // Only the 10 digits are copied; the closing NUL would fall outside the field.
    std::memcpy(rec.data() + p->lpOffset, ptr, 10);
    unsigned long num = 0;
    int del = 0;
    ASSERT_EQ(1, mxb.WriteRecord(h, &num, rec.data(), &count, &del));
  }
  DestroyFieldList(&list);
  _lclose(h);
  _lclose(hm);
}

// Reads every record through our driver: fields as text, memos resolved.
std::vector<std::vector<std::string>> ReadOurTable(const std::string& dbf, const std::string& dbt) {
  std::vector<std::vector<std::string>> out;
  OFSTRUCT ofs, ofsMemo;
  int h = OpenFile(dbf.c_str(), &ofs, OF_READWRITE);
  // EXPECT and not ASSERT here, because a fatal assertion cannot be used in a function that
  // returns a value.
  EXPECT_GE(h, 0);
  // An empty dbt means a table without memo fields; hm then stays -1 and is not closed.
  int hm = dbt.empty() ? -1 : OpenFile(dbt.c_str(), &ofsMemo, OF_READWRITE);
  MXB mxb(nullptr, ofs);
  TFLE* list = nullptr;
  unsigned long rs = 0, count = 0;
  EXPECT_EQ(1, mxb.ReadHeader(h, &list, &rs, &count));
  std::vector<char> rec(rs + 1), field(MAX_MEMO + 1);
  for (unsigned long i = 1; i <= count; ++i) {
    int del = 0;
    EXPECT_EQ(1, mxb.ReadRecord(h, &i, rec.data(), &count, &del));
    std::vector<std::string> row;
    TFLE* p = list;
    do {
      const TFIELDDEF* f = p->FieldDef;
      MXB::ProcessFieldRead(field.data(), rec.data() + p->lpOffset, f->wLength, f->dwType);
      if (f->dwType == FT_MEMO) {
        char ptr[11] = {0};
        // The raw pointer bytes are taken from the record, and the zeroed eleventh byte ends them
        // as a string.
        std::memcpy(ptr, rec.data() + p->lpOffset, 10);
        std::vector<char> memo(MAX_MEMO, 0);
        EXPECT_EQ(1, mxb.ReadMemo(hm, memo.data(), ptr));
        // Memos are not trimmed, so stray blanks at their ends show up in the comparison.
        row.push_back(memo.data());
      } else {
        row.push_back(Trim(field.data()));
      }
      p = p->next;
    } while (p != list);
    out.push_back(row);
  }
  DestroyFieldList(&list);
  _lclose(h);
  if (hm >= 0) _lclose(hm);
  return out;
}

// An empty amount counts as 0, which lets a blank field match a reader that prints it as a zero.
double Num(const std::string& s) { return s.empty() ? 0 : std::strtod(s.c_str(), nullptr); }

class InteropTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a missing tool shows as a failed
  // test and not as a skipped one.
  void SetUp() override {
    ASSERT_TRUE(Have("dbfdump") && Have("dbfcreate") && Have("dbfadd")) << "shapelib is not installed";
    ASSERT_TRUE(HavePerlXBase()) << "libdbd-xbase-perl is not installed";
  }
  testutil::TempDir dir_;
};

TEST_F(InteropTest, OurTableHoldsPlainXBase) {
  auto rows = Rows();
  WriteOurTable(dir_ / "T.DBF", dir_ / "T.DBT", rows);
  std::string b = testutil::ReadFile(dir_ / "T.DBF");
  // The header is 225 bytes and a record 55, so 16 rows make 225 + 880 + 1 = 1106 bytes.
  const std::size_t hs = 33 + 6 * 32, rs = 1 + 20 + 10 + 5 + 1 + 8 + 10;
  ASSERT_EQ(hs + rows.size() * rs + 1, b.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string rec = b.substr(hs + i * rs, rs);
    EXPECT_EQ(std::string::npos, rec.find('\0')) << "record " << i;
    std::string ptr = rec.substr(rs - 10);
    if (rows[i].memo.empty()) {
      EXPECT_EQ("0000000000", ptr);
    } else {
      // The pointer must be right-aligned with blanks and without leading zeros: for "        12"
      // the first digit is at 8, which is 10 - 2. "0000000012" would start at 0 and fail.
      EXPECT_EQ(ptr.find_first_not_of(' '), ptr.size() - std::to_string(std::stoul(ptr)).size()) << ptr;
    }
  }
}

TEST_F(InteropTest, ShapelibReadsOurTable) {
  auto rows = Rows();
  WriteOurTable(dir_ / "T.DBF", dir_ / "T.DBT", rows);
  std::string out = RunCommand("dbfdump -r -m '" + (dir_ / "T.DBF") + "'");
  std::vector<std::vector<std::string>> got;
  for (const std::string& line : Split(out, '\n')) {
    // A "Record:" line opens a new row, and the lines after it hold one field each as a name, a
    // colon and the value. A line that ends in the colon is an empty field and still has to be
    // counted, or later columns would shift.
    if (line.rfind("Record:", 0) == 0) {
      got.emplace_back();
    } else if (!got.empty() && line.find(": ") != std::string::npos) {
      got.back().push_back(Trim(line.substr(line.find(": ") + 2)));
    } else if (!got.empty() && !line.empty() && line.back() == ':') {
      got.back().push_back("");
    }
  }
  ASSERT_EQ(rows.size(), got.size()) << out.substr(0, 2000);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(6u, got[i].size());
    EXPECT_EQ(rows[i].name, got[i][0]);
    // Amounts are compared as numbers, since readers may format the same value differently. The
    // memo column is counted but not compared.
    EXPECT_DOUBLE_EQ(Num(rows[i].amount), Num(got[i][1]));
    EXPECT_EQ(rows[i].qty, got[i][2]);
    EXPECT_EQ(rows[i].ok, got[i][3]);
    EXPECT_EQ(rows[i].day, got[i][4]);
  }
}

// Prints one line per record with tabs between the fields. XBase counts records from 0, and the
// shift drops the deletion flag that get_record returns first. Unset values print as "<undef>" to
// keep them distinct from empty text.
const char* kPerlRead = R"PERL(
use strict; use XBase;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
for my $i (0 .. $t->last_record) {
  my @r = $t->get_record($i);
  shift @r;
  print join("\t", map { defined $_ ? $_ : "<undef>" } @r), "\n";
}
)PERL";

TEST_F(InteropTest, PerlXBaseReadsOurTableAndMemos) {
  auto rows = Rows();
  WriteOurTable(dir_ / "T.DBF", dir_ / "T.DBT", rows);
  testutil::WriteFile(dir_ / "read.pl", kPerlRead);
  std::string out = RunCommand("perl '" + (dir_ / "read.pl") + "' '" + (dir_ / "T.DBF") + "' 2>&1");
  auto lines = Split(out, '\n');
  ASSERT_EQ(rows.size(), lines.size()) << out.substr(0, 2000);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // The extra tab keeps an empty memo, the last field, from being dropped by Split.
    auto f = Split(lines[i] + "\t", '\t');
    ASSERT_GE(f.size(), 6u) << lines[i].substr(0, 200);
    EXPECT_EQ(rows[i].name, Trim(f[0] == "<undef>" ? "" : f[0]));
    EXPECT_DOUBLE_EQ(Num(rows[i].amount), Num(f[1] == "<undef>" ? "" : f[1]));
    EXPECT_EQ(rows[i].qty, f[2]);
    // XBase reports a logical field as 1, 0 or undefined, so T, F and unset are mapped to these.
    EXPECT_EQ(rows[i].ok == "T" ? "1" : (rows[i].ok == "F" ? "0" : "<undef>"), f[3]);
    EXPECT_EQ(rows[i].day, f[4] == "<undef>" ? "" : Trim(f[4]));
    std::string memo = f[5] == "<undef>" ? "" : f[5];
    EXPECT_EQ(rows[i].memo.size(), memo.size());
    // Comparing inside EXPECT_TRUE keeps up to 30000 characters of memo out of the failure
    // message; the size check above gives the first hint.
    EXPECT_TRUE(rows[i].memo == memo);
  }
}

TEST_F(InteropTest, WeReadWhatShapelibWrites) {
  std::string dbf = dir_ / "S.DBF";
  // This table has no memo field, so the reader below gets an empty memo path. The quotes around
  // the name let "Beta Fund" and the empty name each arrive as one argument.
  ASSERT_EQ(0, std::system(("dbfcreate '" + dbf + "' -s NAME 12 -n AMOUNT 10 2 -n QTY 6 0").c_str()));
  std::vector<std::vector<std::string>> want = {{"Alpha", "12.50", "3"}, {"Beta Fund", "-7.25", "0"}, {"", "0.00", "42"}};
  for (auto& r : want)
    ASSERT_EQ(0, std::system(("dbfadd '" + dbf + "' '" + r[0] + "' " + r[1] + " " + r[2]).c_str()));
  auto got = ReadOurTable(dbf, "");
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i][0], got[i][0]);
    EXPECT_EQ(want[i][1], got[i][1]);
    EXPECT_EQ(want[i][2], got[i][2]);
  }
}

// The lengths, the memo formula and the values of the other fields are repeated in CheckPerlTable,
// and both places must be changed together.
const char* kPerlWrite = R"PERL(
use strict; use XBase;
my ($name, $version, $n) = @ARGV;
my $t = XBase->create(name => $name, version => $version,
  field_names => [qw(NAME AMOUNT OK DAY NOTE)], field_types => [qw(C N L D M)],
  field_lengths => [15, 9, 1, 8, 10], field_decimals => [0, 2, 0, 0, 0]) or die XBase->errstr;
for my $i (0 .. $n - 1) {
  my @lens = (0, 1, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 1024, 2000, 30000);
  my $len = $lens[$i % @lens];
  my $memo = join '', map { chr(97 + ($i * 7 + $_ * 13) % 26) } 0 .. $len - 1;
  $t->set_record($i, "Name $i", $i * 3.5 - 10, $i % 2, sprintf("2023%02d%02d", 1 + $i % 12, 1 + $i % 28), $memo)
    or die $t->errstr;
}
$t->close;
)PERL";

// Lets Perl write 16 records, one for each memo length, and reads them back through the driver.
// The version goes to the Perl script only; ReadOurTable is not told, so the driver has to cope
// with either memo format from the files alone.
void CheckPerlTable(const std::string& dir, int version) {
  testutil::WriteFile(dir + "/write.pl", kPerlWrite);
  std::string dbf = dir + "/p.dbf";  // Perl's create names the memo file after a lower-case .dbf
  const int n = 16;
  std::string cmd = "perl '" + dir + "/write.pl' '" + dbf + "' " + std::to_string(version) + " " + std::to_string(n) + " 2>&1";
  // The script prints nothing when it succeeds, and errors are merged into the output, so any text
  // means failure.
  ASSERT_EQ("", RunCommand(cmd));
  std::string dbt = dir + "/p.dbt";
  ASSERT_TRUE(testutil::Exists(dbt));
  auto got = ReadOurTable(dbf, dbt);
  ASSERT_EQ(static_cast<std::size_t>(n), got.size());
  const int lens[] = {0, 1, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 1024, 2000, 30000};
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(5u, got[static_cast<std::size_t>(i)].size());
    auto& r = got[static_cast<std::size_t>(i)];
    EXPECT_EQ("Name " + std::to_string(i), r[0]);
    // Steps of 3.5 are exact in binary and in two decimals, so the values compare without
    // rounding.
    EXPECT_DOUBLE_EQ(i * 3.5 - 10, Num(r[1]));
    EXPECT_EQ(i % 2 ? "T" : "F", r[2]);
    char day[16];
    // Month and day cycle separately: record 13 gives month 1 + 1 = 2 and day 14, "20230214".
    std::snprintf(day, sizeof day, "2023%02d%02d", 1 + i % 12, 1 + i % 28);
    EXPECT_EQ(day, r[3]);
    std::string memo;
    // The same letters as in the script: record 1 starts with 97 + 7 = 104, an "h", and each
    // further letter moves on by 13, modulo 26.
    for (int k = 0; k < lens[i]; ++k) memo += static_cast<char>(97 + (i * 7 + k * 13) % 26);
    EXPECT_EQ(memo.size(), r[4].size());
    EXPECT_TRUE(memo == r[4]);
  }
}

TEST_F(InteropTest, WeReadWhatPerlXBaseWritesWithDBaseIVMemos) { CheckPerlTable(dir_.path(), 4); }
TEST_F(InteropTest, WeReadWhatPerlXBaseWritesWithDBaseIIIMemos) { CheckPerlTable(dir_.path(), 3); }

}  // namespace
