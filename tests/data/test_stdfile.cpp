// Tests of the data engine's table object over xBase tables: creation,
// navigation in natural, deleted and index order, field access, index files,
// editing with unique keys and change detection, deleting, memos and child tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/stdfile.h"
#include "dbfmaker.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

// Several tests compute file offsets from this layout: the header takes 33 + 32 * 3 = 129 bytes
// and a record 1 + 6 + 20 + 10 = 37, the first byte being the deletion mark. A changed width or an
// added field means changing those offsets too.
const std::vector<dbf::Field> kFund = {
    {"NUMBER", 'N', 6, 0, true},
    {"NAME", 'C', 20, 0, true},
    {"SHARES", 'N', 10, 3, false},
};

// The numbers are out of order on purpose for the tests: natural order gives 30, 10, 20 and index
// order 10, 20, 30. Record 3, number 40, is the deleted one.
std::vector<dbf::Record> FundRows() {
  return {
      {{"30", "Growth Fund", "100.500"}},
      {{"10", "Income Fund", "20.000"}},
      {{"40", "Bond Fund", "7.250"}, true},
      {{"20", "Value Fund", "1.000"}},
  };
}

std::string Field(TSTDFILE& t, const char* name) {
  // GetFieldData gets no buffer size, and the field may be a memo, so the buffer has room for the
  // longest memo and its closing zero.
  std::vector<char> buf(MAX_MEMO + 1, 0);
  t.GetFieldData(name, buf.data());
  return buf.data();
}

// Walks the table with First/Next and collects one field.
std::vector<std::string> Walk(TSTDFILE& t, const char* name) {
  std::vector<std::string> out;
  if (!t.FirstRecord()) return out;
  // FirstRecord has already made a record current, so it is collected before the first step.
  // Afterwards the table stands on the last record of the walk.
  do out.push_back(Field(t, name));
  while (t.NextRecord());
  return out;
}

using Strings = std::vector<std::string>;

// The message boxes of the transcript (an index rebuild shows its meter there too).
std::vector<std::string> MessageBoxes(const ScriptedSession& s) {
  std::vector<std::string> out;
  for (const std::string& l : s.Transcript())
    if (l.find("\"kind\":\"msgbox\"") != std::string::npos) out.push_back(l);
  return out;
}

}  // namespace

TEST(StdFile, MissingTableIsCreatedEmptyAndRemovedAgain) {
  ScriptedSession s({});
  TempDir dir;
  std::string path = dir / "NEW.DBF";
  {
    // The inner block matters: the empty file exists while the object lives and is removed when
    // the object is destroyed.
    TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
    EXPECT_EQ(0u, t.GetNumberofFields());
    EXPECT_TRUE(testutil::Exists(path));
    // With no fields defined there is no header to write, and the call returns 0.
    EXPECT_EQ(0, t.WriteHeader());
    EXPECT_EQ(0, t.FirstRecord());
  }
  EXPECT_FALSE(testutil::Exists(path));

  // A table that has fields but no records is not a new, empty file and must survive being opened
  // and closed.
  dbf::Write(dir / "KEEP.DBF", kFund, {});
  { TSTDFILE t("MXB.DLL", (dir / "KEEP.DBF").c_str(), 0, -1); }
  EXPECT_TRUE(testutil::Exists(dir / "KEEP.DBF"));
  EXPECT_TRUE(s.Transcript().empty());
}

