// Tests of queries, DoFind, EnumRecords and key filters (functions, the
// auxiliary file and segmented keys).
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/keyfilt.h"
#include "data/stdfile.h"
#include "platform/timer.h"
#include "dbfmaker.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;
using Strings = std::vector<std::string>;

namespace {

const std::vector<dbf::Field> kPeople = {
    {"LAST", 'C', 10, 0, true},
    {"FIRST", 'C', 8, 0, false},
    {"AGE", 'N', 3, 0, true},
    {"CODE", 'C', 3, 0, false},
};

std::vector<dbf::Record> PeopleRows() {
  return {
      {{"Smith", "John", "42", "9"}},   {{"adams", "Ann", "9", "10"}},   {{"Brown", "Bob", "10", "11"}},
      {{"Smith", "Jane", "35", "x"}},   {{"Young", "Yves", "61", "abc"}}, {{"Old", "Gone", "10", "ABC"}, true},
      {{"Clark", "Cy", "10", "ABC"}},
  };
}

// Runs in a directory of its own, since auxiliary files are looked for in the current one.
class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    old_ = cwd;
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    mkdir((dir_ / "tmp").c_str(), 0777);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    ASSERT_EQ(0, chdir(old_.c_str()));
  }
  std::string Path(const char* name) { return dir_ / name; }
  int TempFiles() {
    int n = 0;
    if (DIR* d = opendir((dir_ / "tmp").c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        n += name.size() > 4 && name.substr(name.size() - 4) == ".TMP";
      }
      closedir(d);
    }
    return n;
  }
  TempDir dir_;
  std::string old_;
};

std::string Value(TSTDFILE& t, const char* field) {
  char buf[300] = {0};
  t.GetFieldData(field, buf);
  return buf;
}

Strings WalkAll(TSTDFILE& t, const char* field) {
  Strings out;
  if (!t.FirstRecord()) return out;
  do out.push_back(Value(t, field));
  while (t.NextRecord());
  return out;
}

std::string Names(TSTDFILE& t) {
  std::string s;
  for (const std::string& v : WalkAll(t, "FIRST")) s += v + " ";
  return s;
}

// The message boxes of the transcript (meters record their dialogs too).
std::vector<std::string> Boxes(const ScriptedSession& s) {
  std::vector<std::string> out;
  for (const std::string& l : s.Transcript())
    if (l.find(R"("kind":"msgbox")") != std::string::npos) out.push_back(l);
  return out;
}

unsigned char FieldNo(TSTDFILE& t, const char* name) {
  t.FindFieldName(name);
  return t.GetFieldNumber();
}

}  // namespace

TEST_F(QueryTest, IndexedEqualityOrderedByAnotherField) {
  // Few matches are held in memory and make no temporary file; with no room
  // in memory the query index is a tree in one.
  for (unsigned long limit : {TSTDFILE::kQueryMemoryLimit, 0ul}) {
    SCOPED_TRACE(limit);
    const int files = limit == 0 ? 1 : 0;
    ScriptedSession s({});
    dbf::Write(Path("PEOPLE.DBF"), kPeople, PeopleRows());
    TSTDFILE t("MXB.DLL", Path("PEOPLE.DBF").c_str(), 1, -1);
    t.SetQueryMemoryLimit(limit);
    TQI q(FieldNo(t, "AGE"), "10", EQ, nullptr);
    EXPECT_EQ(2u, t.Query(&q, "LAST", 0));
    EXPECT_EQ(TABLE, t.GetIndexMode());
    EXPECT_EQ("Bob Cy ", Names(t));  // Brown, Clark; the deleted Old is not found
    EXPECT_FALSE(t.NextRecord());    // after the last key of the query
    EXPECT_EQ("Cy", Value(t, "FIRST"));
    EXPECT_EQ(files, TempFiles());

    // A second query removes the first one's temporary file.
    TQI q2(FieldNo(t, "LAST"), "Smith", EQ, nullptr);
    EXPECT_EQ(2u, t.Query(&q2, "FIRST", 0));
    EXPECT_EQ("Jane John ", Names(t));
    EXPECT_EQ(files, TempFiles());
    t.ClearQuery();
    EXPECT_EQ(INDEX, t.GetIndexMode());
    t.DoneQueryTable();
    EXPECT_EQ(0, TempFiles());
    EXPECT_TRUE(Boxes(s).empty());
  }
}

