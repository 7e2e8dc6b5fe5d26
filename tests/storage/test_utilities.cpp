// Tests of the file-name utilities, ReadLine, AutoInc, the text and
// justification routines and M_Strdup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fileio.h"
#include "storage/dllutil.h"
#include "storage/fileutil.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

// Applies one of the path utilities and returns its result as a string.
template <typename F>
std::string Apply(F f, const char* in, std::size_t cch = 256) {
  char out[256];
  // The fill makes a call that leaves the buffer untouched look different from one that returns an
  // empty name.
  std::memset(out, 'Z', sizeof out);
  f(out, cch, in);
  return out;
}

}  // namespace

// The name begins after the last backslash, slash or colon, and the extension at the last dot
// inside the name, so the dot in "my.data\FUND" belongs to the directory and the extension is
// empty. RemoveName drops the separator it cuts at but keeps a colon and a lone leading slash:
// "C:\FUND.DBF" gives "C:", "/fund.dbf" gives "/".
TEST(PathUtilities, SplitLikeMsDos) {
  struct {
    const char* in;
    const char* name;      // RemoveName
    const char* noExt;     // RemoveExt
    const char* bare;      // RemovePathAndExt
    const char* withExt;   // RemovePath
    const char* ext;       // GetExtension
  } cases[] = {
      {"C:\\DATA\\FUND.DBF", "C:\\DATA", "C:\\DATA\\FUND", "FUND", "FUND.DBF", ".DBF"},
      {"C:\\FUND.DBF", "C:", "C:\\FUND", "FUND", "FUND.DBF", ".DBF"},
      {"C:FUND.DBF", "C:", "C:FUND", "FUND", "FUND.DBF", ".DBF"},
      {"/home/ann/data/fund.dbf", "/home/ann/data", "/home/ann/data/fund", "fund", "fund.dbf", ".dbf"},
      {"/fund.dbf", "/", "/fund", "fund", "fund.dbf", ".dbf"},
      {"FUND.DBF", "", "FUND", "FUND", "FUND.DBF", ".DBF"},
      {"my.data\\FUND", "my.data", "my.data\\FUND", "FUND", "FUND", ""},
      {"a.b.c", "", "a.b", "a.b", "a.b.c", ".c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, Apply(RemoveName, c.in)) << c.in;
    EXPECT_EQ(c.noExt, Apply(static_cast<bool (*)(char*, std::size_t, const char*)>(RemoveExt), c.in)) << c.in;
    EXPECT_EQ(c.bare, Apply(RemovePathAndExt, c.in)) << c.in;
    EXPECT_EQ(c.withExt, Apply(RemovePath, c.in)) << c.in;
    EXPECT_EQ(c.ext, Apply(static_cast<bool (*)(char*, std::size_t, const char*)>(GetExtension), c.in)) << c.in;
  }
  // Cuts at the first dot of the whole path, even one in a directory, where RemoveExt leaves the
  // same path as it is.
  EXPECT_EQ("my", Apply(RemoveExtAtFirstDot, "my.data\\FUND"));
  // The one-argument form points behind the first dot, so it gives "b.c" where the three-argument
  // form gives ".c".
  EXPECT_STREQ("b.c", GetExtension("a.b.c"));
  EXPECT_EQ(nullptr, GetExtension("abc"));
  EXPECT_EQ(nullptr, GetExtension(""));
  EXPECT_EQ(nullptr, GetExtension(static_cast<const char*>(nullptr)));
}

TEST(PathUtilities, AppendExtAndMakeValidFileName) {
  char name[64] = "C:\\DATA\\FUND.DBF";
  ASSERT_TRUE(AppendExt(name, sizeof name, ".WLS"));
  EXPECT_STREQ("FUND.WLS", name);
  std::strcpy(name, "/srv/tables/LINEITEM");
  // AppendExt works in place: it drops the directory and an old extension, then adds the second
  // argument from its dot on, so the X of "X.3" is lost.
  ASSERT_TRUE(AppendExt(name, sizeof name, "X.3"));
  EXPECT_STREQ("LINEITEM.3", name);

  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\WORK\\MY-FILE 1.TXT", "C:\\WORK\\MYFILE1"},
      {"C:\\WORK\\A_VERY_LONG_NAME.DBF", "C:\\WORK\\A_VERY_L"},
      {"D:\xe9t\xe9.dbf", "D:t"},
      {"/tmp/x/fund.dbf", "/tmp/x/fund"},
      {"???", ""},
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(static_cast<int>(std::strlen(c.out)), MakeValidFileName(out, sizeof out, c.in));
    EXPECT_STREQ(c.out, out) << c.in;
  }
}

TEST(PathUtilities, ResultsThatDoNotFitAreCutAndReported) {
  char out[8];
  std::memset(out, 'Z', sizeof out);
  // Size 6 leaves room for five characters and the terminating zero, which lands in out[5].
  EXPECT_FALSE(RemoveExt(out, 6, "C:\\DATA\\FUND.DBF"));
  EXPECT_STREQ("C:\\DA", out);
  EXPECT_EQ('Z', out[6]);  // nothing past the given size
  char name[10] = "FUND.DBF";
  EXPECT_FALSE(AppendExt(name, sizeof name, ".EXTENSION"));
  EXPECT_EQ(9u, std::strlen(name));
}