TEST(StdFile, NaturalAndDeletedOrder) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, FundRows());
  TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 0, -1);
  ASSERT_EQ(3u, t.GetNumberofFields());
  EXPECT_EQ(4u, t.GetNumberofRecords());
  // Record 3 is deleted and left out, although GetNumberofRecords counts it.
  EXPECT_EQ((Strings{"30", "10", "20"}), Walk(t, "NUMBER"));
  // Next on the last record fails and keeps it current.
  EXPECT_EQ(4u, t.GetRecordNumber());
  EXPECT_EQ("Value Fund", Field(t, "NAME"));
  EXPECT_TRUE(t.PrevRecord());
  EXPECT_EQ(2u, t.GetRecordNumber());  // the deleted record 3 is skipped

  t.ClearRecordNumber();
  EXPECT_TRUE(t.PrevRecord());  // with no current record: the last one
  EXPECT_EQ(4u, t.GetRecordNumber());

  ASSERT_TRUE(t.SetIndexMode(DELETED));
  EXPECT_EQ((Strings{"40"}), Walk(t, "NUMBER"));
  EXPECT_TRUE(t.RecordDeleted());
  EXPECT_EQ(0, t.SetIndexMode(TABLE));  // no query has built a query index
  // A refused mode leaves the former one in force.
  EXPECT_EQ(DELETED, t.GetIndexMode());
}

TEST(StdFile, AllDeletedLeavesNoCurrentRecord) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "GONE.DBF", kFund, {{{"1", "A", "1"}, true}, {{"2", "B", "2"}, true}});
  TSTDFILE t("MXB.DLL", (dir / "GONE.DBF").c_str(), 0, -1);
  EXPECT_FALSE(t.FirstRecord());
  EXPECT_EQ(0u, t.GetRecordNumber());
  const char* rec = t.GetRecordBuffer();
  // With no current record the buffer holds zero bytes, not blanks.
  EXPECT_TRUE(std::all_of(rec, rec + t.GetRecordSize(), [](char c) { return c == 0; }));
}

TEST(StdFile, FieldLookupAndData) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, FundRows());
  TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 0, -1);
  // Field names are found whatever their letter case, and the field found becomes the current one
  // that the calls below describe.
  ASSERT_TRUE(t.FindFieldName("shares"));
  // Fields are counted from 1, so SHARES, the last of three, is number 3.
  EXPECT_EQ(3, t.GetFieldNumber());
  EXPECT_EQ(FT_NUMERIC, t.GetFieldType());
  EXPECT_EQ(3u, t.GetFieldDecimalPlaces());
  EXPECT_FALSE(t.FindFieldName("NOSUCH"));
  EXPECT_EQ(3, t.GetFieldNumber());  // unchanged
  ASSERT_TRUE(t.FirstRecord());
  EXPECT_EQ("100.500", Field(t, "Shares"));
  EXPECT_EQ("Growth Fund", Field(t, "NAME"));

  // The buffer starts with text, so that the empty result shows that the failed call cleared it.
  char buf[64] = "untouched";
  EXPECT_EQ(0, t.GetFieldData(static_cast<unsigned char>(9), buf));
  EXPECT_STREQ("", buf);
  auto tr = s.Transcript();
  // The failed assertion is the only entry in the transcript: the failed lookup of NOSUCH before
  // it reports nothing.
  ASSERT_EQ(1u, tr.size());
  EXPECT_NE(std::string::npos, tr[0].find("ASSERT(byFieldNumber > 0 && byFieldNumber <= myNumberofFields) failed"));
  EXPECT_NE(std::string::npos, tr[0].find("DATAFILE.CPP"));
}

