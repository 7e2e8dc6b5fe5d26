// Tests of indexes that notice what others did: an index file records the
// table it last matched, and an index that no longer matches (the table was
// written by shapelib or Perl XBase, the index file is in another key order,
// or it is damaged, empty or cut short) is rebuilt from the table when the
// table is opened, before anything is read through it. Our own writes keep
// the record right, so an index in step is never rebuilt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "data/stdfile.h"
#include "data/stdquery.h"
#include "dbfmaker.h"
#include "platform/byteorder.h"
#include "platform/faults.h"
#include "storage/btree.h"
#include "storage/lyc3.h"
#include "storage/btreepage.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

const std::vector<dbf::Field> kFund = {
    {"NUMBER", 'N', 6, 0, true},
    {"NAME", 'C', 20, 0, true},
    {"SHARES", 'N', 10, 3, false},
};

std::vector<dbf::Record> FundRows() {
  return {
      {{"30", "Growth Fund", "100.500"}},
      {{"10", "Income Fund", "20.000"}},
      {{"40", "Bond Fund", "7.250"}, true},
      {{"20", "Value Fund", "1.000"}},
  };
}

using Strings = std::vector<std::string>;

std::string Field(TSTDFILE& t, const char* name) {
  char buf[64] = {0};
  t.GetFieldData(name, buf);
  std::string s = buf;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// The table walked in the order of one index.
Strings Walk(TSTDFILE& t, const char* index, const char* field) {
  Strings out;
  if (!t.AssignCurrentIndex(index) || !t.SetIndexMode(INDEX) || !t.FirstRecord()) return out;
  do out.push_back(Field(t, field));
  while (t.NextRecord());
  return out;
}

int Count(const ScriptedSession& s, const std::string& what) {
  int n = 0;
  for (const std::string& l : s.Transcript()) n += l.find(what) != std::string::npos;
  return n;
}
// Rebuilds show their meter; a meter shows at least one record.
const char* const kRebuild = "Re-Indexing DataFile";
const char* const kDamaged = "Detected an invalid index header. Indexes will be rebuilt.";

std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int st = pclose(p);
  if (st != 0) out += "\nexit status " + std::to_string(st);
  return out;
}

std::string Q(const std::string& s) { return "'" + s + "'"; }

// A test name from a case's description: its letters and digits.
template <typename Info>
std::string CaseName(const Info& info) {
  std::string out;
  bool up = true;
  for (const char* c = info.param.what; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      up = false;
    } else {
      up = true;
    }
  }
  return out;
}

std::uint32_t U32(const std::string& b, std::size_t at) { return byteorder::Get32(b.data() + at); }
void Put32(std::string& b, std::size_t at, std::uint32_t v) { byteorder::Put32(b.data() + at, v); }

}  // namespace

// ---- what other programs do to the table ----

struct ForeignWrite {
  const char* what;
  const char* perl;   // a Perl XBase program on $ARGV[0], or null
  const char* shape;  // the arguments of shapelib's dbfadd after the table, or null
  Strings numbers;    // the NUMBER index walked afterwards
  Strings names;      // the NAME index walked afterwards
};

class ForeignWrites : public ::testing::TestWithParam<ForeignWrite> {};

