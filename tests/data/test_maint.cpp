// Table maintenance: field definitions, the index rebuild, the pack (with
// memos, indexes, Cancel and interrupted runs) and the table's time stamp.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/stdfile.h"
#include "dbfmaker.h"
#include "platform/boxanswer.h"
#include "platform/faults.h"
#include "platform/msgbox.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

using Strings = std::vector<std::string>;

// The buffer starts zeroed and holds MAX_MEMO + 1 bytes, so a memo read through it fits. The
// result of GetFieldData is not checked, and the returned string ends at the first zero byte.
std::string Field(TSTDFILE& t, const char* name) {
  std::vector<char> buf(MAX_MEMO + 1, 0);
  t.GetFieldData(name, buf.data());
  return buf.data();
}

// Collects one field from record to record in the order of the table's current index mode. A table
// where FirstRecord fails gives an empty list, which callers compare like any other result.
Strings Walk(TSTDFILE& t, const char* name) {
  Strings out;
  if (!t.FirstRecord()) return out;
  do out.push_back(Field(t, name));
  while (t.NextRecord());
  return out;
}

// Sorted because readdir promises no order, so two listings can be compared directly. Names
// starting with a dot are skipped, and a directory that cannot be opened gives an empty list.
Strings Files(const std::string& dir) {
  Strings out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Picks transcript lines by plain text match on their kind, keeping their order, so front() and
// back() are the first and last event of that kind.
std::vector<std::string> Kinds(const ScriptedSession& s, const std::string& kind) {
  std::vector<std::string> out;
  for (const auto& l : s.Transcript())
    if (l.find("\"kind\":\"" + kind + "\"") != std::string::npos) out.push_back(l);
  return out;
}

// Decimal places have no parameter here; callers that need them set bDecimalPlaces on the returned
// definition.
TFIELDDEF Def(const char* name, std::uint32_t type, unsigned len, const char* picture, int indexed = 0) {
  TFIELDDEF d;
  d.SetName(name);
  d.SetPicture(picture);
  d.dwType = type;
  d.wLength = static_cast<std::uint16_t>(len);
  d.bIndexed = static_cast<std::int16_t>(indexed);
  return d;
}

// A funds table with memos, made through the engine: ids 1..n, every
// seventh deleted, NAME indexed.
void MakeFunds(const std::string& path, int n, const char* driver = "MXB.DLL") {
  {
    TSTDFILE t(driver, path.c_str(), 0, -1);
    TFIELDDEF id = Def("NUMBER", FT_NUMERIC, 6, "######", 1);
    TFIELDDEF name = Def("NAME", FT_CHAR, 20, "XXXXXXXXXXXXXXXXXXXX", 1);
    TFIELDDEF note = Def("NOTE", FT_MEMO, 10, "X");
    t.AddField(&id);
    t.AddField(&name);
    t.AddField(&note);
    // A failed ASSERT in this helper leaves MakeFunds alone; the test that called it carries on.
    // The scope then closes the table, so the open below reads the fields from the written header.
    ASSERT_TRUE(t.WriteHeader());
  }
  TSTDFILE t(driver, path.c_str(), 1, -1);  // with its index files
  t.SetIndexMode(NATURAL);
  for (int i = 1; i <= n; ++i) {
    t.ClearRecord();
    t.SetFieldData("NUMBER", std::to_string(i).c_str());
    // 37 and 1000 share no factor, so names stay distinct up to n = 1000 while their order differs
    // from that of the ids: fund 1 is "Fund 37" and fund 28 is "Fund 36". The memos also vary,
    // with i % 50 trailing dots.
    t.SetFieldData("NAME", ("Fund " + std::to_string((i * 37) % 1000)).c_str());
    t.SetFieldData("NOTE", ("memo of fund " + std::to_string(i) + std::string(i % 50, '.')).c_str());
    ASSERT_TRUE(t.AddRecord());
  }
  // Record numbers of every seventh fund (native memos take slots of their own).
  std::vector<unsigned long> doomed;
  // Record numbers are gathered first and deleted afterwards, because a deletion can move the
  // current record and upset the walk. With n = 30 the funds 7, 14, 21 and 28 go and 26 stay. The
  // ASSERT means n must be at least 1.
  ASSERT_TRUE(t.FirstRecord());
  do
    if (std::stoi(Field(t, "NUMBER")) % 7 == 0) doomed.push_back(t.GetRecordNumber());
  while (t.NextRecord());
  for (unsigned long r : doomed) {
    ASSERT_TRUE(t.AlignRecord(r));
    ASSERT_TRUE(t.DeleteRecord());
  }
}

}  // namespace

