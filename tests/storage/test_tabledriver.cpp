// Tests of the table driver interface: the xBase and the native driver used
// through one TableDriver reference, as the data engine uses them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/tablelock.h"
#include "platform/fileat.h"
#include "platform/fileio.h"
#include "storage/lyc3.h"
#include "storage/mxb.h"
#include "storage/tabledriver.h"
#include "testutil.h"

namespace {

class Drivers : public ::testing::TestWithParam<bool> {
 protected:
  bool Native() const { return GetParam(); }
  std::unique_ptr<TableDriver> Make() {
    if (Native()) return std::make_unique<LYC3>();
    return std::make_unique<MXB>(nullptr, ofs);
  }
  std::string Path() const { return dir / (Native() ? "PARTS.DAT" : "PARTS.DBF"); }

  // A table with NAME C 12 and QTY N 6 written through the interface, its
  // header read back (field offsets, sizes); the data file stays open in h.
  void Create(TableDriver& d) {
    TFLE* list = nullptr;
    const char* names[] = {"NAME", "QTY"};
    const std::uint32_t types[] = {FT_CHAR, FT_NUMERIC};
    const std::uint16_t widths[] = {12, 6};
    for (int k = 0; k < 2; ++k) {
      auto* e = new TFLE;
      e->FieldDef = new TFIELDDEF;
      e->FieldDef->SetName(names[k]);
      e->FieldDef->SetPicture("X");
      e->FieldDef->dwType = types[k];
      e->FieldDef->wLength = widths[k];
      e->FieldDef->dwNumber = static_cast<std::uint32_t>(k + 1);
      AppendFieldEntry(&list, e);
    }
    const std::string path = Path();
    name = std::vector<char>(path.begin(), path.end());
    name.push_back(0);
    h = OpenFile(name.data(), &ofs, OF_CREATE | OF_READWRITE);
    ASSERT_NE(HFILE_ERROR, h);
    unsigned long size = 0, count = 0;
    ASSERT_EQ(1, d.WriteTableHeader(h, name.data(), &list, &size, &count)) << d.GetError();
    DestroyFieldList(&list);
    ASSERT_EQ(1, d.ReadTableHeader(h, name.data(), &fields, &recordSize, &count)) << d.GetError();
    ASSERT_EQ(0u, count);
    ASSERT_NE(nullptr, fields);
  }
  void TearDown() override {
    DestroyFieldList(&fields);
    if (h != HFILE_ERROR) _lclose(h);
  }
  std::string Text(TableDriver& d, const std::vector<char>& rec, const TFLE* f) {
    std::vector<char> out(f->FieldDef->wLength + 1u, 0);
    d.FieldRead(out.data(), rec.data() + f->lpOffset, f->FieldDef);
    return out.data();
  }