TEST_P(ForeignWrites, AreSeenAndTheIndexesRebuiltWhenTheTableIsOpened) {
  const ForeignWrite& c = GetParam();
  if (c.perl && std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl XBase is not installed";
  ScriptedSession s({});
  TempDir dir;
  std::string table = dir / "FUND.DBF";
  dbf::Write(table, kFund, FundRows());
  {
    TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
    ASSERT_EQ((Strings{"10", "20", "30"}), Walk(t, "NUMBER", "NUMBER"));
  }
  ASSERT_EQ(1, Count(s, kRebuild) > 0 ? 1 : 0);
  const int built = Count(s, kRebuild);
  std::string out;
  if (c.shape) {
    out = RunCommand("dbfadd " + Q(table) + " " + c.shape);
  } else {
    testutil::WriteFile(dir / "w.pl", std::string("use strict; use XBase;\nmy $t = XBase->new($ARGV[0]) or die XBase->errstr;\n") +
                                          c.perl + "\n$t->close;\n");
    out = RunCommand("perl " + Q(dir / "w.pl") + " " + Q(table));
  }
  ASSERT_EQ("", out) << c.what;
  {
    TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
    EXPECT_EQ(c.numbers, Walk(t, "NUMBER", "NUMBER")) << c.what;
    EXPECT_EQ(c.names, Walk(t, "NAME", "NAME")) << c.what;
    unsigned long recno = 0;
    ASSERT_TRUE(t.AssignCurrentIndex("NUMBER"));
    EXPECT_TRUE(t.Search(c.numbers.back().c_str(), &recno)) << c.what;
  }
  EXPECT_GT(Count(s, kRebuild), built) << c.what;
  EXPECT_EQ(0, Count(s, "\"kind\":\"msgbox\""));  // an index left behind is no damage: no box
  // Rebuilt and stamped: the next open trusts it.
  const int rebuilt = Count(s, kRebuild);
  { TSTDFILE t("MXB.DLL", table.c_str(), 1, -1); }
  EXPECT_EQ(rebuilt, Count(s, kRebuild)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Others, ForeignWrites,
    ::testing::Values(
        ForeignWrite{"shapelib's dbfadd appends a fund", nullptr, "50 'New Fund' 5.000",
                     {"10", "20", "30", "50"}, {"Growth Fund", "Income Fund", "New Fund", "Value Fund"}},
        ForeignWrite{"Perl XBase appends a fund", "$t->set_record($t->last_record + 1, 5, 'Alpha Fund', 1) or die $t->errstr;",
                     nullptr, {"5", "10", "20", "30"}, {"Alpha Fund", "Growth Fund", "Income Fund", "Value Fund"}},
        ForeignWrite{"Perl XBase changes both keys of a record in place",
                     "$t->set_record(1, 35, 'Zenith Fund', 20) or die $t->errstr;", nullptr, {"20", "30", "35"},
                     {"Growth Fund", "Value Fund", "Zenith Fund"}},
        ForeignWrite{"Perl XBase deletes a record", "$t->delete_record(0) or die $t->errstr;", nullptr, {"10", "20"},
                     {"Income Fund", "Value Fund"}}),
    [](const auto& info) { return CaseName(info); });

// ---- our own writes ----

class OwnWrites : public ::testing::TestWithParam<long> {};

TEST_P(OwnWrites, KeepTheIndexesInStepSoTheyAreNeverRebuilt) {
  const long lOffset = GetParam();  // -1 single-user indexes, 0 multi-user
  ScriptedSession s({});
  TempDir dir;
  std::string table = dir / "FUND.DBF";
  dbf::Write(table, kFund, FundRows());
  { TSTDFILE t("MXB.DLL", table.c_str(), 1, lOffset); }
  const int built = Count(s, kRebuild);
  ASSERT_GT(built, 0);
  {
    TSTDFILE t("MXB.DLL", table.c_str(), 1, lOffset);
    // An append, a change of both keys, a delete and an undelete, each its own open of the table.
    t.ClearRecord();
    t.SetFieldData("NUMBER", "60");
    t.SetFieldData("NAME", "Sixty Fund");
    ASSERT_EQ(1, t.WriteRecord(1));
    ASSERT_TRUE(t.AlignRecord(4));
    ASSERT_TRUE(t.ReadRecord(1));
    t.SetFieldData("NUMBER", "25");
    t.SetFieldData("NAME", "Quarter Fund");
    ASSERT_EQ(1, t.WriteRecord(0));
    ASSERT_TRUE(t.AlignRecord(2));
    ASSERT_TRUE(t.ReadRecord(1));
    ASSERT_TRUE(t.DeleteRecord());
    t.SetIndexMode(DELETED);
    ASSERT_TRUE(t.FirstRecord());
    ASSERT_EQ(2u, t.GetRecordNumber());
    ASSERT_TRUE(t.NextRecord());
    ASSERT_EQ(3u, t.GetRecordNumber());  // Bond Fund, deleted from the start
    t.SetIndexMode(NATURAL);
    ASSERT_TRUE(t.UndeleteRecord());
  }
  TSTDFILE t("MXB.DLL", table.c_str(), 1, lOffset);
  EXPECT_EQ(built, Count(s, kRebuild));
  EXPECT_EQ((Strings{"25", "30", "40", "60"}), Walk(t, "NUMBER", "NUMBER"));
  EXPECT_EQ((Strings{"Bond Fund", "Growth Fund", "Quarter Fund", "Sixty Fund"}), Walk(t, "NAME", "NAME"));
  EXPECT_EQ(0, Count(s, "\"kind\":\"msgbox\""));
}

INSTANTIATE_TEST_SUITE_P(Modes, OwnWrites, ::testing::Values(-1L, 0L),
                         [](const auto& info) { return info.param == -1 ? "SingleUser" : "MultiUser"; });

namespace {

// An empty native table (data file and .M3C header file): CODE indexed, a memo.
void CreateNative(const std::string& path) {
  struct Shape {
    const char* name;
    std::uint32_t type;
    std::uint16_t width;
    const char* picture;
    bool indexed;
  } shapes[] = {{"CODE", FT_CHAR, 10, "10X", true}, {"NOTES", FT_MEMO, 4, "4X", false}};
  TFLE* list = nullptr;
  for (const Shape& sh : shapes) {
    auto* e = new TFLE;
    e->FieldDef = new TFIELDDEF;
    e->FieldDef->SetName(sh.name);
    e->FieldDef->SetPicture(sh.picture);
    e->FieldDef->dwType = sh.type;
    e->FieldDef->wLength = sh.width;
    e->FieldDef->bIndexed = sh.indexed ? 1 : 0;
    AppendFieldEntry(&list, e);
  }
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  ASSERT_NE(HFILE_ERROR, h);
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  unsigned long size = 0, records = 0;
  LYC3 driver;
  ASSERT_EQ(1, driver.WriteHeader(h, name.data(), &list, &size, &records));
  _lclose(h);
  DestroyFieldList(&list);
}

}  // namespace

TEST_P(OwnWrites, KeepANativeTablesIndexInStepThroughItsMemos) {
  // The memos of a native table live in the table file: their writes and
  // removals are writes of the table too.
  const long lOffset = GetParam();
  ScriptedSession s({});
  TempDir dir;
  std::string table = dir / "CLIENTS.DAT";
  CreateNative(table);
  {
    TSTDFILE t("LYC3.DLL", table.c_str(), 1, lOffset);
    for (const char* code : {"Miller", "Adams", "Young", "Baker"}) {
      t.ClearRecord();
      t.SetFieldData("CODE", code);
      t.SetFieldData("NOTES", (std::string("Notes about ") + code + std::string(300, '.')).c_str());
      ASSERT_TRUE(t.AddRecord()) << code;
    }
  }
  const int built = Count(s, kRebuild);
  {
    TSTDFILE t("LYC3.DLL", table.c_str(), 1, lOffset);
    ASSERT_TRUE(t.FirstRecord());  // Adams
    t.SetFieldData("CODE", "Abbott");
    t.SetFieldData("NOTES", std::string(900, 'n').c_str());
    ASSERT_TRUE(t.WriteRecord(0));
    ASSERT_TRUE(t.AssignCurrentIndex("CODE"));
    unsigned long recno = 0;
    ASSERT_TRUE(t.Search("Young", &recno));
    ASSERT_TRUE(t.AlignRecord(recno));
    ASSERT_TRUE(t.DeleteRecord());  // its memo goes back to the table's free slots
  }
  TSTDFILE t("LYC3.DLL", table.c_str(), 1, lOffset);
  EXPECT_EQ(built, Count(s, kRebuild));
  EXPECT_EQ((Strings{"Abbott", "Baker", "Miller"}), Walk(t, "CODE", "CODE"));
  EXPECT_EQ(0, Count(s, "\"kind\":\"msgbox\""));
}

TEST(OwnWrites, AWriteWithoutOurIndexesLeavesThemBehind) {
  // Our own engine opened without indexes is a program that does not keep them.
  ScriptedSession s({});
  TempDir dir;
  std::string table = dir / "FUND.DBF";
  dbf::Write(table, kFund, FundRows());
  { TSTDFILE t("MXB.DLL", table.c_str(), 1, -1); }
  {
    TSTDFILE t("MXB.DLL", table.c_str(), 0, -1);
    t.ClearRecord();
    t.SetFieldData("NUMBER", "70");
    t.SetFieldData("NAME", "Plain Fund");
    ASSERT_EQ(1, t.WriteRecord(1));
  }
  TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
  EXPECT_EQ((Strings{"10", "20", "30", "70"}), Walk(t, "NUMBER", "NUMBER"));
}

// ---- index files in another key order ----

namespace {

// An index file as another program of the format writes it: keys compared
// as bytes, one leaf page, and nothing after byte 20 of its header.
std::string ByteOrderIndex(unsigned width, bool numeric, std::vector<std::pair<std::string, std::uint32_t>> items) {
  for (auto& [k, n] : items) {
    std::string pad(width - k.size(), ' ');
    k = numeric ? pad + k : k + pad;
  }
  std::sort(items.begin(), items.end());
  const unsigned size = BtRecordSize(width);
  std::string f(2 * size, '\0');
  Put32(f, 0, 0xFFFFFFFFu);
  Put32(f, 8, 1);
  Put32(f, 12, 1);
  Put32(f, 16, size);
  f[size] = static_cast<char>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::size_t at = size + PageOverhead + i * (width + ItemOverhead);
    Put32(f, at, items[i].second);
    std::memcpy(&f[at + 8], items[i].first.data(), width);
  }
  return f;
}

void Collect(unsigned long n, void* p) { static_cast<std::set<unsigned long>*>(p)->insert(n); }

std::set<unsigned long> Matches(TSTDFILE& t, unsigned char field, const char* value, TCOMP op) {
  std::set<unsigned long> out;
  auto* q = new TQI(field, value, op, nullptr);
  t.SetIndexMode(NATURAL);
  if (t.Query(q, field == 1 ? "NUMBER" : "NAME", 0) > 0) t.EnumRecords(Collect, &out);
  t.ClearQuery();
  DestroyCompleteQuery(q);
  return out;
}

}  // namespace

struct OtherOrder {
  const char* what;
  std::uint32_t magic;
  std::uint32_t version;
};

class OtherOrders : public ::testing::TestWithParam<OtherOrder> {};

TEST_P(OtherOrders, AreRebuiltSoQueriesAnswerAsAnUnindexedSearch) {
  const OtherOrder& c = GetParam();
  ScriptedSession s({});
  TempDir dir;
  std::string table = dir / "PEOPLE.DBF";
  // Byte order and our order differ: -11 before -16, "Young" before "adams".
  const std::vector<dbf::Field> fields = {{"NUMBER", 'N', 6, 0, true}, {"NAME", 'C', 12, 0, true}};
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"-16", "adams"}, {"-11", "Young"}, {"5", "baker"}, {"-2", "Carter"}, {"12", "davis"}, {"-150", "Evans"}};
  std::vector<dbf::Record> records;
  std::vector<std::pair<std::string, std::uint32_t>> numbers, names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    records.push_back({{rows[i].first, rows[i].second}});
    numbers.push_back({rows[i].first, static_cast<std::uint32_t>(i + 1)});
    names.push_back({rows[i].second, static_cast<std::uint32_t>(i + 1)});
  }
  dbf::Write(table, fields, records);
  // The same table with no field indexed: its queries search record by record.
  std::vector<dbf::Field> unindexed = fields;
  for (dbf::Field& f : unindexed) f.indexed = false;
  dbf::Write(dir / "PLAIN.DBF", unindexed, records);
  std::string n1 = ByteOrderIndex(6, true, numbers), n2 = ByteOrderIndex(12, false, names);
  for (std::string* f : {&n1, &n2}) {
    Put32(*f, 20, c.magic);
    Put32(*f, 24, c.version);
  }
  testutil::WriteFile(dir / "PEOPLE.1", n1);
  testutil::WriteFile(dir / "PEOPLE.2", n2);

  TSTDFILE plain("MXB.DLL", (dir / "PLAIN.DBF").c_str(), 1, -1);
  TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
  EXPECT_GT(Count(s, kRebuild), 0) << c.what;
  struct Cond {
    unsigned char field;
    const char* value;
    TCOMP op;
  } conds[] = {{1, "-11", EQ}, {1, "-16", EQ}, {1, "-150", EQ}, {1, "-11", LT}, {1, "0", GE}, {1, "-16", GT},
               {2, "adams", EQ}, {2, "Young", EQ}, {2, "Carter", EQ}, {2, "davis", EQ}};
  for (const Cond& q : conds) {
    SCOPED_TRACE(std::string(c.what) + ": field " + std::to_string(q.field) + " " + q.value);
    std::set<unsigned long> want = Matches(plain, q.field, q.value, q.op);
    EXPECT_EQ(want, Matches(t, q.field, q.value, q.op));
  }
  // Every key is found where it is.
  ASSERT_TRUE(t.AssignCurrentIndex("NAME"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    unsigned long recno = 0;
    EXPECT_TRUE(t.Search(rows[i].second.c_str(), &recno)) << rows[i].second;
    EXPECT_EQ(i + 1, recno);
  }
  EXPECT_EQ(0, Count(s, "\"kind\":\"msgbox\""));
  // Our header now: the magic and our key order.
  std::string h = testutil::ReadFile(dir / "PEOPLE.2");
  EXPECT_EQ("LYIX", h.substr(20, 4));
  EXPECT_EQ(kKeyOrderVersion, U32(h, 24));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OtherOrders,
    ::testing::Values(OtherOrder{"keys as bytes, as other programs of the format write them", 0, 0},
                      OtherOrder{"our magic with another key-order version", 0x5849594C, kKeyOrderVersion + 1}),
    [](const auto& info) { return CaseName(info); });