TEST(StdFile, IndexFilesAreCreatedFilledAndReused) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, FundRows());
  {
    TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1);
    // Only NUMBER and NAME are marked as indexed. Their files are named after the table with the
    // number of the index as extension.
    EXPECT_EQ(2u, t.GetNumberofIndexes());
    EXPECT_EQ(INDEX, t.GetIndexMode());
    EXPECT_TRUE(testutil::Exists(dir / "FUND.1"));
    EXPECT_TRUE(testutil::Exists(dir / "FUND.2"));
    EXPECT_EQ((Strings{"10", "20", "30"}), Walk(t, "NUMBER"));  // numeric key order, deleted left out
    ASSERT_TRUE(t.AssignCurrentIndex("NAME"));
    EXPECT_EQ((Strings{"Growth Fund", "Income Fund", "Value Fund"}), Walk(t, "NAME"));
  }
  // Read after the first object is gone, because an index header is marked while its table is
  // open. The comparison below also reads the file after the table is closed.
  std::string before = testutil::ReadFile(dir / "FUND.1");
  struct stat st1;
  stat((dir / "FUND.1").c_str(), &st1);
  {
    TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1);
    EXPECT_EQ((Strings{"10", "20", "30"}), Walk(t, "NUMBER"));
    unsigned long recno = 0;
    EXPECT_TRUE(t.Search(static_cast<unsigned char>(1), "20", &recno));
    // The search returns a record number, not a position in the index: 20 is second in key order
    // but stands in record 4.
    EXPECT_EQ(4u, recno);
    EXPECT_FALSE(t.Search(static_cast<unsigned char>(1), "40", &recno));  // deleted: not indexed
  }
  // Opening, walking and searching must leave the index file as it was, byte for byte.
  EXPECT_EQ(before, testutil::ReadFile(dir / "FUND.1"));
  EXPECT_TRUE(MessageBoxes(s).empty());
}

TEST(StdFile, IndexLeftOpenIsRebuiltSilently) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, FundRows());
  { TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1); }
  // A program that ends without closing its tables leaves the index headers marked open.
  pid_t pid = fork();
  if (pid == 0) {
    auto* t = new TSTDFILE("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1);
    (void)t;
    // The object is on the heap and never deleted, and _exit skips the exit handlers too, so
    // nothing closes the table or marks its headers as closed.
    _exit(0);
  }
  int status = 0;
  // The table may be opened again only when the child has ended.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1);
  EXPECT_EQ((Strings{"10", "20", "30"}), Walk(t, "NUMBER"));
  EXPECT_TRUE(MessageBoxes(s).empty());
}

TEST(StdFile, LongKeyFieldsGetNoIndexAndNamesWithoutExtension) {
  ScriptedSession s({});
  TempDir dir;
  // CODE is short enough for an index key and REMARK, with 41 characters, is not. Both ask for an
  // index, so the count of 1 below shows that REMARK was passed over.
  std::vector<dbf::Field> fields = {{"CODE", 'C', 4, 0, true}, {"REMARK", 'C', 41, 0, true}};
  std::string longDir = dir.path();
  for (int i = 0; i < 4; ++i) {
    // Each level adds 36 characters, so the four levels alone exceed the 80 checked below,
    // wherever the temporary directory lies. Each directory is made before the next one inside it.
    longDir += "/nested-directory-with-a-long-name-" + std::to_string(i);
    mkdir(longDir.c_str(), 0777);
  }
  std::string path = longDir + "/LEDGER";  // no extension
  ASSERT_GT(path.size(), 80u);
  dbf::Write(path, fields, {{{"B", "second"}}, {{"A", "first"}}});
  TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
  EXPECT_EQ(1u, t.GetNumberofIndexes());
  ASSERT_TRUE(t.FindFieldName("REMARK"));
  EXPECT_EQ(0, t.FieldIndexed());
  // Without an extension to replace, the index number is added to the whole name.
  EXPECT_TRUE(testutil::Exists(path + ".1"));
  EXPECT_EQ((Strings{"A", "B"}), Walk(t, "CODE"));
  char name[DF_PATH_SIZE];
  EXPECT_TRUE(t.GetFileName(name, sizeof name));
  // The long path must come back uncut.
  EXPECT_EQ(path, std::string(name));
}

