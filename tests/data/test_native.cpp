// Tests of the data engine's table object over native tables: records,
// indexes named from the header file, memos kept in the table file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/stdfile.h"
#include "platform/fileio.h"
#include "storage/lyc3.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

struct FieldShape {
  const char* name;
  std::uint32_t type;
  std::uint16_t width;
  const char* picture;
  bool indexed;
};

// Writes an empty native table (data file and .M3C header file) with these fields.
void CreateNative(const std::string& path, const std::vector<FieldShape>& shapes) {
  TFLE* list = nullptr;
  for (const FieldShape& s : shapes) {
    auto* e = new TFLE;
    e->FieldDef = new TFIELDDEF;
    e->FieldDef->SetName(s.name);
    e->FieldDef->SetPicture(s.picture);
    e->FieldDef->dwType = s.type;
    e->FieldDef->wLength = s.width;
    e->FieldDef->bIndexed = s.indexed ? 1 : 0;
    AppendFieldEntry(&list, e);
  }
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  ASSERT_NE(HFILE_ERROR, h);
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  unsigned long size = 0, records = 0;
  LYC3 driver;
  ASSERT_EQ(1, driver.WriteHeader(h, name.data(), &list, &size, &records)) << driver.GetError();
  _lclose(h);
  DestroyFieldList(&list);
}

std::string Value(TSTDFILE& t, const char* field) {
  std::vector<char> buf(MAX_MEMO + 1, 0);
  t.GetFieldData(field, buf.data());
  return buf.data();
}

}  // namespace

TEST(NativeTable, RecordsIndexesAndMemos) {
  ScriptedSession s({});
  TempDir dir;
  std::string path = dir / "CLIENTS.DAT";
  CreateNative(path, {{"CLIENT_NAME", FT_CHAR, 20, "20X", true},
                      {"BALANCE", FT_NUMERIC, 8, "#####.##", false},
                      {"NOTES", FT_MEMO, 4, "4X", false}});
  std::vector<std::string> names = {"Miller", "Adams", "Young", "Baker"};
  {
    TSTDFILE t("LYC3.DLL", path.c_str(), 1, -1);
    ASSERT_EQ(3u, t.GetNumberofFields());
    ASSERT_EQ(1u, t.GetNumberofIndexes());
    EXPECT_FALSE(t.UsesXBase());
    EXPECT_STREQ(path.c_str(), t.GetMemoFileName());  // memos live in the table file
    for (const std::string& n : names) {
      t.ClearRecord();
      t.SetFieldData("CLIENT_NAME", n.c_str());
      t.SetFieldData("BALANCE", "12.50");
      t.SetFieldData("NOTES", ("Notes about " + n + std::string(300, '.')).c_str());
      ASSERT_TRUE(t.AddRecord()) << n;
    }
  }
  TSTDFILE t("LYC3.DLL", path.c_str(), 1, -1);
  EXPECT_GT(t.GetNumberofRecords(), 4u);  // memo chains take slots of their own
  std::vector<std::string> ordered;
  ASSERT_TRUE(t.FirstRecord());
  do {
    ordered.push_back(Value(t, "CLIENT_NAME"));
    EXPECT_EQ("Notes about " + ordered.back() + std::string(300, '.'), Value(t, "NOTES"));
  } while (t.NextRecord());
  EXPECT_EQ((std::vector<std::string>{"Adams", "Baker", "Miller", "Young"}), ordered);

  // Deleting frees the slot; a native table cannot undelete it.
  ASSERT_TRUE(t.FirstRecord());
  ASSERT_TRUE(t.DeleteRecord());
  EXPECT_EQ("Baker", Value(t, "CLIENT_NAME"));
  ASSERT_TRUE(t.SetIndexMode(NATURAL));
  int live = 0;
  if (t.FirstRecord()) do ++live; while (t.NextRecord());
  EXPECT_EQ(3, live);
  EXPECT_TRUE(s.Transcript().empty());

  char header[DF_PATH_SIZE];
  std::snprintf(header, sizeof header, "%s", path.c_str());
  t.GetHeaderFileName(header, sizeof header);
  EXPECT_STREQ("CLIENTS.M3C", header);
}

// A memo chain must start at slot 9999 or below (its pointer holds four
// digits): past that the write is refused, and the caller and the user learn why.
TEST(NativeTable, MemoPastSlot9999IsRefusedWithItsReason) {
  TempDir dir;
  std::string path = dir / "FULL.DAT";
  CreateNative(path, {{"NAME", FT_CHAR, 10, "10X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  // 9,990 empty records in place, as a long-used table holds them.
  std::string data = testutil::ReadFile(path);
  const std::size_t slot = data.size();
  ASSERT_EQ(slot, 4u + 11 + 5);
  data.resize(slot * 9991, '\0');
  const std::uint32_t count = 9991;
  for (int i = 0; i < 4; ++i) data[12 + static_cast<std::size_t>(i)] = static_cast<char>(count >> (8 * i));
  testutil::WriteFile(path, data);

  ScriptedSession s({"msgbox ok"});
  TSTDFILE t("LYC3.DLL", path.c_str(), 0, -1);
  ASSERT_EQ(9990u, t.GetNumberofRecords());
  t.ClearRecord();
  t.SetFieldData("NAME", "late");
  t.SetFieldData("NOTES", std::string(200, 'n').c_str());  // 17 chunks: the first would land in slot 10007
  EXPECT_FALSE(t.AddRecord());
  EXPECT_EQ(static_cast<unsigned>(LYC3_MEMO_SLOT_TOO_HIGH), t.GetErrorState());
  auto lines = s.Transcript();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("WriteMemo - The memo would start beyond slot 9999.")) << lines[0];
  EXPECT_EQ(9990u, t.GetNumberofRecords()) << "no record was added";
}