TEST_F(QueryTest, ComparisonsByFieldType) {
  ScriptedSession s({});
  dbf::Write(Path("PEOPLE.DBF"), kPeople, PeopleRows());
  TSTDFILE t("MXB.DLL", Path("PEOPLE.DBF").c_str(), 1, -1);
  struct Case {
    const char* field;
    const char* constant;
    TCOMP op;
    const char* names;  // in order of AGE, equal ages in record order
  } cases[] = {
      {"AGE", "10", LT, "Ann "},  // numeric: 9 < 10
      {"AGE", "10", LE, "Ann Bob Cy "},
      {"AGE", "35", GT, "John Yves "},
      {"AGE", "35", GE, "Jane John Yves "},
      {"CODE", "9", GT, "Cy Jane Yves "},  // text: letters after digits
      {"CODE", "10", LT, ""},              // text: "9" is not less than "10"
      {"CODE", "abc", CT, "Yves "},        // containment: letter case counts
      {"CODE", "abc", EQ, "Cy Yves "},     // equality ignores it
      {"CODE", "abc", NC, "Ann Bob Cy Jane John "},
      {"LAST", "SMITH", NE, "Ann Bob Cy Yves "},
      {"LAST", "c", GE, "Cy Jane John Yves "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.constant + " " + std::to_string(c.op));
    TQI q(FieldNo(t, c.field), c.constant, c.op, nullptr);
    unsigned long n = t.Query(&q, "AGE", 0);
    std::string got = n ? Names(t) : "";
    EXPECT_EQ(c.names, got);
    EXPECT_EQ(std::count(got.begin(), got.end(), ' '), static_cast<long>(n));
  }
  EXPECT_TRUE(Boxes(s).empty());
}

TEST_F(QueryTest, NoMatchPutsModeIndexAndRecordBack) {
  ScriptedSession s({});
  dbf::Write(Path("PEOPLE.DBF"), kPeople, PeopleRows());
  TSTDFILE t("MXB.DLL", Path("PEOPLE.DBF").c_str(), 1, -1);
  ASSERT_TRUE(t.AssignCurrentIndex("LAST"));
  ASSERT_TRUE(t.FirstRecord());
  ASSERT_TRUE(t.NextRecord());
  unsigned long here = t.GetRecordNumber();
  TQI q(FieldNo(t, "AGE"), "99", EQ, nullptr);
  EXPECT_EQ(0u, t.Query(&q, "LAST", 0));
  EXPECT_EQ(INDEX, t.GetIndexMode());
  EXPECT_EQ(here, t.GetRecordNumber());
  ASSERT_TRUE(t.NextRecord());  // index order goes on from there
  char field[20];
  t.GetCurrentIndexField(field);
  EXPECT_STREQ("LAST", field);
}

TEST_F(QueryTest, DoFindAndEnumRecords) {
  ScriptedSession s({});
  dbf::Write(Path("PEOPLE.DBF"), kPeople, PeopleRows());
  TSTDFILE t("MXB.DLL", Path("PEOPLE.DBF").c_str(), 1, -1);
  unsigned long first = 0;
  EXPECT_EQ(MANY_MATCHES, t.DoFind("LAST", "Smith", &first));
  EXPECT_EQ(1u, first);
  EXPECT_EQ(1u, t.GetRecordNumber());
  EXPECT_EQ(ONE_MATCH, t.DoFind("AGE", "61", &first));
  EXPECT_EQ("Yves", Value(t, "FIRST"));
  EXPECT_EQ(NO_RECORDS, t.DoFind("AGE", "77", &first));
  t.AssignUnique("LAST", 1);
  EXPECT_EQ(ONE_MATCH, t.DoFind("LAST", "Smith", &first));

  TQI q(FieldNo(t, "AGE"), "10", GE, nullptr);
  ASSERT_EQ(5u, t.Query(&q, "AGE", 0));
  ASSERT_TRUE(t.NextRecord());
  unsigned long here = t.GetRecordNumber();
  std::vector<unsigned long> seen;
  auto collect = [](unsigned long n, void* p) { static_cast<std::vector<unsigned long>*>(p)->push_back(n); };
  EXPECT_EQ(5u, t.EnumRecords(collect, &seen));
  EXPECT_EQ((std::vector<unsigned long>{3, 7, 4, 1, 5}), seen);  // ages 10, 10, 35, 42, 61
  EXPECT_EQ(here, t.GetRecordNumber());

  t.ClearQuery();
  ASSERT_TRUE(t.SetIndexMode(NATURAL));
  seen.clear();
  EXPECT_EQ(6u, t.EnumRecords(collect, &seen));
  EXPECT_EQ((std::vector<unsigned long>{1, 2, 3, 4, 5, 7}), seen);
}