TEST(StdFile, AddChangeAndUniqueKeys) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, FundRows());
  TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1);
  t.AssignUnique("NUMBER", 1);
  char key[40];
  EXPECT_TRUE(t.GetPrimaryKeyName(key));
  EXPECT_STREQ("NUMBER", key);

  // The whole file is kept to show that a refused record writes nothing, not even a changed record
  // count.
  std::string before = testutil::ReadFile(dir / "FUND.DBF");
  t.ClearRecord();
  t.SetFieldData("NUMBER", "20");
  t.SetFieldData("NAME", "Duplicate");
  // Record 4 already has the number 20.
  EXPECT_EQ(0, t.AddRecord());
  EXPECT_EQ(DF_UNIQUE_EXISTS, t.GetErrorState());
  EXPECT_EQ(before, testutil::ReadFile(dir / "FUND.DBF"));

  t.ClearError();
  // Only the key is set again: the buffer still holds the values of the refused record.
  t.SetFieldData("NUMBER", "25");
  ASSERT_TRUE(t.AddRecord());
  // The new record goes to the end as number 5. The place of the deleted record 3 is not used
  // again.
  EXPECT_EQ(5u, t.GetRecordNumber());
  EXPECT_EQ((Strings{"10", "20", "25", "30"}), Walk(t, "NUMBER"));

  // A record written back under its own unique value.
  unsigned long recno = 0;
  ASSERT_TRUE(t.Search(static_cast<unsigned char>(1), "25", &recno));
  // Search only reports the number; AlignRecord makes that record current, so that the changes
  // below apply to it.
  ASSERT_TRUE(t.AlignRecord(recno));
  t.SetFieldData("NAME", "Renamed");
  // The check for duplicates must not count the record's own key, or no record with a unique field
  // could be written back.
  ASSERT_TRUE(t.WriteRecord(0));
  // A changed key moves the record in index order.
  t.SetFieldData("NUMBER", "5");
  ASSERT_TRUE(t.WriteRecord(0));
  // The index must have dropped 25 as well as gained 5; the search below checks the same from the
  // other side.
  EXPECT_EQ((Strings{"5", "10", "20", "30"}), Walk(t, "NUMBER"));
  EXPECT_FALSE(t.Search(static_cast<unsigned char>(1), "25", &recno));

  // The file holds plain xBase: the new record is blank padded, no zero bytes.
  std::string bytes = testutil::ReadFile(dir / "FUND.DBF");
  // Record 5 begins after the header and four records, at 129 + 4 * 37 = 277.
  std::string rec5 = bytes.substr(33 + 32 * 3 + 4 * 37, 37);
  // A blank deletion mark, the number right-aligned in 6 places, the name padded to 20 and ten
  // blanks for SHARES, which was never set.
  EXPECT_EQ(std::string(" ") + "     5" + "Renamed             " + "          ", rec5);
  EXPECT_TRUE(MessageBoxes(s).empty());
}

TEST(StdFile, ChangeMadeElsewhereIsNotOverwritten) {
  ScriptedSession s({"msgbox ok", "msgbox ok"});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, FundRows());
  TSTDFILE a("MXB.DLL", (dir / "FUND.DBF").c_str(), 0, -1);
  TSTDFILE b("MXB.DLL", (dir / "FUND.DBF").c_str(), 0, -1);
  // Both objects must read the record before B writes it. A then holds an old state, which is what
  // the engine has to notice.
  ASSERT_TRUE(a.FirstRecord());
  ASSERT_TRUE(b.FirstRecord());
  b.SetFieldData("NAME", "Changed by B");
  ASSERT_TRUE(b.WriteRecord(0));
  a.SetFieldData("NAME", "Changed by A");
  // Writing and deleting are both refused, each with one message box, which is why the session has
  // two answers ready.
  EXPECT_EQ(0, a.WriteRecord(0));
  EXPECT_EQ(0, a.DeleteRecord());
  ASSERT_TRUE(b.FirstRecord());
  EXPECT_EQ("Changed by B", Field(b, "NAME"));
  auto tr = s.Transcript();
  ASSERT_EQ(2u, tr.size());
  EXPECT_NE(std::string::npos, tr[0].find(R"("caption":"Data Has Been Changed Elsewhere","text":"Unable To Update Data","icon":"stop")"));
  EXPECT_NE(std::string::npos, tr[1].find(R"("caption":"Record Has Been Changed Elsewhere","text":"Unable To Delete Record")"));
}

