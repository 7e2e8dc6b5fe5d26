// Tests of the settings files: defaults, lookups, lists, and writes that keep the rest of the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/profile.h"
#include "testutil.h"

namespace {

// Each test gets a fresh temporary directory, named to the settings code through LEDGERLY_WINDIR,
// and then reads or writes settings through the Windows profile calls. The calls without a file
// name use WIN.INI; the Private ones name their file. Results are checked as return values, as
// buffers and, after writes, as the exact bytes of the file. The variable belongs to the whole
// process, so the fixture sets it before a test and removes it afterwards.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LEDGERLY_WINDIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("LEDGERLY_WINDIR"); }
  testutil::TempDir dir_;
};

}  // namespace

TEST_F(Profile, MissingFileSectionOrKeyGivesDefault) {
  char buf[32];
  // The return value counts the characters copied without the terminating null, so the default "/"
  // gives 1.
  EXPECT_EQ(1, GetProfileString("intl", "sDate", "/", buf, sizeof buf));
  EXPECT_STREQ("/", buf);
  EXPECT_EQ(0u, GetProfileInt("intl", "iDate", 0));
  EXPECT_EQ(7u, GetPrivateProfileInt("LEDGERLYWIRELESS", "ID", 7, "LYWIRE.INI"));
  testutil::WriteFile(dir_ / "WIN.INI", "[windows]\r\nload=\r\n");
  EXPECT_EQ(2u, GetProfileInt("intl", "iDate", 2));
}

TEST_F(Profile, ReadsCaseBlindTrimsAndParsesIntegers) {
  testutil::WriteFile(dir_ / "win.ini",
                      "; regional settings\r\n[Intl]\r\n  sDate = - \r\niDate=1\r\ns1159=\"AM\"\r\n"
                      "iNegCurr=abc\r\niTime=-1\r\n[other]\r\nsDate=x\r\n");
  char buf[32];
  GetProfileString("intl", "SDATE", "/", buf, sizeof buf);
  EXPECT_STREQ("-", buf);
  GetProfileString("INTL", "s1159", "", buf, sizeof buf);
  EXPECT_STREQ("AM", buf);
  EXPECT_EQ(1u, GetProfileInt("intl", "iDate", 0));
  EXPECT_EQ(0u, GetProfileInt("intl", "iNegCurr", 5));  // present but not a number
  EXPECT_EQ(0u, GetProfileInt("intl", "iTime", 5));     // negative values read as 0
  // A value cut to the buffer.
  EXPECT_EQ(1, GetProfileString("intl", "s1159", "", buf, 2));
  // A size of 2 leaves room for one character and the null, so "AM" becomes "A" and the count is
  // 1.
  EXPECT_STREQ("A", buf);
}

TEST_F(Profile, ListsKeysAndSections) {
  testutil::WriteFile(dir_ / "A.INI", "[one]\na=1\nb=2\n[two]\nc=3\n");
  char buf[64];
  int n = GetPrivateProfileString("one", nullptr, "", buf, sizeof buf, "A.INI");
  // A null key asks for the section's key names, each ended by a null. "a\0b\0" makes 4; the null
  // that closes the list is not counted.
  EXPECT_EQ(4, n);
  // A string comparison would stop after "a", so the bytes are compared, the closing null
  // included.
  EXPECT_EQ(0, std::memcmp(buf, "a\0b\0\0", 5));
  n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, "A.INI");
  EXPECT_EQ(0, std::memcmp(buf, "one\0two\0\0", 9));
}

TEST_F(Profile, WritesKeepEveryOtherLine) {
  const std::string original =
      "; station settings\r\n[LEDGERLYWIRELESS]\r\nID=3\r\n; keep me\r\nName=North\r\n\r\n[Other]\r\nx=1\r\n";
  testutil::WriteFile(dir_ / "LYWIRE.INI", original);
  // Section and key are given in another case than in the file. The line found keeps its own
  // spelling, ID, and only its value changes.
  ASSERT_TRUE(WritePrivateProfileString("ledgerlywireless", "id", "12", "LYWIRE.INI"));
  EXPECT_EQ(
      "; station settings\r\n[LEDGERLYWIRELESS]\r\nID=12\r\n; keep me\r\nName=North\r\n\r\n[Other]\r\nx=1\r\n",
      testutil::ReadFile(dir_ / "LYWIRE.INI"));
  EXPECT_EQ(12u, GetPrivateProfileInt("LEDGERLYWIRELESS", "ID", 0, "LYWIRE.INI"));

  // A new key goes after the section's last key; a new section at the end.
  ASSERT_TRUE(WritePrivateProfileString("Other", "y", "2", "LYWIRE.INI"));
  ASSERT_TRUE(WritePrivateProfileString("New", "z", "3", "LYWIRE.INI"));
  EXPECT_EQ(
      "; station settings\r\n[LEDGERLYWIRELESS]\r\nID=12\r\n; keep me\r\nName=North\r\n\r\n[Other]\r\nx=1\r\n"
      "y=2\r\n[New]\r\nz=3\r\n",
      testutil::ReadFile(dir_ / "LYWIRE.INI"));

  // Removing a key, then a section.
  ASSERT_TRUE(WritePrivateProfileString("LEDGERLYWIRELESS", "Name", nullptr, "LYWIRE.INI"));
  // A null key removes the heading with x=1 and y=2 below it. The blank line before [Other] counts
  // as part of the section above and stays.
  ASSERT_TRUE(WritePrivateProfileString("Other", nullptr, nullptr, "LYWIRE.INI"));
  EXPECT_EQ("; station settings\r\n[LEDGERLYWIRELESS]\r\nID=12\r\n; keep me\r\n\r\n[New]\r\nz=3\r\n",
            testutil::ReadFile(dir_ / "LYWIRE.INI"));
}

TEST_F(Profile, FirstWriteCreatesTheSettingsDirectory) {
  std::string nested = dir_ / "deeper/still";
  // Replaces the fixture's directory by one two levels down, neither of which exists yet.
  setenv("LEDGERLY_WINDIR", nested.c_str(), 1);
  ASSERT_TRUE(WritePrivateProfileString("LEDGERLYWIRELESS", "ID", "5", "LYWIRE.INI"));
  // A new file gets plain \n line ends, whereas lines added to a \r\n file above took \r\n.
  EXPECT_EQ("[LEDGERLYWIRELESS]\nID=5\n", testutil::ReadFile(nested + "/LYWIRE.INI"));
  EXPECT_EQ(5u, GetPrivateProfileInt("LEDGERLYWIRELESS", "ID", 0, "lywire.ini"));
}