TEST(FieldDefinitions, LowestAndHighestNamesAndNumbers) {
  ScriptedSession s({});
  TempDir dir;
  // Mixed case is deliberate input: ignoring case the order is amount, NAME, Shares, while by byte
  // value NAME would come first and amount last.
  dbf::Write(dir / "T.DBF", {{"NAME", 'C', 8}, {"amount", 'N', 12}, {"Shares", 'N', 5}}, {});
  TSTDFILE t("MXB.DLL", (dir / "T.DBF").c_str(), 0, -1);
  // Moves off the first field, so that the check below can tell whether the searches for lowest,
  // highest and longest restore the position.
  ASSERT_TRUE(t.FindFieldName("Shares"));
  char name[16];
  EXPECT_TRUE(t.GetLowestFieldName(name));
  EXPECT_STREQ(name, "amount");
  EXPECT_TRUE(t.GetHighestFieldName(name));
  EXPECT_STREQ(name, "Shares");
  EXPECT_EQ(t.GetLongestFieldLength(), 12u);
  t.GetFieldName(name);
  EXPECT_STREQ(name, "Shares");  // the current field is put back
  EXPECT_EQ(t.GetLowestFieldNumber(), 1u);
  EXPECT_EQ(t.GetHighestFieldNumber(), 3u);

  // No such file exists, so the table has no fields. The name lookups must return false and also
  // clear the buffer, which still holds "Shares" from above.
  TSTDFILE empty("MXB.DLL", (dir / "NONE.DBF").c_str(), 0, -1);
  EXPECT_FALSE(empty.GetLowestFieldName(name));
  EXPECT_STREQ(name, "");
  EXPECT_FALSE(empty.GetHighestFieldName(name));
  EXPECT_EQ(empty.GetLongestFieldLength(), 0u);
  EXPECT_EQ(empty.GetLowestFieldNumber(), 0u);
  EXPECT_EQ(empty.GetHighestFieldNumber(), 0u);
}

TEST(FieldDefinitions, AddFieldToAnEmptyTableAndWriteTheHeader) {
  ScriptedSession s({});
  TempDir dir;
  {
    TSTDFILE t("MXB.DLL", (dir / "NEW.DBF").c_str(), 0, -1);
    ASSERT_EQ(t.GetNumberofFields(), 0u);
    TFIELDDEF a = Def("CODE", FT_CHAR, 4, "XXXX");
    ASSERT_TRUE(t.AddField(&a));
    EXPECT_EQ(t.GetNumberofFields(), 1u);
    EXPECT_EQ(t.GetFieldNumber(), 1u);
    EXPECT_EQ(t.GetFirstField(), t.GetCurrentField());
    EXPECT_EQ(t.GetFirstField()->next, t.GetFirstField());  // the only entry points to itself
    TFIELDDEF b = Def("PRICE", FT_NUMERIC, 8, "#####.##");
    b.bDecimalPlaces = 2;
    // AddField inserts behind the current field, so the position is set before each call. PRICE
    // goes behind CODE, then CODE is made current again and AMOUNT lands between them: CODE,
    // AMOUNT, PRICE.
    t.FindFieldName("CODE");
    ASSERT_TRUE(t.AddField(&b));  // after the current field
    TFIELDDEF c = Def("AMOUNT", FT_NUMERIC, 6, "######");
    t.FindFieldName("CODE");
    ASSERT_TRUE(t.AddField(&c));
    ASSERT_TRUE(t.WriteHeader());
  }
  // A fresh object has to read its fields from the file, so this checks the order that WriteHeader
  // stored and not the list held in memory.
  TSTDFILE t("MXB.DLL", (dir / "NEW.DBF").c_str(), 0, -1);
  ASSERT_EQ(t.GetNumberofFields(), 3u);
  Strings names;
  t.FirstField();
  do {
    char n[16];
    t.GetFieldName(n);
    names.push_back(n);
  } while (t.NextField());
  EXPECT_EQ(names, (Strings{"CODE", "AMOUNT", "PRICE"}));
  // The leading 1 is the deletion flag byte that starts a DBF record; with the widths 4, 6 and 8
  // the record is 19 bytes.
  EXPECT_EQ(t.GetRecordSize(), 1u + 4 + 6 + 8);
  EXPECT_TRUE(Kinds(s, "msgbox").empty());
}