TEST(StdFile, DeleteInIndexOrderLandsOnANeighbour) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, FundRows());
  TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1);
  ASSERT_TRUE(t.FirstRecord());  // 10
  ASSERT_TRUE(t.DeleteRecord());
  // After a delete the next record in index order becomes current, here 20 after 10.
  EXPECT_EQ("20", Field(t, "NUMBER"));
  ASSERT_TRUE(t.LastRecord());  // 30
  EXPECT_TRUE(t.isLastRecord());
  EXPECT_EQ("30", Field(t, "NUMBER"));
  ASSERT_TRUE(t.DeleteRecord());
  // The last record has no next one, so the one before it becomes current.
  EXPECT_EQ("20", Field(t, "NUMBER"));
  // The 0 means that no record is left to stand on. The record is deleted all the same, as its
  // mark in the file shows below.
  EXPECT_EQ(0, t.DeleteRecord());  // the only record: nothing left
  EXPECT_EQ(0u, t.GetRecordNumber());
  EXPECT_FALSE(t.FirstRecord());
  // The byte at 129 + 3 * 37 = 240 is the deletion mark of record 4.
  EXPECT_EQ('*', testutil::ReadFile(dir / "FUND.DBF")[33 + 32 * 3 + 3 * 37]);

  ASSERT_TRUE(t.SetIndexMode(DELETED));
  ASSERT_TRUE(t.LastRecord());  // record 4 (20), the last one
  ASSERT_TRUE(t.UndeleteRecord());
  ASSERT_TRUE(t.SetIndexMode(INDEX));
  // The restored record has its key back, while the two others stay out of the index.
  EXPECT_EQ((Strings{"20"}), Walk(t, "NUMBER"));
}

// Undelete restores a deleted record with its keys, once; a record that is
// not deleted is refused and gains no key, however often it is asked.
TEST(StdFile, UndeleteOnlyWhatIsDeletedAndSayWhenItWorked) {
  struct Case {
    const char* what;
    IndexModes mode;
    const char* number;  // the record aimed at
    int expected;
    Strings keys;        // NUMBER in index order afterwards
  };
  const Case cases[] = {
      {"a live record, natural order", NATURAL, "10", 0, {"10", "20", "30"}},
      {"a live record, index order", INDEX, "30", 0, {"10", "20", "30"}},
      {"the only deleted record, deleted order", DELETED, "40", 1, {"10", "20", "30", "40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSession s({});
    TempDir dir;
    dbf::Write(dir / "FUND.DBF", kFund, FundRows());
    TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1);
    ASSERT_TRUE(t.SetIndexMode(c.mode));
    ASSERT_TRUE(t.FirstRecord());
    while (Field(t, "NUMBER") != c.number) ASSERT_TRUE(t.NextRecord());
    const unsigned long rec = t.GetRecordNumber();
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Each attempt aims at the record by its number, since a successful undelete takes it out of
      // the deleted order being walked.
      ASSERT_TRUE(t.AlignRecord(rec));
      t.ClearRecord();  // what the buffer holds must not matter
      // Only the first attempt on the deleted record may succeed. From then on the record is live
      // and is refused like the others.
      EXPECT_EQ(attempt == 0 ? c.expected : 0, t.UndeleteRecord()) << "attempt " << attempt;
      if (attempt > 0 || c.expected == 0) {
        EXPECT_EQ(DF_NOT_DELETED, t.GetErrorState());
      }
    }
    ASSERT_TRUE(t.SetIndexMode(INDEX));
    // The key 40 must appear exactly once after three attempts, and the live records must not have
    // gained a second key.
    EXPECT_EQ(c.keys, Walk(t, "NUMBER"));
    EXPECT_TRUE(MessageBoxes(s).empty());
  }
}