// ---- damaged index files ----

namespace {

const std::vector<dbf::Field> kCodes = {{"CODE", 'N', 5, 0, true}, {"NAME", 'C', 10, 0, false}};

std::vector<dbf::Record> CodeRows(int n) {
  std::vector<dbf::Record> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({{std::to_string((i * 37) % 1000), "n" + std::to_string(i)}});
  return rows;
}

Strings SortedCodes(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back((i * 37) % 1000);
  std::sort(v.begin(), v.end());
  Strings out;
  for (int x : v) out.push_back(std::to_string(x));
  return out;
}

constexpr int kRows = 120;  // a root over several leaves

// The root page of an index file and its record size.
struct Root {
  std::size_t size;
  std::size_t at;
};
Root RootOf(const std::string& f) {
  std::size_t size = U32(f, 16);
  return {size, U32(f, 8) * size};
}

}  // namespace

struct Damage {
  const char* what;
  void (*spoil)(std::string& f);
};

class DamagedIndexes : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedIndexes, AreRebuiltFromTheTableAndReported) {
  const Damage& c = GetParam();
  ScriptedSession s({"msgbox ok"});
  TempDir dir;
  std::string table = dir / "CODES.DBF";
  dbf::Write(table, kCodes, CodeRows(kRows));
  { TSTDFILE t("MXB.DLL", table.c_str(), 1, -1); }
  std::string f = testutil::ReadFile(dir / "CODES.1");
  ASSERT_GT(f.size(), 3 * RootOf(f).size) << "a root over several leaves";
  c.spoil(f);
  testutil::WriteFile(dir / "CODES.1", f);
  const int built = Count(s, kRebuild);
  {
    TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
    EXPECT_EQ(1, Count(s, kDamaged)) << c.what;
    EXPECT_GT(Count(s, kRebuild), built) << c.what;
    EXPECT_EQ(SortedCodes(kRows), Walk(t, "CODE", "CODE")) << c.what;
    unsigned long recno = 0;
    ASSERT_TRUE(t.AssignCurrentIndex("CODE"));
    EXPECT_TRUE(t.Search("74", &recno));
    EXPECT_EQ(2u, recno);
    // A write through the rebuilt index succeeds and says so.
    t.ClearRecord();
    t.SetFieldData("CODE", "1001");
    t.SetFieldData("NAME", "new");
    EXPECT_EQ(1, t.WriteRecord(1)) << c.what;
    EXPECT_EQ(0u, t.GetErrorState());
    EXPECT_TRUE(t.Search("1001", &recno));
    EXPECT_EQ(static_cast<unsigned long>(kRows + 1), recno);
  }
  EXPECT_EQ("", s.NextUnused());
  // Stamped and sound: the next open says nothing and rebuilds nothing.
  const int rebuilt = Count(s, kRebuild);
  TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
  EXPECT_EQ(rebuilt, Count(s, kRebuild));
  EXPECT_EQ(1, Count(s, kDamaged));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedIndexes,
    ::testing::Values(
        Damage{"a file of 0 bytes", [](std::string& f) { f.clear(); }},
        Damage{"a file cut inside its header", [](std::string& f) { f.resize(10); }},
        Damage{"a file cut inside a page", [](std::string& f) { f.resize(f.size() - 100); }},
        Damage{"a header whose record size does not fit the key", [](std::string& f) { Put32(f, 16, 999); }},
        Damage{"a root outside the file", [](std::string& f) { Put32(f, 8, 5000); }},
        Damage{"a leaf pointing back at the root (a loop)",
               [](std::string& f) {
                 Root r = RootOf(f);
                 std::size_t leaf = U32(f, r.at + 1) * r.size;  // the root's first child
                 Put32(f, leaf + 1, U32(f, 8));                 // ... points back to the root
               }},
        Damage{"two items sharing one child",
               [](std::string& f) {
                 Root r = RootOf(f);
                 Put32(f, r.at + PageOverhead + 4, U32(f, r.at + 1));  // item 1's child := the first child
               }},
        Damage{"a page that claims 200 items",
               [](std::string& f) {
                 Root r = RootOf(f);
                 f[r.at] = static_cast<char>(200);
               }},
        Damage{"keys out of order in a leaf",
               [](std::string& f) {
                 Root r = RootOf(f);
                 std::size_t leaf = U32(f, r.at + 1) * r.size;
                 std::size_t slot = 5 + ItemOverhead;  // key width 5
                 std::swap_ranges(f.begin() + leaf + PageOverhead, f.begin() + leaf + PageOverhead + slot,
                                  f.begin() + leaf + PageOverhead + slot);
               }},
        Damage{"a free list that names a page of the tree",
               [](std::string& f) {
                 Put32(f, 0, U32(f, 8));
                 Put32(f, 4, 1);
               }}),
    [](const auto& info) { return CaseName(info); });

