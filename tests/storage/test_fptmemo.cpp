// The xBase driver on FoxPro tables: the memo file's name and the Visual
// FoxPro binary memo pointer, case by case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fileio.h"
#include "storage/mxb.h"
#include "testutil.h"
#include "tools/foxpro.h"

namespace {

TEST(FoxProMemoFileName, ExtensionBecomesFptInTheNamesCase) {
  struct Case {
    const char* table;
    const char* memo;
  } cases[] = {
      {"FOX.DBF", "FOX.FPT"},         {"fox.dbf", "fox.fpt"},       {"dir/Fox.Dbf", "dir/Fox.fpt"},
      {"dir.x/NOEXT", "dir.x/NOEXT.FPT"}, {"a.b.DBF", "a.b.FPT"},
  };
  for (const Case& c : cases) {
    char name[64];
    std::strcpy(name, c.table);
    ASSERT_EQ(1, MXB::GetFoxProMemoFileName(name, sizeof name)) << c.table;
    EXPECT_STREQ(c.memo, name) << c.table;
  }
  char tight[8] = "AB.DBF";  // room for "AB.FPT" and its zero byte
  EXPECT_EQ(1, MXB::GetFoxProMemoFileName(tight, 7));
  char small[8] = "ABCDEFG";  // "ABCDEFG.FPT" does not fit
  EXPECT_EQ(0, MXB::GetFoxProMemoFileName(small, sizeof small));
  EXPECT_STREQ("ABCDEFG", small);
}

TEST(FoxProVersions, WhichHeaderBytesAreFoxPro) {
  struct Case {
    std::uint8_t version;
    bool foxPro, visual;
  } cases[] = {{0x30, true, true}, {0x31, true, true}, {0x32, true, true}, {0xF5, true, false},
               {0xFB, true, false}, {0x03, false, false}, {0x83, false, false}, {0x8B, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.foxPro, MXB::IsFoxProVersion(c.version)) << int(c.version);
    EXPECT_EQ(c.visual, MXB::IsVisualFoxProVersion(c.version)) << int(c.version);
  }
}

// The pointer text of a binary pointer once the driver has read a table of the version.
std::string PointerText(std::uint8_t version, const char* bytes, unsigned width, int* pConverted) {
  testutil::TempDir dir;
  const bool vfp = foxpro::Visual(version);
  foxpro::Files f = foxpro::Build(version, 64, {{"NOTES", 'M', vfp ? 4 : 10}}, {});
  testutil::WriteFile(dir / "T.DBF", f.dbf);
  OFSTRUCT ofs;
  HFILE h = OpenFile((dir / "T.DBF").c_str(), &ofs, OF_READ);
  EXPECT_NE(HFILE_ERROR, h);
  MXB mxb(nullptr, ofs);
  TFLE* list = nullptr;
  unsigned long size = 0, count = 0;
  EXPECT_EQ(1, mxb.ReadHeader(h, &list, &size, &count));
  _lclose(h);
  DestroyFieldList(&list);
  char text[11] = "untouched";
  *pConverted = mxb.BinaryMemoPointerText(bytes, width, text);
  return text;
}

TEST(FoxProMemoPointer, BinaryPointersOfVisualFoxProOnly) {
  struct Case {
    std::uint8_t version;
    const char* bytes;
    unsigned width;
    int converted;
    const char* text;
  } cases[] = {
      {0x30, "\x08\x00\x00\x00", 4, 1, "         8"},
      {0x30, "\x01\x02\x00\x00", 4, 1, "       513"},
      {0x30, "\x00\x00\x00\x00", 4, 1, "         0"},
      {0x30, "    ", 4, 1, "         0"},  // never written: no memo
      {0x30, "\xFF\xFF\xFF\xFF", 4, 1, "4294967295"},
      {0x30, "        12", 10, 0, "untouched"},  // a text pointer stays text
      {0xF5, "\x08\x00\x00\x00", 4, 0, "untouched"},
  };
  for (const Case& c : cases) {
    int converted = -1;
    EXPECT_EQ(c.text, PointerText(c.version, c.bytes, c.width, &converted)) << int(c.version) << " " << c.width;
    EXPECT_EQ(c.converted, converted);
  }
}

}  // namespace