TEST(FieldDefinitions, DuplicateNameReplacesTheDefinition) {
  ScriptedSession s({"msgbox no"});
  TempDir dir;
  TSTDFILE t("MXB.DLL", (dir / "NEW.DBF").c_str(), 0, -1);
  TFIELDDEF a = Def("CODE", FT_CHAR, 4, "XXXX");
  t.AddField(&a);
  // Differs from CODE in case only and still counts as the same name. The call succeeds, the
  // length goes from 4 to 9 and the field count stays 1, but an assertion box is shown, which the
  // scripted "no" answers.
  TFIELDDEF again = Def("code", FT_CHAR, 9, "XXXXXXXXX");
  EXPECT_TRUE(t.AddField(&again));
  EXPECT_EQ(t.GetNumberofFields(), 1u);
  t.FirstField();
  EXPECT_EQ(t.GetFieldLength(), 9u);
  auto boxes = Kinds(s, "msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("ASSERT(!bDupExists) failed"), std::string::npos);
  // A definition without a name is refused (and reported).
  ScriptedSession s2({"msgbox no"});
  TFIELDDEF unnamed = Def("", FT_CHAR, 4, "XXXX");
  EXPECT_FALSE(t.AddField(&unnamed));
  EXPECT_EQ(t.GetNumberofFields(), 1u);
}

TEST(FieldDefinitions, DeleteFirstLastAndOnlyField) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "T.DBF", {{"A", 'C', 1}, {"B", 'C', 2}, {"C", 'C', 3}, {"D", 'C', 4}}, {});
  TSTDFILE t("MXB.DLL", (dir / "T.DBF").c_str(), 0, -1);
  // DeleteField uses these buffers both ways: it looks up the field named in them, then fills them
  // with the definition that became current. They must therefore be writable, and name has to be
  // set again before the next deletion.
  char name[16] = "D", picture[64] = "";
  TFIELDDEF info;
  info.lpszName = name;
  info.lpszPicture = picture;
  // The last field: the one before it becomes current.
  ASSERT_TRUE(t.DeleteField(&info));
  EXPECT_STREQ(name, "C");
  EXPECT_EQ(info.wLength, 3u);
  // The first field: the second becomes first and current.
  std::strcpy(name, "a");
  ASSERT_TRUE(t.DeleteField(&info));
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(t.GetFirstField(), t.GetCurrentField());
  EXPECT_EQ(t.GetFieldNumber(), 1u);  // renumbered
  std::strcpy(name, "NOSUCH");
  // An unknown name fails and leaves the two remaining fields, B and C, in place.
  EXPECT_FALSE(t.DeleteField(&info));
  EXPECT_EQ(t.GetNumberofFields(), 2u);
  std::strcpy(name, "B");
  ASSERT_TRUE(t.DeleteField(&info));
  std::strcpy(name, "C");
  ASSERT_TRUE(t.DeleteField(&info));
  EXPECT_EQ(t.GetNumberofFields(), 0u);
  EXPECT_EQ(t.GetFirstField(), nullptr);
  EXPECT_FALSE(t.DeleteField(&info));  // nothing left
  info.lpszName = nullptr;  // the buffers are ours, not the definition's
  info.lpszPicture = nullptr;
}

TEST(FieldDefinitions, WriteFieldAndGetFieldInfo) {
  ScriptedSession s({"msgbox no"});
  TempDir dir;
  dbf::Write(dir / "T.DBF", {{"A", 'C', 5}, {"B", 'N', 7, 2}}, {});
  TSTDFILE t("MXB.DLL", (dir / "T.DBF").c_str(), 0, -1);
  t.FindFieldName("B");
  // A DBF field name has at most ten characters, so 11 bytes hold it with its terminator.
  char name[11] = "", picture[256] = "";
  TFIELDDEF info;
  info.lpszName = name;
  info.lpszPicture = picture;
  ASSERT_TRUE(t.GetFieldInfo(&info));
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(info.wLength, 7u);
  EXPECT_EQ(info.bDecimalPlaces, 2u);
  EXPECT_EQ(info.dwType, static_cast<std::uint32_t>(FT_NUMERIC));
  TFIELDDEF repl = Def("RATE", FT_NUMERIC, 9, "#####.###");
  repl.bDecimalPlaces = 3;
  // Replaces the current field, B, with a definition of another name, width and picture; reading
  // it back through info shows that all three were taken over.
  ASSERT_TRUE(t.WriteField(&repl));
  ASSERT_TRUE(t.GetFieldInfo(&info));
  EXPECT_STREQ(name, "RATE");
  EXPECT_STREQ(picture, "#####.###");
  EXPECT_EQ(info.wLength, 9u);
  TFIELDDEF bad = Def("X", FT_CHAR, 1, "");
  EXPECT_FALSE(t.WriteField(&bad));  // no picture: refused, reported
  EXPECT_EQ(Kinds(s, "msgbox").size(), 1u);
  info.lpszName = nullptr;
  info.lpszPicture = nullptr;
}