TEST(DamagedIndexes, ARebuildThatCannotBeWrittenIsAnErrorNeverASuccess) {
  // The disk fills up after this many bytes of the rebuild: before the new
  // file's header, before its first page, inside its pages.
  const long kRoom[] = {0, static_cast<long>(BtRecordSize(5)), 3 * static_cast<long>(BtRecordSize(5)) + 100};
  for (long room : kRoom) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    ScriptedSession s(std::vector<std::string>(6, "msgbox ok"));
    TempDir dir;
    std::string table = dir / "CODES.DBF";
    dbf::Write(table, kCodes, CodeRows(kRows));
    testutil::WriteFile(dir / "CODES.1", "");  // left by a full disk
    {
      platform::SetFileFaults({platform::FileFault::DiskFull, room});
      TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
      platform::ClearFileFaults();
      EXPECT_EQ(1, Count(s, kDamaged));
      // The failure, in a box of its own, and in the object's error state.
      EXPECT_EQ(1, Count(s, "\"text\":\"Re-Indexing DataFile - Write fault\""));
      EXPECT_EQ(static_cast<unsigned>(WRITE_ERROR), t.GetErrorState());
      // Nothing is read through an index that was not built.
      EXPECT_EQ(Strings{}, Walk(t, "CODE", "CODE"));
    }
    // With room on the disk the next open builds it.
    TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
    EXPECT_EQ(SortedCodes(kRows), Walk(t, "CODE", "CODE"));
    EXPECT_EQ(0u, t.GetErrorState());
    EXPECT_EQ(1, Count(s, "Write fault"));
  }
}