  testutil::TempDir dir;
  OFSTRUCT ofs{};
  std::vector<char> name;
  HFILE h = HFILE_ERROR;
  TFLE* fields = nullptr;
  unsigned long recordSize = 0;
};

TEST_P(Drivers, RecordsStoredReadAndRemovedThroughTheInterface) {
  auto made = Make();
  TableDriver& d = *made;
  ASSERT_NO_FATAL_FAILURE(Create(d));
  TFILECAPS caps{};
  ASSERT_TRUE(d.GetFileCaps(&caps));
  // The header lock covers what other programs of the protocol lock as H.
  EXPECT_EQ(Native() ? tablelock::kNativeHeaderLength : tablelock::kXBaseHeaderLength, d.Traits().dwHeaderBytes);

  // Two records, stored field by field.
  const char* values[2][2] = {{"bolt", "12"}, {"washer", "7"}};
  std::vector<char> rec(recordSize + 1, 0);
  for (auto& v : values) {
    std::memset(rec.data(), Native() ? 0 : ' ', recordSize);
    d.StoreField(rec.data() + fields->lpOffset, v[0], fields->FieldDef, caps.byFieldExtraBytes);
    d.StoreField(rec.data() + fields->next->lpOffset, v[1], fields->next->FieldDef, caps.byFieldExtraBytes);
    unsigned long n = 0, count = 0;
    int deleted = 0;
    ASSERT_TRUE(d.WriteRecord(h, &n, rec.data(), &count, &deleted)) << d.GetError();
  }
  unsigned long count = 0;
  ASSERT_TRUE(d.GetNumberofRecords(h, &count));
  ASSERT_EQ(2u, count);

  // Each reads back as stored, and its lock region holds exactly its bytes.
  for (unsigned long k = 1; k <= 2; ++k) {
    unsigned long n = k;
    int deleted = -1;
    ASSERT_EQ(TableDriver::kRecordRead, d.ReadSlot(h, &n, rec.data(), &count, &deleted));
    EXPECT_EQ(0, deleted);
    EXPECT_EQ(values[k - 1][0], Text(d, rec, fields));
    EXPECT_EQ(values[k - 1][1], Text(d, rec, fields->next));
    std::int64_t off = 0, len = 0;
    d.RecordRegion(k, &off, &len);
    ASSERT_EQ(static_cast<std::int64_t>(recordSize), len);
    std::vector<char> disk(recordSize);
    ASSERT_EQ(recordSize, _lreadat(h, static_cast<long>(off), disk.data(), static_cast<UINT>(recordSize)));
    EXPECT_EQ(0, std::memcmp(disk.data(), rec.data(), recordSize)) << "record " << k;
  }

  // A read in blocks, where the driver has one, gives the same records.
  if (d.Traits().bReadsInBlocks) {
    std::vector<char> block(2 * recordSize);
    unsigned long got = 2;
    ASSERT_TRUE(d.ReadRecords(h, 1, &got, block.data(), &count));
    ASSERT_EQ(2u, got);
    EXPECT_EQ(0, std::memcmp(block.data() + recordSize, rec.data(), recordSize));
  }

  // Removing record 1 leaves it deleted (xBase) or off the table (native);
  // only a driver that undeletes brings it back.
  unsigned long one = 1;
  int deleted = 0;
  std::vector<char> image(recordSize + 1, 0);
  ASSERT_TRUE(d.RemoveRecord(h, &one, image.data(), &count, &deleted)) << d.GetError();
  one = 1;
  deleted = 0;
  const TableDriver::SlotRead after = d.ReadSlot(h, &one, rec.data(), &count, &deleted);
  EXPECT_EQ(TableDriver::kRecordRead, after);
  EXPECT_EQ(1, deleted);
  one = 1;
  const int undeleted = d.UndeleteRecord(h, &one, &count, &deleted);
  EXPECT_EQ(d.Traits().bUndeletes ? 1 : 0, undeleted);
  if (d.Traits().bUndeletes) {
    one = 1;
    ASSERT_EQ(TableDriver::kRecordRead, d.ReadSlot(h, &one, rec.data(), &count, &deleted));
    EXPECT_EQ(0, deleted);
    EXPECT_EQ("bolt", Text(d, rec, fields));
  }
}

TEST_P(Drivers, MemosWrittenAndReadThroughTheInterface) {
  auto made = Make();
  TableDriver& d = *made;
  ASSERT_NO_FATAL_FAILURE(Create(d));

  // The memo file is the table file unless the driver keeps one of its own.
  HFILE hMemo = h;
  std::vector<char> memoName(name);
  if (d.Traits().bSeparateMemoFile) {
    memoName.resize(name.size() + 8);
    ASSERT_TRUE(d.MakeMemoFileName(memoName.data(), memoName.size()));
    EXPECT_STRNE(name.data(), memoName.data());
    OFSTRUCT mofs{};
    hMemo = OpenFile(memoName.data(), &mofs, OF_CREATE | OF_READWRITE);
    ASSERT_NE(HFILE_ERROR, hMemo);
    ASSERT_TRUE(d.MemoFileWriteHeader(hMemo, memoName.data()));
    ASSERT_TRUE(d.MemoFileReadHeader(hMemo, memoName.data()));
  } else {
    ASSERT_TRUE(d.MakeMemoFileName(memoName.data(), memoName.size()));
    EXPECT_STREQ(name.data(), memoName.data());
  }

  const std::string text(1500, 'm');
  TMEMO m;
  std::memcpy(m.MemoBuffer, text.c_str(), text.size() + 1);
  char pointer[16] = {0};
  ASSERT_TRUE(d.WriteMemoText(hMemo, &m, pointer)) << d.GetError();

  TMEMO back;
  ASSERT_TRUE(d.ReadMemoText(hMemo, &back, pointer)) << d.GetError();
  EXPECT_EQ(text, std::string(back.MemoBuffer));

  // A native memo lives in slots of the table: a slot read says it is no record.
  if (!d.Traits().bSeparateMemoFile) {
    unsigned long count = 0;
    ASSERT_TRUE(d.GetNumberofRecords(h, &count));
    ASSERT_GT(count, 0u);
    unsigned long n = count;
    std::vector<char> rec(recordSize + 1, 0);
    int deleted = 0;
    EXPECT_EQ(TableDriver::kNotARecord, d.ReadSlot(h, &n, rec.data(), &count, &deleted));
    EXPECT_TRUE(d.Traits().bFreesMemos);
    EXPECT_TRUE(d.RemoveMemo(hMemo, pointer)) << d.GetError();
  }
  if (hMemo != h) _lclose(hMemo);
}

INSTANTIATE_TEST_SUITE_P(Both, Drivers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Native" : "XBase"; });

}  // namespace