TEST(Reindex, EmptyAllDeletedCancelledAndRebuilt) {
  TempDir dir;
  // The last value in each entry marks the field as indexed, so index 1 is on NUMBER and index 2
  // on NAME, the numbers passed to Search below.
  const std::vector<dbf::Field> fields = {{"NUMBER", 'N', 6, 0, true}, {"NAME", 'C', 10, 0, true}};
  {
    ScriptedSession s({});
    dbf::Write(dir / "E.DBF", fields, {});
    TSTDFILE t("MXB.DLL", (dir / "E.DBF").c_str(), 1, -1);
    // A table without records counts as a success, unlike the next case, where records exist but
    // are all deleted and Reindex returns 0.
    EXPECT_EQ(t.Reindex(0), 1);
    EXPECT_TRUE(Kinds(s, "meter").empty());  // nothing to do: no meter
  }
  {
    ScriptedSession s({});
    dbf::Write(dir / "D.DBF", fields, {{{"1", "a"}, true}, {{"2", "b"}, true}});
    TSTDFILE t("MXB.DLL", (dir / "D.DBF").c_str(), 1, -1);
    EXPECT_EQ(t.Reindex(0), 0);
    unsigned long rec = 0;
    EXPECT_FALSE(t.Search(static_cast<unsigned char>(1), "1", &rec));
    EXPECT_EQ(t.GetIndexMode(), INDEX);  // the mode is put back
  }
  dbf::Write(dir / "F.DBF", fields, {{{"3", "c"}}, {{"1", "a"}}, {{"2", "b"}, true}, {{"4", "d"}}});
  {
    ScriptedSession s({});
    TSTDFILE t("MXB.DLL", (dir / "F.DBF").c_str(), 1, -1);
    ASSERT_EQ(t.Reindex(0), 1);
    // The file holds 3, 1, 2 and 4 in that order with 2 deleted. Getting 1, 3, 4 shows that the
    // walk follows the rebuilt index and that the deleted record got no key.
    EXPECT_EQ(Walk(t, "NUMBER"), (Strings{"1", "3", "4"}));
    auto meters = Kinds(s, "meter");
    ASSERT_FALSE(meters.empty());
    EXPECT_NE(meters.front().find("\"title\":\"Re-Indexing DataFile\""), std::string::npos);
    EXPECT_NE(meters.back().find("\"percent\":75,\"event\":\"end\""), std::string::npos);  // 3 of 4 records
  }
  {
    // The script presses control 2 of the progress meter, which cancels the rebuild.
    ScriptedSession s({"dialog METER_DIALOG click 2"});
    TSTDFILE t("MXB.DLL", (dir / "F.DBF").c_str(), 1, -1);
    EXPECT_EQ(t.Reindex(0), 0);  // cancelled: every index empty
    unsigned long rec = 0;
    EXPECT_FALSE(t.Search(static_cast<unsigned char>(1), "3", &rec));
    EXPECT_FALSE(t.Search(static_cast<unsigned char>(2), "c", &rec));
    // An empty result means the scripted click was used, so the meter really came up. With the
    // script spent, the second Reindex below runs to its end.
    EXPECT_EQ(s.NextUnused(), "");
    EXPECT_EQ(t.Reindex(0), 1);
    EXPECT_TRUE(t.Search(static_cast<unsigned char>(1), "3", &rec));
    // Number 3 was written first, so its key must lead to record 1 although it is second in key
    // order.
    EXPECT_EQ(rec, 1u);
  }
}

