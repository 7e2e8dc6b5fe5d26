// Tests of the shared storage records, the File class and the storage string table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/resources.h"
#include "storage/file.h"
#include "storage/storerec.h"
#include "storage/strtable.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

// The caller owns the entry until it is appended; DestroyFieldList then frees it with the list.
// FieldDef must be set, because deleting an entry without one fails a check.
TFLE* NewEntry(const char* name, std::uint32_t number) {
  TFLE* e = new TFLE;
  e->FieldDef = new TFIELDDEF;
  e->FieldDef->SetName(name);
  e->FieldDef->dwNumber = number;
  return e;
}

}  // namespace

TEST(Records, FieldListIsCircularBothWays) {
  TFLE* head = nullptr;
  AppendFieldEntry(&head, NewEntry("NUMBER", 1));
  // A single entry is its own neighbour on both sides. Later entries go in before the head, so
  // head->prev is the last one and appending needs no walk.
  EXPECT_EQ(head, head->next);
  EXPECT_EQ(head, head->prev);
  EXPECT_EQ(1u, CountFieldList(head));
  AppendFieldEntry(&head, NewEntry("NAME", 2));
  AppendFieldEntry(&head, NewEntry("SHARES", 3));
  EXPECT_EQ(3u, CountFieldList(head));
  EXPECT_STREQ("SHARES", head->prev->FieldDef->lpszName);
  EXPECT_EQ(head, head->prev->next);
  std::string walked;
  const TFLE* p = head;
  // The test comes after the step because the walk starts and ends at head; testing first would
  // stop it before the first entry.
  do {
    walked += p->FieldDef->lpszName;
    walked += ' ';
    p = p->next;
  } while (p != head);
  EXPECT_EQ("NUMBER NAME SHARES ", walked);
  DestroyFieldList(&head);
  EXPECT_EQ(nullptr, head);
  EXPECT_EQ(0u, CountFieldList(nullptr));
}

TEST(Records, FieldDefinitionCopiesOwnTheirTexts) {
  TFIELDDEF a;
  EXPECT_EQ(nullptr, a.lpszName);
  EXPECT_EQ(nullptr, a.lpszPicture);
  a.SetName("BOOK_VAL");
  a.SetPicture("###,###.##");
  a.dwType = FT_NUMERIC;
  a.wLength = 12;
  a.bDecimalPlaces = 2;
  a.bIndexed = 1;
  TFIELDDEF b(a);
  // This compares addresses, not texts. Each definition needs its own copy, or SetName on one
  // would change or free the name of the other.
  EXPECT_NE(a.lpszName, b.lpszName);
  EXPECT_NE(a.lpszPicture, b.lpszPicture);
  EXPECT_STREQ("BOOK_VAL", b.lpszName);
  EXPECT_STREQ("###,###.##", b.lpszPicture);
  EXPECT_EQ(12, b.wLength);
  EXPECT_EQ(2, b.bDecimalPlaces);
  EXPECT_EQ(1, b.bIndexed);
  a.SetName("OTHER");
  EXPECT_STREQ("BOOK_VAL", b.lpszName);
}

TEST(Records, EntryWithoutDefinitionFailsItsCheck) {
  ScriptedSession s({});
  // FieldDef starts as NULL, so the destructor's check fails. The session records the failed check
  // and the test goes on.
  delete new TFLE;
  auto t = s.Transcript();
  ASSERT_EQ(1u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("ASSERT(FieldDef != NULL) failed"));
}

TEST(Records, MemoBuffersAreZeroFilled) {
  TMEMO m;
  ASSERT_NE(nullptr, m.MemoBuffer);
  ASSERT_NE(nullptr, m.lpszBufferCopy);
  EXPECT_EQ(32767, MAX_MEMO);
  // ASSERT stops at the first byte that is not zero, instead of reporting up to 32767 failures for
  // each buffer.
  for (int i = 0; i < MAX_MEMO; ++i) {
    ASSERT_EQ(0, m.MemoBuffer[i]);
    ASSERT_EQ(0, m.lpszBufferCopy[i]);
  }
  EXPECT_EQ(nullptr, m.MemoName);
  EXPECT_EQ(nullptr, m.next);
}

TEST(Records, TypeCodesAndErrorCodes) {
  // A memo's text lies outside the record, so its type shares no bit with the in-record mask,
  // while the other types listed below must share at least one.
  EXPECT_EQ(0u, FT_MEMO & FT_INRECORD_MASK);
  for (std::uint32_t t : {FT_CHAR, FT_NUMERIC, FT_LOGICAL, FT_DATE, FT_TIME}) EXPECT_NE(0u, t & FT_INRECORD_MASK);
  EXPECT_EQ(0x1Au, FT_NUMERIC_KEY_MASK);
  EXPECT_EQ(SUCCESS, NO_ERROR);
  EXPECT_EQ(1003, SEEK_ERROR);
  EXPECT_EQ(30005, BAD_MEMO);
  EXPECT_EQ(11, NUMERIC_INDEX);
}