TEST(StdFile, DeleteAllRecordsEndsInEveryMode) {
  ScriptedSession s({});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, FundRows());
  TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 1, -1);
  // In this mode navigation sees only the record that is already deleted, yet the three live ones
  // have to be deleted too and the mode must be the same afterwards.
  ASSERT_TRUE(t.SetIndexMode(DELETED));
  ASSERT_TRUE(t.FirstRecord());
  ASSERT_TRUE(t.DeleteAllRecords());
  EXPECT_EQ(DELETED, t.GetIndexMode());
  ASSERT_TRUE(t.SetIndexMode(NATURAL));
  EXPECT_FALSE(t.FirstRecord());
  ASSERT_TRUE(t.SetIndexMode(INDEX));
  EXPECT_FALSE(t.FirstRecord());
  // Deleting only marks records, so the table still counts four.
  EXPECT_EQ(4u, t.GetNumberofRecords());
}

TEST(StdFile, MemosReadWriteAndPointers) {
  ScriptedSession s({});
  TempDir dir;
  std::vector<dbf::Field> fields = {{"ID", 'N', 4}, {"NOTE", 'M', 10}};
  dbf::Write(dir / "NOTES.DBF", fields, {{{"1", "0000000000"}}});
  TSTDFILE t("MXB.DLL", (dir / "NOTES.DBF").c_str(), 0, -1);
  EXPECT_TRUE(testutil::Exists(dir / "NOTES.DBT"));
  ASSERT_TRUE(t.AnyMemoFields());
  ASSERT_TRUE(t.FindFieldName("NOTE"));
  // For a memo the correct length is that of the text it may hold, while the field length is the
  // 10 characters of the pointer in the record.
  EXPECT_EQ(32766u, t.GetCorrectFieldLength());
  EXPECT_EQ(10u, t.GetFieldLength());
  ASSERT_TRUE(t.FirstRecord());
  EXPECT_EQ("", Field(t, "NOTE"));  // a pointer of zeros: no memo

  std::string longText(2000, 'x');
  // Line breaks at every 37th place check that they come back unchanged from the memo.
  for (std::size_t i = 0; i < longText.size(); i += 37) longText[i] = '\n';
  t.SetFieldData("NOTE", longText.c_str());
  ASSERT_TRUE(t.WriteRecord(0));
  t.ClearRecord();
  t.SetFieldData("ID", "2");
  t.SetFieldData("NOTE", "short memo");
  ASSERT_TRUE(t.AddRecord());

  // A second object reads the memos from the files, so the check does not depend on what the first
  // one still holds in memory.
  TSTDFILE u("MXB.DLL", (dir / "NOTES.DBF").c_str(), 0, -1);
  ASSERT_TRUE(u.FirstRecord());
  EXPECT_EQ(longText, Field(u, "NOTE"));
  ASSERT_TRUE(u.NextRecord());
  EXPECT_EQ("short memo", Field(u, "NOTE"));
  // Each pointer is the block number alone, right-aligned and blank padded.
  std::string bytes = testutil::ReadFile(dir / "NOTES.DBF");
  for (int r = 0; r < 2; ++r) {
    // The header takes 33 + 32 * 2 = 97 bytes and a record 1 + 4 + 10 = 15. The 5 skips the
    // deletion mark and ID, so the first pointer begins at 102 and the second at 117.
    std::string ptr = bytes.substr(33 + 32 * 2 + r * 15 + 5, 10);
    std::size_t firstDigit = ptr.find_first_not_of(' ');
    ASSERT_NE(std::string::npos, firstDigit) << ptr;
    EXPECT_EQ(std::string::npos, ptr.find_first_not_of("0123456789", firstDigit)) << ptr;
    // A pointer of 0 means no memo, so both records must have a real block number.
    EXPECT_NE("0", ptr.substr(firstDigit)) << ptr;
  }
  EXPECT_TRUE(s.Transcript().empty());
}