TEST(KeyFilters, FunctionsTransformKeys) {
  TINDEXREC rec;
  rec.KeyLength = 10;
  char key[42] = "AB";
  KfAlphaRev(&rec, key);
  EXPECT_EQ(190, static_cast<unsigned char>(key[0]));
  EXPECT_EQ(189, static_cast<unsigned char>(key[1]));
  EXPECT_EQ(0, key[2]);
  // The blank, 0xDF and 0xFF stay: trailing blanks stay blanks, and no byte becomes the terminating zero.
  std::strcpy(key, "a \xdf\xff");
  KfAlphaRev(&rec, key);
  EXPECT_STREQ("\x9e \xdf\xff", key);
  KfAlphaRev(&rec, key);
  EXPECT_STREQ("a \xdf\xff", key);
  // Reversed numbers keep every digit, their decimals, sign and width; the filter undoes itself.
  struct {
    const char* in;
    const char* out;
  } numeric[] = {{"5", "4"},   {"-6", "-3"}, {"99", "00"}, {"20261221", "79738778"}, {"0", "9"},
                 {"-12.50", "-87.49"}, {"4294967301", "5705032698"}, {"", ""}, {"  7", "  2"}};
  for (const auto& c : numeric) {
    rec.KeyLength = 8;
    std::strcpy(key, c.in);
    KfNumericRev(&rec, key);
    EXPECT_STREQ(c.out, key) << c.in;
    KfDateRev(&rec, key);
    EXPECT_STREQ(c.in, key) << c.in;
  }
  std::strcpy(key, "Smith \xe9");
  KfUpperCase(&rec, key);
  EXPECT_STREQ("SMITH \xc9", key);
  KfLowerCase(&rec, key);
  EXPECT_STREQ("smith \xe9", key);
  EXPECT_TRUE(IsReversingKeyFilter(KfUpperCaseRev));
  EXPECT_FALSE(IsReversingKeyFilter(KfUpperCase));
}

TEST_F(QueryTest, AuxiliaryFileAttachesFiltersAndSegments) {
  ScriptedSession s({});
  std::vector<dbf::Field> fields = {
      {"LAST", 'C', 10, 0, true}, {"FIRST", 'C', 8, 0, false}, {"NAMEKEY", 'C', 6, 0, true}, {"AGE", 'N', 3, 0, true}};
  dbf::Write(Path("CLIENT.DBF"), fields,
             {{{"smith", "John", "", "30"}}, {{"SMITH", "Al", "", "20"}}, {{"Li", "Ann", "", "40"}},
              {{"Baker", "Bo", "", "10"}}});
  testutil::WriteFile(Path("CLIENT.AUX"),
                      "LAST KfUpperCase\r\nAGE KfNumericRev\r\nNAMEKEY KfSegmentedKey\r\n2\r\nLAST\r\n5\r\nFIRST\r\n3\r\n"
                      "end\r\nFIRST KfUpperCase\r\n");
  TSTDFILE t("MXB.DLL", (dir_ / "client.dbf").c_str(), 1, -1);
  // smith and SMITH share one key.
  ASSERT_TRUE(t.AssignCurrentIndex("LAST"));
  unsigned long recno = 0;
  ASSERT_TRUE(t.Search("Smith", &recno));
  EXPECT_EQ((Strings{"Baker", "Li", "smith", "SMITH"}), WalkAll(t, "LAST"));
  // The reversed numeric index walks the ages downwards, and LT on a raw value still means "less than".
  ASSERT_TRUE(t.AssignCurrentIndex("AGE"));
  EXPECT_EQ((Strings{"40", "30", "20", "10"}), WalkAll(t, "AGE"));
  TQI lt(FieldNo(t, "AGE"), "30", LT, nullptr);
  ASSERT_EQ(2u, t.Query(&lt, "LAST", 0));
  EXPECT_EQ((Strings{"Baker", "SMITH"}), WalkAll(t, "LAST"));
  t.ClearQuery();
  // The composed key is kept in its field when records are written.
  ASSERT_TRUE(t.AssignCurrentIndex("NAMEKEY"));
  t.ClearRecord();
  t.SetFieldData("LAST", "Smith");
  t.SetFieldData("FIRST", "John");
  t.SetFieldData("AGE", "50");
  ASSERT_TRUE(t.AddRecord());
  EXPECT_EQ("SmithJ", Value(t, "NAMEKEY"));
  t.ClearRecord();
  t.SetFieldData("LAST", "Li");
  t.SetFieldData("FIRST", "Ann");
  t.SetFieldData("AGE", "51");
  ASSERT_TRUE(t.AddRecord());
  EXPECT_EQ("LiAnn", Value(t, "NAMEKEY"));
  ASSERT_TRUE(t.Search("ignored: the key comes from the record", &recno));
  EXPECT_EQ(3u, recno);  // the first record with the key LiAnn
  // A filter on a field that is not indexed is ignored; nothing was reported.
  EXPECT_TRUE(Boxes(s).empty());
}

