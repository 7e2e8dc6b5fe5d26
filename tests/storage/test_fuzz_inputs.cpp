// Regression tests for inputs the fuzz targets found: every file under
// fuzz_inputs/<target>/ runs through that target once more (a crash, a
// sanitizer report or a broken promise of the target ends the program), and
// directed tests show each fault that such an input uncovered.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The storage targets, each under a name of its own.
#define LLVMFuzzerTestOneInput FuzzDbf
#include "fuzz/fuzz_dbf.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzDbt
#include "fuzz/fuzz_dbt.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzNative
#include "fuzz/fuzz_native.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzBtree
#include "fuzz/fuzz_btree.cpp"
#undef LLVMFuzzerTestOneInput

#include "testutil.h"

namespace {

std::vector<std::string> Inputs(const std::string& target) {
  std::vector<std::string> files;
  std::string dir = std::string(LEDGERLY_TEST_DIR) + "/fuzz_inputs/" + target;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return files;
}

TEST(FuzzInputs, RunCleanThroughTheirTargets) {
  struct Target {
    const char* name;
    int (*run)(const std::uint8_t*, std::size_t);
  } targets[] = {{"fuzz_dbf", FuzzDbf}, {"fuzz_dbt", FuzzDbt}, {"fuzz_native", FuzzNative}, {"fuzz_btree", FuzzBtree}};
  int n = 0;
  for (const Target& t : targets) {
    for (const std::string& file : Inputs(t.name)) {
      SCOPED_TRACE(file);
      std::string bytes = testutil::ReadFile(file);
      EXPECT_EQ(0, t.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      ++n;
    }
  }
  EXPECT_GE(n, 1);
}

// Native tables: a damaged memo chain whose last slot names a slot past the
// end of the table. Writing a new memo over it appends the new chain there;
// removing the old chain afterwards must stop at the slots that were there
// before, and the new memo must read back whole.
TEST(FuzzInputs, NativeOldChainNeverRemovesTheNewOne) {
  testutil::TempDir dir;
  const std::string dat = dir / "N.DAT";
  OFSTRUCT ofs;
  HFILE h = OpenFile(dat.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  ASSERT_GE(h, 0);
  TFLE* list = nullptr;
  auto* d = new TFIELDDEF;
  d->SetName("NOTES");
  d->SetPicture("X");
  d->dwNumber = 1;
  d->dwType = FT_MEMO;
  d->wLength = 4;
  auto* e = new TFLE;
  e->FieldDef = d;
  AppendFieldEntry(&list, e);
  std::vector<char> path(dat.begin(), dat.end());
  path.push_back(0);
  LYC3 drv;
  unsigned long rs = 0, nr = 0;
  ASSERT_EQ(1, drv.WriteHeader(h, path.data(), &list, &rs, &nr));
  DestroyFieldList(&list);
  ASSERT_EQ(1, drv.ReadHeader(h, path.data(), &list, &rs, &nr));
  DestroyFieldList(&list);
  ASSERT_EQ(20u, drv.RecordSize);  // chunks of 12 characters

  char old[8] = "0";
  ASSERT_EQ(1, drv.WriteMemo(h, const_cast<char*>("short"), old));  // one chunk, slot 1
  ASSERT_STREQ("1", old);
  // Damage: the chunk's next slot is 3, where the next chain will start its second chunk.
  std::uint8_t next[4] = {3, 0, 0, 0};
  ASSERT_EQ(4u, lyc3::Write(h, 1 * 20 + 16, next, 4));

  std::string text(30, 'n');  // three chunks: slots 2, 3, 4 (first chunk in slot 4)
  char ptr[8];
  std::strcpy(ptr, old);
  ASSERT_EQ(1, drv.WriteMemo(h, text.data(), ptr));
  std::vector<char> back(MAX_MEMO);
  EXPECT_EQ(1, drv.ReadMemo(h, back.data(), ptr));
  EXPECT_EQ(text, back.data());
  _lclose(h);
}

// Native tables: a deleted-list head that names no slot (here the memo
// status) is refused by a delete, so that the deleted slot never takes it as its status.
TEST(FuzzInputs, NativeDeleteRefusesAHeadThatNamesNoSlot) {
  testutil::TempDir dir;
  const std::string dat = dir / "N.DAT";
  OFSTRUCT ofs;
  HFILE h = OpenFile(dat.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  ASSERT_GE(h, 0);
  TFLE* list = nullptr;
  auto* d = new TFIELDDEF;
  d->SetName("NAME");
  d->SetPicture("X");
  d->dwNumber = 1;
  d->dwType = FT_CHAR;
  d->wLength = 20;
  auto* e = new TFLE;
  e->FieldDef = d;
  AppendFieldEntry(&list, e);
  std::vector<char> path(dat.begin(), dat.end());
  path.push_back(0);
  LYC3 drv;
  unsigned long rs = 0, nr = 0;
  ASSERT_EQ(1, drv.WriteHeader(h, path.data(), &list, &rs, &nr));
  DestroyFieldList(&list);
  ASSERT_EQ(1, drv.ReadHeader(h, path.data(), &list, &rs, &nr));
  DestroyFieldList(&list);
  std::vector<char> rec(drv.RecordSize, 'r');
  unsigned long num = 0;
  ASSERT_EQ(1, drv.AddNewRecord(h, &num, rec.data()));
  std::uint8_t head[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(4u, lyc3::Write(h, 0, head, 4));
  unsigned long one = 1, count = 1;
  int del = 0;
  EXPECT_EQ(0, drv.DeleteRecord(h, &one, rec.data(), &count, &del));
  EXPECT_EQ(LYC3_BAD_DATA_HEADER, drv.GetError());
  unsigned long n = 1;
  std::vector<char> buf(drv.RecordSize);
  EXPECT_EQ(SUCCESS, drv.ReadRecord(h, &n, buf.data(), &count, &del));  // still a data record
  EXPECT_EQ(0, del);
  _lclose(h);
}

}  // namespace