TEST(StdFile, ChildTableWalksOnlyItsLinkValue) {
  ScriptedSession s({});
  TempDir dir;
  std::vector<dbf::Field> fields = {{"NUMBER", 'N', 6, 0, true}, {"TYPE", 'C', 4}};
  dbf::Write(dir / "LINEITEM.DBF", fields,
             {{{"10", "BUY"}}, {{"20", "SELL"}}, {{"10", "DIV"}}, {{"30", "BUY"}}, {{"10", "SELL"}}});
  TSTDFILE child("MXB.DLL", (dir / "LINEITEM.DBF").c_str(), 1, -1);
  // The condition is handed to the table, and the test does not free it. The linking field is
  // found from its field number 1.
  ASSERT_TRUE(child.SetRecordValidationCriteria(new TQI(1, "10", EQ, nullptr)));
  EXPECT_TRUE(child.IsChildFile());
  EXPECT_STREQ("NUMBER", child.GetLinkingField());
  // Records 1, 3 and 5 carry the value 10. They come in record order, as their keys are equal.
  EXPECT_EQ((Strings{"BUY", "DIV", "SELL"}), Walk(child, "TYPE"));

  // No record has 99, so the call returns false, but the new link value is in force all the same,
  // as the next checks show.
  EXPECT_FALSE(child.SetRecordValidationCriteria(new TQI(1, "99", EQ, nullptr)));
  EXPECT_EQ(0u, child.GetRecordNumber());
  EXPECT_EQ("99", Field(child, "NUMBER"));  // a cleared record carries the link value
  // The link value filled in by the table does not count as a change by the user.
  EXPECT_EQ(0, child.RecordHasChanged());
  child.ClearRecordValidationCriteria();
  EXPECT_FALSE(child.IsChildFile());
  // Without the criteria the walk covers all five records again.
  EXPECT_EQ(5u, Walk(child, "TYPE").size());
}

TEST(StdFile, HandleErrorTexts) {
  ScriptedSession s({"msgbox ok", "msgbox ok", "msgbox ok"});
  TempDir dir;
  dbf::Write(dir / "FUND.DBF", kFund, {});
  TSTDFILE t("MXB.DLL", (dir / "FUND.DBF").c_str(), 0, -1);
  t.HandleError(2052);
  t.HandleError(12345);
  // The second argument is kept as the error state and adds its reason to the text: 3 gives "Path
  // not found". The calls without it name only the operation or report an untrapped code.
  t.HandleError(2050, 3);
  EXPECT_EQ(3u, t.GetErrorState());
  auto tr = s.Transcript();
  ASSERT_EQ(3u, tr.size());
  EXPECT_NE(std::string::npos, tr[0].find(R"("caption":"","text":"DeleteFile","icon":"exclamation")"));
  // The transcript holds the line break of the message in escaped form, hence the doubled
  // backslash.
  EXPECT_NE(std::string::npos,
            tr[1].find("Untrapped error. Please contact technical support with this information\\n"
                       "DataFile::HandleError(const int) - Error code 12345"));
  EXPECT_NE(std::string::npos, tr[2].find(R"("caption":"CreateFile","text":"CreateFile - Path not found")"));
}

TEST(StdFile, UnwritableLocationIsReported) {
  ScriptedSession s({"msgbox ok"});
  TempDir dir;
  // The directories do not exist, so the file cannot be created. The object is still there
  // afterwards and answers calls with zero or failure.
  TSTDFILE t("MXB.DLL", (dir / "no/such/dir/X.DBF").c_str(), 1, -1);
  EXPECT_EQ(3u, t.GetErrorState());
  EXPECT_EQ(0u, t.GetNumberofFields());
  EXPECT_FALSE(t.FirstRecord());
  auto tr = s.Transcript();
  // Only the failed creation shows a box; asking for the first record of the unopened table adds
  // none.
  ASSERT_EQ(1u, tr.size());
  EXPECT_NE(std::string::npos, tr[0].find("CreateFile - Path not found"));
}