TEST_F(QueryTest, DamagedAuxiliaryFileIsReportedAndSkipped) {
  ScriptedSession s({"msgbox ok"});
  dbf::Write(Path("PEOPLE.DBF"), kPeople, PeopleRows());
  testutil::WriteFile(Path("PEOPLE.AUX"), std::string(500, 'x') + "\r\nLAST KfNoSuchFilter\r\nLAST KfUpperCase\r\n" +
                                              "AGE KfSegmentedKey\r\n0\r\n");
  TSTDFILE t("MXB.DLL", Path("PEOPLE.DBF").c_str(), 1, -1);
  TINDEX* idx = t.FindFieldIndex("LAST");
  ASSERT_NE(nullptr, idx);
  EXPECT_EQ(KfUpperCase, idx->IndexRec.KeyFunc);
  EXPECT_EQ(nullptr, t.FindFieldIndex("AGE")->IndexRec.pSegmentArray);
  auto tr = Boxes(s);
  ASSERT_EQ(3u, tr.size());
  EXPECT_NE(std::string::npos, tr[0].find("is longer than 159 characters and is skipped"));
  EXPECT_NE(std::string::npos, tr[1].find("ASSERT_ALWAYS"));
  EXPECT_NE(std::string::npos, tr[2].find("ASSERT(iNumFields > 0) failed"));
}

TEST_F(QueryTest, IndexedEqualityReadsOnlyTheMatches) {
  ScriptedSession s({});
  std::vector<dbf::Record> rows;
  for (int i = 0; i < 500; ++i)
    rows.push_back({{"Name" + std::to_string(i), "F", std::to_string(i % 50), std::to_string(i)}});
  dbf::Write(Path("MANY.DBF"), kPeople, rows);
  TSTDFILE t("MXB.DLL", Path("MANY.DBF").c_str(), 1, -1);
  struct {
    TCOMP op;
    const char* constant;
    unsigned long matches;
    unsigned long maxReads;  // besides the read of the first match the query table starts on
  } cases[] = {
      {EQ, "7", 10, 10},    // only the ten records with AGE 7
      {LT, "3", 30, 30},    // from the start of the index up to the first key that fails
      {GE, "48", 20, 21},   // from the constant's position on (the start is read to test it)
      {NE, "7", 490, 501},  // no index can help: every record (and the walk goes back to its last)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.op));
    TQI q(FieldNo(t, "AGE"), c.constant, c.op, nullptr);
    unsigned long before = t.GetRecordReads();
    EXPECT_EQ(c.matches, t.Query(&q, "LAST", 0));
    EXPECT_LE(t.GetRecordReads() - before, c.maxReads + 1);
    t.ClearQuery();
  }
}