TEST(StringTable, SystemAndDriverTexts) {
  EXPECT_STREQ("File not found", SystemErrorText(2));
  EXPECT_STREQ("Path not found", SystemErrorText(3));
  EXPECT_STREQ("File exists", SystemErrorText(80));
  EXPECT_STREQ("Net write fault", SystemErrorText(88));
  // Numbers in the gaps and past the end of the table give a null pointer, so callers must test
  // the result before using it as text.
  for (unsigned none : {0u, 14u, 37u, 49u, 73u, 79u, 89u, 65535u}) EXPECT_EQ(nullptr, SystemErrorText(none)) << none;
  int count = 0;
  // Each number that has a text adds 1. The total of 67 catches an entry lost or added anywhere
  // from 1 to 88.
  for (unsigned id = 1; id <= 88; ++id) count += SystemErrorText(id) != nullptr;
  EXPECT_EQ(67, count);
  char buf[64];
  EXPECT_GT(LoadString(nullptr, IDS_MXB_MEMO_DAMAGED, buf, sizeof buf), 0);
  EXPECT_STREQ("Memo file is damaged.", buf);
  LoadString(nullptr, IDS_MXB_NAME_NOT_NULL_ENDED, buf, sizeof buf);
  EXPECT_STREQ("Field name does not end with a NULL.", buf);
  LoadString(nullptr, IDS_MXB_BAD_NAME, buf, sizeof buf);
  EXPECT_STREQ("Bad file name", buf);
}

TEST(FileObject, OpenCloseReopenTruncate) {
  ScriptedSession s({});
  TempDir dir;
  testutil::WriteFile(dir / "IDX.1", "0123456789");
  // The file was written as IDX.1 and is opened as idx.1, so the open must find it whatever the
  // case of its name.
  File f((dir / "idx.1").c_str(), OF_READWRITE);
  ASSERT_FALSE(f.Bad());
  EXPECT_EQ(0u, f.GetError());
  char buf[4] = {0};
  EXPECT_EQ(3u, _lread(f, buf, 3));
  EXPECT_STREQ("012", buf);
  f.Close();
  EXPECT_EQ(NO_FILE, static_cast<int>(f));
  f.ReOpen();
  ASSERT_FALSE(f.Bad());
  // Reading "012" again shows that ReOpen starts at the beginning of the file and not where the
  // first read stopped.
  EXPECT_EQ(3u, _lread(f, buf, 3));
  EXPECT_STREQ("012", buf);
  f.Close();
  // Trunc works on a closed file, so Close comes first; on an open one it fails its check and
  // leaves the contents alone.
  f.Trunc();
  EXPECT_EQ("", testutil::ReadFile(dir / "IDX.1"));
  EXPECT_TRUE(s.Transcript().empty());
}

TEST(FileObject, FailedOpenKeepsTheCodeAndReportsIt) {
  ScriptedSession s({});
  TempDir dir;
  File f((dir / "missing.1").c_str(), OF_READWRITE);
  EXPECT_TRUE(f.Bad());
  EXPECT_EQ(2u, f.GetError());
  EXPECT_EQ(0u, f.GetError());  // reading resets it
  f.SetError(1002);
  EXPECT_EQ(1002u, f.GetError());
  f.Close();  // not open: a failed check, state reset
  EXPECT_FALSE(f.Bad());
  f.ReOpen();  // still missing
  EXPECT_TRUE(f.Bad());
  EXPECT_EQ(2u, f.GetError());
  auto t = s.Transcript();
  // One failed check each comes from the constructor, from Close on a file that is not open, and
  // from the second failed open.
  ASSERT_EQ(3u, t.size());
  for (const auto& line : t) EXPECT_NE(std::string::npos, line.find("ASSERT_ALWAYS\\n\\nFILE.CPP line"));
}

TEST(FileObject, ReopenOfAnOpenFileFailsItsCheck) {
  ScriptedSession s({});
  TempDir dir;
  testutil::WriteFile(dir / "a", "x");
  File f((dir / "a").c_str(), OF_READ);
  int before = f;
  // ReOpen and Trunc both require a closed file. Each fails its check and returns without touching
  // the handle or the contents, which gives the two transcript lines.
  f.ReOpen();
  f.Trunc();
  EXPECT_EQ(before, static_cast<int>(f));
  EXPECT_EQ("x", testutil::ReadFile(dir / "a"));
  auto t = s.Transcript();
  ASSERT_EQ(2u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("ASSERT(hfFile == NO_FILE) failed"));
  f.Close();
}