TEST(PathUtilities, AppendExtChecksItsArguments) {
  ScriptedSession s({});
  char name[16] = "A.DBF";
  EXPECT_FALSE(AppendExt(name, sizeof name, nullptr));
  EXPECT_FALSE(AppendExt(nullptr, 0, ".X"));
  auto t = s.Transcript();
  ASSERT_EQ(2u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("ASSERT(sOldName != NULL) failed"));
  EXPECT_NE(std::string::npos, t[1].find("ASSERT(sNewName != NULL) failed"));
}

TEST(ReadLine, LinesEndsAndWrapping) {
  TempDir dir;
  testutil::WriteFile(dir / "t.aux", std::string("AB\r\nCD\nE\r\n\r\nLONGERLINE\r\nTAIL"));
  OFSTRUCT ofs;
  HFILE h = OpenFile((dir / "t.aux").c_str(), &ofs, OF_READ);
  ASSERT_NE(HFILE_ERROR, h);
  char buf[8];
  // Starts as true so that the check below proves ReadLine clears the flag for a line that fits.
  bool tooLong = true;
  EXPECT_EQ(1, ReadLine(h, buf, sizeof buf, &tooLong));
  EXPECT_STREQ("AB", buf);
  EXPECT_FALSE(tooLong);
  EXPECT_EQ(1, ReadLine(h, buf, sizeof buf));
  EXPECT_STREQ("C", buf);  // a line feed alone costs the last character
  EXPECT_EQ(1, ReadLine(h, buf, sizeof buf));
  EXPECT_STREQ("E", buf);
  EXPECT_EQ(1, ReadLine(h, buf, sizeof buf));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(1, ReadLine(h, buf, sizeof buf, &tooLong));  // 12 bytes into 8: wraps, reported
  EXPECT_TRUE(tooLong);
  // The call before took the whole 12-byte line, so this one meets TAIL. It returns the same 0 as
  // the end of the file, so the result alone cannot tell the two apart.
  EXPECT_EQ(0, ReadLine(h, buf, sizeof buf));  // last line without an end
  EXPECT_EQ(0, ReadLine(h, buf, sizeof buf));  // end of file
  _lclose(h);
  EXPECT_EQ(0, ReadLine(-1, buf, sizeof buf));
}

TEST(AutoInc, CounterFileOfFourBytes) {
  TempDir dir;
  std::string counter = dir / "COUNTER.DAT";
  char* v = AutoInc(counter.c_str(), 1000);
  ASSERT_NE(nullptr, v);
  EXPECT_STREQ("1000", v);
  // The file holds the last number given out, not the next: 1000 is 0x3E8, stored least
  // significant byte first. The explicit length keeps the zero bytes in the expected string.
  EXPECT_EQ(std::string("\xe8\x03\x00\x00", 4), testutil::ReadFile(counter));
  EXPECT_STREQ("1001", AutoInc(counter.c_str(), 1000));
  EXPECT_STREQ("1002", AutoInc(counter.c_str(), 5));  // the start matters only for a new file
  EXPECT_EQ(std::string("\xea\x03\x00\x00", 4), testutil::ReadFile(counter));

  testutil::WriteFile(counter, std::string("\xff\xff\xff\xff", 4));  // 32-bit wrap-around
  EXPECT_STREQ("0", AutoInc(counter.c_str(), 1));
}

TEST(AutoInc, UnopenableFileShowsTheSystemError) {
  ScriptedSession s({"msgbox ok"});
  TempDir dir;
  EXPECT_EQ(nullptr, AutoInc((dir / "no/such/dir/C.DAT").c_str(), 1));
  auto t = s.Transcript();
  ASSERT_EQ(1u, t.size());
  EXPECT_NE(std::string::npos, t[0].find(R"("caption":"","text":"Path not found","icon":"stop")"));
}

TEST(TextUtilities, PadRemoveTrailingAndLeadingSpaces) {
  char f[8] = "ABC";
  // Pad returns the buffer it changed, which needs room for the width plus a zero; text longer
  // than the width is cut, as "ABCDEFG" is at 4.
  EXPECT_EQ(f, Pad(f, 5));
  EXPECT_EQ(0, std::memcmp(f, "ABC  \0", 6));
  char g[8] = "ABCDEFG";
  Pad(g, 4);
  EXPECT_STREQ("ABCD", g);

  // The length is passed, so the input needs no terminating zero. Zeros at the end count as blanks
  // just as spaces do, and an all-blank field keeps one space instead of becoming empty.
  struct {
    std::string in;
    const char* out;
  } trailing[] = {{"     ", " "}, {"AB   ", "AB"}, {std::string("AB\0 \0", 5), "AB"}, {" A   ", " A"}, {"ABCDE", "ABCDE"}};
  for (const auto& c : trailing) {
    char out[8];
    RemoveTrailing(out, c.in.data(), static_cast<unsigned>(c.in.size()));
    EXPECT_STREQ(c.out, out) << '[' << c.in << ']';
  }

  char lead[8] = "   AB  ";
  // Only the first six bytes take part: "   AB " becomes "AB " and the places behind it are zero,
  // the seventh byte included.
  RemoveLeadingSpaces(lead, 6);
  EXPECT_EQ(0, std::memcmp(lead, "AB \0\0\0\0", 7));
  char dest[8];
  std::memset(dest, 'Z', sizeof dest);
  // In this form the leading spaces do not count towards the width: two are skipped, then five
  // characters are copied.
  RemoveLeadingSpaces(dest, "  12345678", 5);
  EXPECT_EQ(0, std::memcmp(dest, "12345\0", 6));
  RemoveLeadingSpaces(dest, " 12", 5);
  EXPECT_EQ(0, std::memcmp(dest, "12\0\0\0\0", 6));
}