TEST_F(QueryTest, SearchesShowTheirMeters) {
  ScriptedSession s({});
  dbf::Write(Path("PEOPLE.DBF"), kPeople, PeopleRows());
  TSTDFILE t("MXB.DLL", Path("PEOPLE.DBF").c_str(), 1, -1);
  TQI ne(FieldNo(t, "CODE"), "x", NE, nullptr);
  ASSERT_EQ(5u, t.Query(&ne, "", 0));
  // An indexed search shows its activity meter once it has run a quarter of a second.
  TQI quick(FieldNo(t, "AGE"), "10", EQ, nullptr);
  ASSERT_EQ(2u, t.Query(&quick, "", 0));
  bool early = false;
  for (const std::string& l : s.Transcript()) early = early || l.find(R"("title":"Please Wait")") != std::string::npos;
  EXPECT_FALSE(early);
  struct Slow {
    static void Tick(const TINDEXREC*, char*) { platform::AdvanceTimerClock(300); }
  };
  t.AssignKeyFunc("AGE", Slow::Tick);  // each key the search looks at takes 300 ms on the clock
  TQI eq(FieldNo(t, "AGE"), "10", EQ, nullptr);
  ASSERT_EQ(2u, t.Query(&eq, "", 0));
  std::vector<std::string> meters;
  for (const std::string& l : s.Transcript())
    if (l.find(R"("kind":"meter")") != std::string::npos) meters.push_back(l);
  bool started = false, full = false, activity = false;
  for (const std::string& m : meters) {
    bool searching = m.find(R"("title":"Searching DataFile")") != std::string::npos;
    started = started || (searching && m.find(R"("event":"start")") != std::string::npos);
    // six live records of seven: the deleted one is counted in the total but never visited
    full = full || (searching && m.find(R"("percent":85)") != std::string::npos);
    activity = activity || m.find(R"("title":"Please Wait")") != std::string::npos;
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(full);      // the sequential search went through every live record
  EXPECT_TRUE(activity);  // the indexed search ran under the activity meter
}

namespace {

// Twelve rows of text in several letter cases, wide numbers and dates.
const std::vector<dbf::Field> kMixed = {{"NAME", 'C', 6, 0, true}, {"BIG", 'N', 12, 0, true}, {"DT", 'D', 8, 0, true}};
std::vector<dbf::Record> MixedRows() {
  return {{{"smith", "3000000000", "20240101"}}, {{"Smith", "4294967301", "20240102"}}, {{"SMITH", "5", "20240111"}},
          {{"zoe", "-7", "20231231"}},           {{"bob", "", "20240201"}},             {{"Zed", "99999999999", "20240102"}},
          {{"Ann", "-3000000000", ""}},          {{"cy", "12", "20241231"}},            {{"al", "0", "20240101"}},
          {{"al2", "5", "20240120"}},            {{"ab", "-1", "20240109"}},            {{"", "2147483648", "20240110"}}};
}

std::vector<unsigned long> Matches(TSTDFILE& t, const char* field, const char* constant, TCOMP op) {
  TQI q(FieldNo(t, field), constant, op, nullptr);
  std::vector<unsigned long> out;
  if (t.Query(&q, "NAME", 0) == 0) return out;
  auto collect = [](unsigned long n, void* p) { static_cast<std::vector<unsigned long>*>(p)->push_back(n); };
  t.EnumRecords(collect, &out);
  t.ClearQuery();
  return out;
}

std::vector<unsigned long> IndexWalk(TSTDFILE& t, const char* field) {
  std::vector<unsigned long> out;
  EXPECT_TRUE(t.AssignCurrentIndex(field));
  if (!t.FirstRecord()) return out;
  do out.push_back(t.GetRecordNumber());
  while (t.NextRecord());
  return out;
}

}  // namespace

// The same query gives the same records through a plain index, through
// reversing and case filters, and without any index; in NAME order.
TEST_F(QueryTest, IndexedFilteredAndUnindexedQueriesAnswerAlike) {
  ScriptedSession s({});
  std::vector<dbf::Field> unindexed = kMixed;
  for (dbf::Field& f : unindexed) f.indexed = false;
  dbf::Write(Path("P.DBF"), kMixed, MixedRows());
  dbf::Write(Path("U.DBF"), unindexed, MixedRows());
  dbf::Write(Path("F.DBF"), kMixed, MixedRows());
  dbf::Write(Path("G.DBF"), kMixed, MixedRows());
  testutil::WriteFile(Path("F.AUX"), "NAME KfAlphaRev\r\nBIG KfNumericRev\r\nDT KfDateRev\r\n");
  testutil::WriteFile(Path("G.AUX"), "NAME KfUpperCaseRev\r\nBIG KfNumericRev\r\nDT KfNumericRev\r\n");
  TSTDFILE p("MXB.DLL", Path("P.DBF").c_str(), 1, -1);
  TSTDFILE u("MXB.DLL", Path("U.DBF").c_str(), 1, -1);
  TSTDFILE f("MXB.DLL", Path("F.DBF").c_str(), 1, -1);
  TSTDFILE g("MXB.DLL", Path("G.DBF").c_str(), 1, -1);
  ASSERT_EQ(0u, u.GetNumberofIndexes());
  using N = std::vector<unsigned long>;
  const N smiths = {1, 2, 3};
  struct {
    const char* field;
    TCOMP op;
    const char* constant;
    N records;  // in NAME order: the blank name, ab, al, al2, Ann, bob, cy, smith, Smith, SMITH, Zed, zoe
  } cases[] = {
      {"NAME", EQ, "smith", smiths},   {"NAME", EQ, "Smith", smiths}, {"NAME", EQ, "SMITH", smiths},
      {"NAME", EQ, "sMiTh", smiths},   {"NAME", GE, "SMITH", {1, 2, 3, 6, 4}},
      {"NAME", LT, "c", {12, 11, 9, 10, 7, 5}},          {"NAME", GE, "b", {5, 8, 1, 2, 3, 6, 4}},
      {"NAME", EQ, "", {}},            {"NAME", EQ, " ", {12}},       {"NAME", EQ, "ab ", {}},
      {"NAME", LT, "ab ", {12, 11}},   {"NAME", GT, "", {12, 11, 9, 10, 7, 5, 8, 1, 2, 3, 6, 4}},
      {"NAME", LE, "al", {12, 11, 9}}, {"NAME", GT, "smithsonian", {6, 4}},
      {"NAME", CT, "mit", {1, 2}},     {"NAME", NC, "a", {12, 7, 5, 8, 1, 2, 3, 6, 4}},  // Ann holds no small a
      {"BIG", LT, "0", {11, 7, 4}},    {"BIG", EQ, "5", {10, 3}},     {"BIG", GT, "2147483647", {12, 1, 2, 6}},
      {"BIG", EQ, "", {9, 5}},         {"BIG", GE, "4294967301", {2, 6}}, {"BIG", LE, "-3000000000", {7}},
      {"BIG", GT, "4294967300.5", {2, 6}},
      {"DT", GT, "20240101", {12, 11, 10, 5, 8, 2, 3, 6}}, {"DT", LE, "20240102", {9, 7, 1, 2, 6, 4}},
      {"DT", EQ, "20240102", {2, 6}},  {"DT", LT, "20240111", {12, 11, 9, 7, 1, 2, 6, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.op) + " [" + c.constant + "]");
    EXPECT_EQ(c.records, Matches(u, c.field, c.constant, c.op)) << "without an index";
    EXPECT_EQ(c.records, Matches(p, c.field, c.constant, c.op)) << "through the index";
    EXPECT_EQ(c.records, Matches(f, c.field, c.constant, c.op)) << "through KfAlphaRev, KfNumericRev, KfDateRev";
    EXPECT_EQ(c.records, Matches(g, c.field, c.constant, c.op)) << "through KfUpperCaseRev, KfNumericRev";
  }
  // A reversing filter walks in exactly the reverse order (equal keys, such as BIG 5, stay in record order).
  N plain = IndexWalk(p, "NAME");
  EXPECT_EQ((N{12, 11, 9, 10, 7, 5, 8, 1, 2, 3, 6, 4}), plain);
  EXPECT_EQ(N(plain.rbegin(), plain.rend()), IndexWalk(f, "NAME"));
  EXPECT_EQ((N{6, 2, 1, 12, 8, 3, 10, 5, 9, 11, 4, 7}), IndexWalk(f, "BIG"));
  EXPECT_EQ((N{8, 5, 10, 3, 12, 11, 2, 6, 1, 9, 4, 7}), IndexWalk(f, "DT"));
  EXPECT_EQ((N{4, 6, 1, 2, 3, 8, 5, 7, 10, 9, 11, 12}), IndexWalk(g, "NAME"));  // upper-case keys: equal ones in record order
  // DoFind and a child table's link find every spelling.
  for (TSTDFILE* t : {&p, &f, &g}) {
    // In index order: KfAlphaRev keeps letter case and reverses it with the rest.
    const N inOrder = t == &f ? N{3, 2, 1} : smiths;
    unsigned long first = 0;
    EXPECT_EQ(MANY_MATCHES, t->DoFind("NAME", "SMITH", &first));
    EXPECT_EQ(inOrder[0], first);
    ASSERT_TRUE(t->AssignCurrentIndex("NAME"));
    ASSERT_TRUE(t->SetRecordValidationCriteria(new TQI(FieldNo(*t, "NAME"), "sMITH", EQ, nullptr)));
    N linked;
    do linked.push_back(t->GetRecordNumber());
    while (t->NextRecord());
    EXPECT_EQ(inOrder, linked);
    N enumerated;
    auto collect = [](unsigned long n, void* q) { static_cast<N*>(q)->push_back(n); };
    EXPECT_EQ(3u, t->EnumRecords(collect, &enumerated));
    EXPECT_EQ(inOrder, enumerated);
    t->ClearRecordValidationCriteria();
  }
  EXPECT_TRUE(Boxes(s).empty());
}

// Changing a record during a walk of the query table goes on from where the
// walk was: the changed record leaves the table and nothing comes twice.
TEST_F(QueryTest, ChangingARecordDuringAQueryWalkGoesOn) {
  ScriptedSession s({});
  dbf::Write(Path("PEOPLE.DBF"), kPeople, PeopleRows());
  TSTDFILE t("MXB.DLL", Path("PEOPLE.DBF").c_str(), 1, -1);
  for (const char* order : {"LAST", "AGE", ""}) {
    SCOPED_TRACE(order);
    TQI q(FieldNo(t, "CODE"), "zzz", NE, nullptr);
    ASSERT_EQ(6u, t.Query(&q, order, 0));
    std::vector<unsigned long> seen;
    ASSERT_TRUE(t.FirstRecord());
    int step = 0;
    do {
      seen.push_back(t.GetRecordNumber());
      if (++step == 2) {  // edit the second match
        ASSERT_TRUE(t.SetFieldData("FIRST", (Value(t, "FIRST") + "x").c_str()));
        ASSERT_TRUE(t.WriteRecord(0));
      }
    } while (t.NextRecord());
    std::vector<unsigned long> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((std::vector<unsigned long>{1, 2, 3, 4, 5, 7}), sorted);  // each once
    EXPECT_TRUE(t.PrevRecord());  // the walk back skips the changed record as well
    t.ClearQuery();
  }
  EXPECT_TRUE(Boxes(s).empty());
}

namespace {

// What a query table gives: its count, the walks forwards and backwards, the
// enumeration, and a walk during which the third match is changed (it leaves
// the table) followed by two steps back.
struct QueryRun {
  unsigned long count = 0;
  std::vector<unsigned long> forwards, backwards, enumerated, edited;
  bool operator==(const QueryRun&) const = default;
};

QueryRun RunQuery(TSTDFILE& t, TQI* items, const char* order) {
  QueryRun r;
  r.count = t.Query(items, order, 0);
  if (r.count == 0) return r;
  if (t.FirstRecord()) do r.forwards.push_back(t.GetRecordNumber());
    while (t.NextRecord());
  if (t.LastRecord()) do r.backwards.push_back(t.GetRecordNumber());
    while (t.PrevRecord());
  auto collect = [](unsigned long n, void* p) { static_cast<std::vector<unsigned long>*>(p)->push_back(n); };
  t.EnumRecords(collect, &r.enumerated);
  int step = 0;
  if (t.FirstRecord()) {
    do {
      r.edited.push_back(t.GetRecordNumber());
      if (++step == 3) {
        EXPECT_TRUE(t.SetFieldData("FIRST", (Value(t, "FIRST") + "x").c_str()));
        EXPECT_TRUE(t.WriteRecord(0));
      }
    } while (t.NextRecord());
    for (int back = 0; back < 2 && t.PrevRecord(); ++back) r.edited.push_back(t.GetRecordNumber());
  }
  t.ClearQuery();
  return r;
}

std::vector<dbf::Record> ManyPeople(unsigned long n) {
  const char* lasts[] = {"Smith", "adams", "Brown", "Young", "clark", "SMITH"};
  std::vector<dbf::Record> rows;
  for (unsigned long i = 0; i < n; ++i)
    rows.push_back({{lasts[(i * 7) % 6], "F" + std::to_string(i % 13), std::to_string((i * 37) % 23),
                     i % 5 == 0 ? "ABC" : "x"},
                    i % 11 == 4});
  return rows;
}

}  // namespace

// A query table held in memory, one that passes the limit and moves into a
// file part way, and one in a file from the start give the same records in
// the same order, forwards, backwards, enumerated and while records change.
TEST_F(QueryTest, MemoryAndFileQueryTablesAgree) {
  ScriptedSession s({});
  struct Case {
    const char* field;
    TCOMP op;
    const char* constant;
    const char* order;
  };
  const Case cases[] = {
      {"AGE", EQ, "5", "LAST"},   {"LAST", EQ, "smith", "AGE"}, {"AGE", GE, "12", ""},    {"AGE", LT, "9", "FIRST"},
      {"CODE", NE, "zzz", ""},    {"CODE", NE, "x", "LAST"},    {"LAST", GT, "B", "CODE"}, {"AGE", EQ, "99", "LAST"},
  };
  const unsigned long limits[] = {0, 7, TSTDFILE::kQueryMemoryLimit};  // the file from the start first
  std::vector<QueryRun> reference;
  for (unsigned long limit : limits) {
    SCOPED_TRACE(limit);
    const std::string name = "P" + std::to_string(limit) + ".DBF";
    dbf::Write(Path(name.c_str()), kPeople, ManyPeople(90));
    TSTDFILE t("MXB.DLL", Path(name.c_str()).c_str(), 1, -1);
    t.SetQueryMemoryLimit(limit);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(c);
      TQI q(FieldNo(t, cases[c].field), cases[c].constant, cases[c].op, nullptr);
      QueryRun r = RunQuery(t, &q, cases[c].order);
      // A file exists exactly while the query table has more matches than memory holds.
      EXPECT_EQ(r.count > limit ? 1 : 0, TempFiles()) << r.count;
      if (limit == 0) {
        reference.push_back(r);
        continue;
      }
      EXPECT_EQ(reference[c], r);
      EXPECT_EQ(reference[c].forwards, reference[c].enumerated);
    }
    t.DoneQueryTable();
    EXPECT_EQ(0, TempFiles());
  }
  // The cases cover empty, small and large results.
  EXPECT_EQ(0u, reference.back().count);
  EXPECT_GT(reference[4].count, 7u);
  EXPECT_GT(reference[0].count, 2u);  // the third match is changed
  EXPECT_LT(reference[0].count, 8u);
  EXPECT_TRUE(Boxes(s).empty());
}