// A rebuild that cannot store its keys (a full disk) fails and says why; it
// never reports a rebuilt index with keys missing.
TEST(Reindex, AFullDiskFailsTheRebuild) {
  TempDir dir;
  const std::string path = dir / "FUND.DBF";
  {
    ScriptedSession s({});
    MakeFunds(path, 400);
  }
  // No scripted session is active in this part, so this answerer handles whatever boxes the
  // failing rebuild shows; it is removed again before the next session starts.
  platform::SetMessageBoxAnswerer(platform::AnswerHarmlessly);
  {
    TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
    // The fault is set after the open and cleared before the table closes, so it is the rebuild
    // that runs against the full disk.
    platform::SetFileFaults({platform::FileFault::DiskFull, 4000});
    EXPECT_EQ(0, t.Reindex(0));
    // Proves that the simulated fault was reached; without it a rebuild failing for another reason
    // would pass as well.
    EXPECT_GT(platform::FileFaultHits(), 0);
    platform::ClearFileFaults();
    EXPECT_EQ(DF_INDEX_NOT_REBUILT, t.GetErrorState());
  }
  platform::SetMessageBoxAnswerer(nullptr);
  // With room again, the next open finds the index unfinished and rebuilds it whole.
  ScriptedSession s({});
  TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
  ASSERT_TRUE(t.AssignCurrentIndex("NUMBER"));
  // Integer division gives 400 / 7 = 57 deleted funds, so 343 keys are expected. A lower count
  // would mean the unfinished index had been accepted as it was.
  EXPECT_EQ(Walk(t, "NUMBER").size(), 400u - 400 / 7);
}

TEST(Pack, KeepsOrderCountMemosAndIndexes) {
  ScriptedSession s({});
  TempDir dir;
  const std::string path = dir / "FUND.DBF";
  MakeFunds(path, 30);
  Strings before = Files(dir.path());
  {
    TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
    // Deleted records of a DBF table still count until the pack: 30 here, 26 afterwards.
    ASSERT_EQ(t.GetNumberofRecords(), 30u);
    ASSERT_TRUE(t.PackDatafile(0));
    EXPECT_EQ(t.GetNumberofRecords(), 26u);
    EXPECT_EQ(Files(dir.path()), before);  // no copy, journal or stray file is left
  }
  // Opened without indexes, so the walk shows the physical record order that the pack wrote.
  TSTDFILE t("MXB.DLL", path.c_str(), 0, -1);
  Strings numbers = Walk(t, "NUMBER"), expect;
  for (int i = 1; i <= 30; ++i)
    if (i % 7) expect.push_back(std::to_string(i));
  EXPECT_EQ(numbers, expect);  // former order, deleted ones gone
  // With fund 7 gone, fund 8 moves up into record 7. Its memo must have moved with it: 8 % 50
  // gives the eight dots.
  ASSERT_TRUE(t.AlignRecord(7));
  EXPECT_EQ(Field(t, "NUMBER"), "8");
  EXPECT_EQ(Field(t, "NOTE"), "memo of fund 8" + std::string(8, '.'));
  // This mode visits the deleted records, so a failing FirstRecord means that none survived the
  // pack.
  t.SetIndexMode(DELETED);
  EXPECT_FALSE(t.FirstRecord());
  // The indexes point at the new record numbers.
  TSTDFILE u("MXB.DLL", path.c_str(), 1, -1);
  unsigned long rec = 0;
  ASSERT_TRUE(u.Search(static_cast<unsigned char>(1), "30", &rec));
  // Four records before fund 30 were dropped, so its key must now lead to record 30 - 4 = 26.
  EXPECT_EQ(rec, 26u);
  EXPECT_EQ(Walk(u, "NUMBER").size(), 26u);
  auto meters = Kinds(s, "meter");
  bool packing = false;
  // Other steps may show meters too, so one meter with the packing title anywhere in the
  // transcript is enough.
  for (const auto& m : meters) packing = packing || m.find("\"title\":\"Packing - " + path) != std::string::npos;
  EXPECT_TRUE(packing);
  EXPECT_TRUE(Kinds(s, "msgbox").empty());
}

TEST(Pack, CancelledPackLeavesEveryFileAsItWas) {
  TempDir dir;
  const std::string path = dir / "FUND.DBF";
  {
    ScriptedSession s({});
    MakeFunds(path, 20);
  }
  Strings names = Files(dir.path());
  std::vector<std::string> bytes;
  // File contents are kept in the same order as names, so the comparison at the end can pair them
  // by position.
  for (const auto& n : names) bytes.push_back(testutil::ReadFile(dir / n));
  ScriptedSession s({"dialog METER_DIALOG click 2"});
  {
    TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
    EXPECT_EQ(t.PackDatafile(0), 0);
    // Still 20, because the deleted funds 7 and 14 have not been removed.
    EXPECT_EQ(t.GetNumberofRecords(), 20u);
  }
  EXPECT_EQ(s.NextUnused(), "");
  // Fatal on purpose: the loop below reads the files by these names, so a changed listing has to
  // stop the test first.
  ASSERT_EQ(Files(dir.path()), names);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(testutil::ReadFile(dir / names[i]), bytes[i]) << names[i];
}