TEST(TextUtilities, Justification) {
  char f[8] = "12";
  JustifyRight(f, 5);
  EXPECT_STREQ("   12", f);
  char z[8] = "7";
  JustifyRightWith(z, 4, '0');
  EXPECT_STREQ("0007", z);
  char cut[8] = "123456";
  // Text that is too long keeps its start, not its end.
  JustifyRight(cut, 4);
  EXPECT_STREQ("1234", cut);
  char rec[6];
  std::memset(rec, 'Z', sizeof rec);
  JustifyRightNoNULL(rec, "42", 5);
  EXPECT_EQ(0, std::memcmp(rec, "   42Z", 6));  // no terminating zero
}

TEST(TextUtilities, SecurityValuesAndGreaterThanZero) {
  // The first value goes to the upper 16 bits: 3 * 65536 + 9 = 196617.
  long v = MakeSecurityValue(3, 9);
  EXPECT_EQ(0x00030009L, v);
  int e = 0, d = 0;
  GetSecurityValues(v, e, d);
  EXPECT_EQ(3, e);
  EXPECT_EQ(9, d);
  EXPECT_EQ(1, GreaterThanZero("  0.01"));
  EXPECT_EQ(0, GreaterThanZero("0"));
  EXPECT_EQ(0, GreaterThanZero("-5"));
  EXPECT_EQ(0, GreaterThanZero(""));
}

TEST(TextUtilities, StrdupChecks) {
  ScriptedSession s({});
  char* a = M_Strdup("NAME");
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("NAME", a);
  std::free(a);
  EXPECT_EQ(nullptr, M_Strdup(nullptr));
  char* e = M_Strdup("");  // a failed check, but still copied
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("", e);
  std::free(e);
  EXPECT_EQ(0, GreaterThanZero(nullptr));
  auto t = s.Transcript();
  ASSERT_EQ(3u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("ASSERT(lpcszString != NULL) failed"));
  EXPECT_NE(std::string::npos, t[1].find("ASSERT(wLen > 0) failed"));
  EXPECT_NE(std::string::npos, t[2].find("ASSERT(lpcszData) failed"));
}

TEST(FileUtilities, CopyExistsAndUniqueNames) {
  TempDir dir;
  std::string big(5000, 0);
  // 7 has no factor in common with 256, so the bytes run through all 256 values, zeros and line
  // ends included.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  testutil::WriteFile(dir / "src.bin", big);
  EXPECT_EQ(1, FileExists((dir / "SRC.BIN").c_str()));
  EXPECT_EQ(0, FileExists((dir / "none.bin").c_str()));
  // The old destination is longer than the source, so 4000 leftover bytes would show up if it were
  // not cut.
  testutil::WriteFile(dir / "dst.bin", std::string(9000, 'x'));
  EXPECT_EQ(1, FileCopy((dir / "dst.bin").c_str(), (dir / "src.bin").c_str()));
  EXPECT_EQ(big, testutil::ReadFile(dir / "dst.bin"));

  char unique[256];
  ASSERT_EQ(1, MakeUniqueFileName(unique, sizeof unique, dir.path().c_str()));
  // The call creates the file as well as choosing its name.
  EXPECT_TRUE(testutil::Exists(unique));
  std::string base = std::string(unique).substr(dir.path().size() + 1);
  EXPECT_EQ(8u, base.size());
  EXPECT_EQ(0u, base.find("CP"));
  EXPECT_NE("CPXXXXXX", base);
  char tiny[5];
  EXPECT_EQ(0, MakeUniqueFileName(tiny, sizeof tiny, nullptr));
}

TEST(FileUtilities, CopyFromMissingSourceFails) {
  ScriptedSession s({});
  TempDir dir;
  EXPECT_EQ(0, FileCopy((dir / "d").c_str(), (dir / "missing").c_str()));
  // A source that cannot be opened must not leave an empty destination behind.
  EXPECT_FALSE(testutil::Exists(dir / "d"));
  testutil::WriteFile(dir / "s", "x");
  EXPECT_EQ(0, FileCopy((dir / "no/d").c_str(), (dir / "s").c_str()));
  EXPECT_EQ(2u, s.Transcript().size());  // one ASSERT_ALWAYS box each
}