// At the limit as it is: a query of more matches than that moves into a file
// and walks as one held in memory whole does.
TEST_F(QueryTest, QueryPastTheMemoryLimitMovesIntoAFile) {
  ScriptedSession s({});
  std::vector<QueryRun> runs;
  for (unsigned long limit : {TSTDFILE::kQueryMemoryLimit, 10 * TSTDFILE::kQueryMemoryLimit}) {
    SCOPED_TRACE(limit);
    const std::string name = "Q" + std::to_string(limit) + ".DBF";
    dbf::Write(Path(name.c_str()), kPeople, ManyPeople(TSTDFILE::kQueryMemoryLimit + 600));
    TSTDFILE t("MXB.DLL", Path(name.c_str()).c_str(), 1, -1);
    t.SetQueryMemoryLimit(limit);
    TQI q(FieldNo(t, "CODE"), "zzz", NE, nullptr);
    runs.push_back(RunQuery(t, &q, "LAST"));
    EXPECT_GT(runs.back().count, TSTDFILE::kQueryMemoryLimit);
    EXPECT_EQ(limit == TSTDFILE::kQueryMemoryLimit ? 1 : 0, TempFiles());
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_TRUE(Boxes(s).empty());
}

// The query index's file cannot be made: a query that needs it finds nothing
// and says so, the table keeps its mode and record; one that needs no file runs.
TEST_F(QueryTest, QueryIndexThatCannotBeMadeFindsNothing) {
  ScriptedSession s({"msgbox ok"});
  dbf::Write(Path("PEOPLE.DBF"), kPeople, ManyPeople(60));
  TSTDFILE t("MXB.DLL", Path("PEOPLE.DBF").c_str(), 1, -1);
  t.SetQueryMemoryLimit(10);
  ASSERT_TRUE(t.FirstRecord());
  ASSERT_TRUE(t.NextRecord());
  const unsigned long here = t.GetRecordNumber();
  const IndexModes mode = t.GetIndexMode();
  setenv("TMPDIR", Path("no-such-dir").c_str(), 1);
  TQI many(FieldNo(t, "CODE"), "zzz", NE, nullptr);
  EXPECT_EQ(0u, t.Query(&many, "LAST", 0));
  EXPECT_EQ(DF_QUERY_INDEX_FAILED, t.GetErrorState());
  EXPECT_EQ(here, t.GetRecordNumber());
  EXPECT_EQ(mode, t.GetIndexMode());
  Strings boxes = Boxes(s);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].find("UNABLE To CREATE QueryIndex")) << boxes[0];
  t.ClearError();
  TQI few(FieldNo(t, "AGE"), "5", EQ, nullptr);
  EXPECT_GT(t.Query(&few, "LAST", 0), 0u);
  EXPECT_EQ(0u, t.GetErrorState());
}