TEST(Pack, EmptyTableAndNativeTable) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "E.DBF", {{"A", 'C', 3}}, {});
  {
    TSTDFILE e("MXB.DLL", (dir / "E.DBF").c_str(), 0, -1);
    // Nothing to pack is a success, and no progress meter is shown for it.
    EXPECT_EQ(e.PackDatafile(0), 1);
    EXPECT_TRUE(Kinds(s, "meter").empty());
  }
  const std::string path = dir / "FUNDS.DAT";
  MakeFunds(path, 15, "LYC3.DLL");
  // The native driver keeps the field definitions in this separate file; the copy taken here shows
  // later that the pack did not change it.
  std::string header = testutil::ReadFile(dir / "FUNDS.M3C");
  ASSERT_FALSE(header.empty());
  {
    TSTDFILE t("LYC3.DLL", path.c_str(), 1, -1);
    ASSERT_TRUE(t.PackDatafile(0));
  }
  TSTDFILE t("LYC3.DLL", path.c_str(), 1, -1);
  Strings numbers = Walk(t, "NUMBER");
  // Of 15 funds, 7 and 14 were deleted, which leaves 13.
  EXPECT_EQ(numbers.size(), 13u);
  EXPECT_EQ(testutil::ReadFile(dir / "FUNDS.M3C"), header);
  // Natural order makes the last record the one stored last, fund 15, whose memo must still be
  // reachable after the records moved.
  t.SetIndexMode(NATURAL);
  ASSERT_TRUE(t.LastRecord());
  EXPECT_EQ(Field(t, "NUMBER"), "15");
  EXPECT_EQ(Field(t, "NOTE"), "memo of fund 15" + std::string(15, '.'));
  // The pack's working copies have names starting with CP, so none may remain in the directory.
  for (const auto& f : Files(dir.path())) EXPECT_NE(f.substr(0, 2), "CP") << f;
}

// A pack that meets a record or memo it cannot read stops there, names it,
// and leaves every file as it was (it never takes the failure for the end of
// the table and commits the records before it).
TEST(Pack, StopsAtAMemoItCannotReadAndLeavesTheTableAsItWas) {
  struct Case {
    const char* driver;
    const char* file;
    // Overwrites the same number of bytes in the file, so its length matters: ten characters fill
    // the DBF memo field, four the native pointer.
    std::string pointer;  // what the memo pointer of fund 20 is damaged into
    const char* extraBox;  // the driver's own box, when it shows one
  };
  const Case cases[] = {
      {"MXB.DLL", "FUND.DBF", "    999999", "msgbox ok"},  // past the end of the memo file
      {"MXB.DLL", "FUND.DBF", "   +12    ", nullptr},      // not a block number
      {"LYC3.DLL", "FUND.DAT", "9999", nullptr},           // past the end of the table
      {"LYC3.DLL", "FUND.DAT", "+3\x01 ", nullptr},        // stray bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " pointer \"" + c.pointer + "\"");
    TempDir dir;
    const std::string path = dir / c.file;
    // Zero stands for "not found", since record numbers start at 1. The number is looked up
    // because native memos take slots too, so fund 20 need not be record 20.
    unsigned long rec = 0;
    std::size_t at = 0;
    {
      ScriptedSession s({});
      MakeFunds(path, 60, c.driver);
      TSTDFILE t(c.driver, path.c_str(), 0, -1);
      ASSERT_TRUE(t.FirstRecord());
      do
        if (Field(t, "NUMBER") == "20") rec = t.GetRecordNumber();
      while (t.NextRecord());
      ASSERT_NE(rec, 0u);
    }
    std::string bytes = testutil::ReadFile(path);
    if (std::string(c.driver) == "MXB.DLL") {
      // A DBF header stores its own length in bytes 8 and 9 and the record length in bytes 10 and
      // 11, low byte first. The casts keep bytes above 127 from turning negative.
      std::size_t header = static_cast<std::uint8_t>(bytes[8]) | (static_cast<std::uint8_t>(bytes[9]) << 8);
      std::size_t size = static_cast<std::uint8_t>(bytes[10]) | (static_cast<std::uint8_t>(bytes[11]) << 8);
      // Skips the records before rec, then the deletion flag, NUMBER (6) and NAME (20). Records
      // are 37 bytes long, so for record 20 that is header + 19 * 37 + 27.
      at = header + (rec - 1) * size + 1 + 6 + 20;
    } else {
      // Native slots hold 4 leading bytes and then each field with one byte more than its width: 4
      // + 7 + 21 + 11 = 43. Slot 0 is the file header, so record 1 starts at byte 43 and its memo
      // pointer at 43 + 32 = 75.
      at = rec * (4 + 7 + 21 + 11) + 4 + 7 + 21;
    }
    bytes.replace(at, c.pointer.size(), c.pointer);
    testutil::WriteFile(path, bytes);
    {
      // Written behind the indexes' back: the next open brings them in step
      // (silently), so that what follows starts from a table and indexes that agree.
      ScriptedSession quiet({});
      TSTDFILE t(c.driver, path.c_str(), 1, -1);
    }
    // Taken after the quiet open, because that open may itself bring index files up to date; from
    // here on nothing may change.
    Strings names = Files(dir.path());
    std::vector<std::string> before;
    for (const auto& n : names) before.push_back(testutil::ReadFile(dir / n));

    std::vector<std::string> script;
    // Answers are used in order: the driver's own box, where there is one, comes before the box in
    // which the pack reports the memo.
    if (c.extraBox) script.push_back(c.extraBox);
    script.push_back("msgbox ok");
    ScriptedSession s(script);
    {
      TSTDFILE t(c.driver, path.c_str(), 1, -1);
      EXPECT_EQ(t.PackDatafile(0), 0);
      EXPECT_EQ(t.GetErrorState(), static_cast<unsigned>(BAD_MEMO));
    }
    EXPECT_EQ(s.NextUnused(), "");
    auto boxes = Kinds(s, "msgbox");
    ASSERT_FALSE(boxes.empty());
    // The pack's report is the last box, and it must name both the field and the record so that
    // the user can find the damage.
    EXPECT_NE(boxes.back().find("The memo NOTE of record " + std::to_string(rec) + " cannot be read"), std::string::npos)
        << boxes.back();
    ASSERT_EQ(Files(dir.path()), names);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(testutil::ReadFile(dir / names[i]), before[i]) << names[i];
  }
}

// Memos longer than the memo buffer, as other programs write them, are kept
// whole: by a write that changes another field, by the pack and by dump.
TEST(LongMemos, SurviveAnEditOfAnotherFieldAndAPack) {
  ASSERT_EQ(0, std::system("perl -MXBase -e 1 >/dev/null 2>&1")) << "libdbd-xbase-perl is not installed";
  TempDir dir;
  const std::string path = dir / "long.dbf";  // Perl names the memo file after a lower-case .dbf
  // Builds the same text as the Perl script below, so the two formulas must be changed together.
  // As 13 * k % 26 switches between 0 and 13, memo 0 reads "anan..." and memo 2 "obob...".
  auto memo = [](int i, std::size_t n) {
    std::string m(n, ' ');
    for (std::size_t k = 0; k < n; ++k) m[k] = static_cast<char>('a' + (i * 7 + k * 13) % 26);
    return m;
  };
  // Writes three rows with memos of 40003, 12 and 70000 characters and deletes the middle one, so
  // the walks below see rows 0 and 2.
  testutil::WriteFile(dir / "w.pl",
                      "use strict; use XBase;\n"
                      "my $t = XBase->create(name => $ARGV[0], version => 4, field_names => [qw(NAME NOTE)],\n"
                      "  field_types => [qw(C M)], field_lengths => [10, 10], field_decimals => [0, 0]) or die;\n"
                      "for my $i (0 .. 2) { my $n = (40003, 12, 70000)[$i];\n"
                      "  $t->set_record($i, \"row$i\", join('', map { chr(97 + ($i * 7 + $_ * 13) % 26) } 0 .. $n - 1)) or die; }\n"
                      "$t->delete_record(1); $t->close;\n");
  ASSERT_EQ(0, std::system(("perl '" + (dir / "w.pl") + "' '" + path + "'").c_str()));
  // Opens the table anew each time and expects the same two live records, before and after the
  // pack, since a walk passes over the deleted row anyway.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    TSTDFILE t("MXB.DLL", path.c_str(), 0, -1);
    ASSERT_TRUE(t.FirstRecord());
    std::string whole;
    ASSERT_TRUE(t.GetWholeMemo("NOTE", whole));
    EXPECT_EQ(whole.size(), 40003u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands of
    // characters.
    EXPECT_TRUE(whole == memo(0, 40003));
    // An ordinary field read stops at MAX_MEMO - 1 characters; the full text comes from
    // GetWholeMemo.
    EXPECT_EQ(Field(t, "NOTE"), memo(0, MAX_MEMO - 1));  // what the buffer holds
    ASSERT_TRUE(t.NextRecord());
    ASSERT_TRUE(t.GetWholeMemo("NOTE", whole));
    EXPECT_TRUE(whole == memo(2, 70000));
  };
  ScriptedSession s({});
  check("as Perl wrote it");
  {
    TSTDFILE t("MXB.DLL", path.c_str(), 0, -1);
    ASSERT_TRUE(t.FirstRecord());
    // Changes NAME and leaves the memo alone. Writing back the shortened text from the buffer
    // would cut the memo, which the check after this block would notice.
    ASSERT_TRUE(t.SetFieldData("NAME", "edited"));
    ASSERT_TRUE(t.WriteRecord(0));
  }
  check("after another field was written");
  {
    TSTDFILE t("MXB.DLL", path.c_str(), 0, -1);
    ASSERT_TRUE(t.PackDatafile(0));
    EXPECT_EQ(t.GetNumberofRecords(), 2u);
  }
  check("after the pack");
  EXPECT_EQ(Files(dir.path()), (Strings{"long.dbf", "long.dbt", "w.pl"}));
  EXPECT_TRUE(Kinds(s, "msgbox").empty()) << "no memo was cut";
}

TEST(Pack, InterruptedBeforeTheCommitIsUndoneAtTheNextOpen) {
  ScriptedSession s({});
  TempDir dir;
  const std::string path = dir / "FUND.DBF";
  MakeFunds(path, 10);
  Strings names = Files(dir.path());
  std::string table = testutil::ReadFile(path);
  // What a kill while copying leaves: half-made copies and the journal saying so.
  testutil::WriteFile(dir / "CPAB12CD", "");
  // The CPAB12CD names must match those in the journal below, as its MOVE and DROP lines tell the
  // next open which files belong to the interrupted pack.
  testutil::WriteFile(dir / "CPAB12CD.DBF", "half a table");
  testutil::WriteFile(dir / "CPAB12CD.DBT", "half a memo file");
  // State B marks a pack that had not reached its commit, so the copies are thrown away and the
  // MOVE lines are not carried out. Each MOVE line gives the copy, a tab and the file it was to
  // replace.
  testutil::WriteFile(dir / "FUND.PKJ",
                      "LEDGERLY-PACK 1\r\nSTATE B\r\nMOVE CPAB12CD.DBT\tFUND.DBT\r\nMOVE CPAB12CD.DBF\tFUND.DBF\r\n"
                      "DROP CPAB12CD\r\n");
  testutil::WriteFile(dir / "FUND.PKT", "LEDGERLY-PA");  // a journal cut while written
  {
    TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
    EXPECT_EQ(t.GetNumberofRecords(), 10u);
  }
  // The copies, the journal and the cut-off FUND.PKT must all be gone, with the original files
  // still there.
  EXPECT_EQ(Files(dir.path()), names);
  EXPECT_EQ(testutil::ReadFile(path), table);

  // A journal that is not one of ours (or damaged) is left alone, and so is the table.
  testutil::WriteFile(dir / "FUND.PKJ", "LEDGERLY-PACK 1\r\nSTATE C\r\nMOVE ../x\tFUND.DBF\r\n");
  {
    // This journal claims state C, but its MOVE source points outside the table's directory, so
    // the open must not carry it out.
    TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
    EXPECT_EQ(t.GetNumberofRecords(), 10u);
  }
  EXPECT_TRUE(testutil::Exists(dir / "FUND.PKJ"));
  EXPECT_EQ(testutil::ReadFile(path), table);
}

TEST(FileDate, IsTheTimeOfTheLastChange) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "T.DBF", {{"A", 'C', 3}}, {{{"abc"}}});
  TSTDFILE t("MXB.DLL", (dir / "T.DBF").c_str(), 0, -1);
  struct stat st;
  ASSERT_EQ(stat((dir / "T.DBF").c_str(), &st), 0);
  EXPECT_EQ(t.FileDate(), static_cast<long>(st.st_mtime));
  // The table object is still open here. Getting 0 afterwards shows that the time is looked up by
  // file name on each call, not remembered from the open.
  std::remove((dir / "T.DBF").c_str());
  EXPECT_EQ(t.FileDate(), 0);
}
