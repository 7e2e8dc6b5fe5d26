// Tests of the picture masks: expansion, character checks and conversion,
// display and bare forms, cursor mapping, date settings and field lengths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "picture/picture.h"
#include "testutil.h"

namespace {

// The checks inside these helpers report a failure but do not stop the test. They are meant for
// calls that should succeed within 256 bytes; cases of refusal call the functions directly.
std::string Expand(const char* pic) {
  char buf[256];
  EXPECT_EQ(1, expandpic(buf, sizeof buf, pic));
  return buf;
}

std::string Format(const char* value, const char* pic) {
  char buf[256];
  EXPECT_EQ(1, formatstr(buf, sizeof buf, value, pic));
  return buf;
}

std::string Unformat(const char* value, const char* pic) {
  char buf[256];
  EXPECT_EQ(1, unformatstr(buf, sizeof buf, value, pic));
  return buf;
}

}  // namespace

// A count of 0 acts like 1, and a count with no character after it is dropped, so "#3" is a single
// position. Counts apply to one character each: "3A2X" gives three A and two X.
TEST(PictureExpand, RepeatCounts) {
  struct Case {
    const char* src;
    const char* expanded;
  } cases[] = {
      {"12#.2#", "############.##"},
      {"(3#)3#-4#", "(###)###-####"},
      {"1#", "#"},
      {"0#", "#"},
      {"#3", "#"},
      {"3A2X", "AAAXX"},
      {"10S", "SSSSSSSSSS"},
      {"", ""},
      {"$###,###.##", "$###,###.##"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(c.expanded, Expand(c.src));
    // piclen must agree with the real expansion, because a caller can size a buffer from it,
    // adding one byte for the terminator.
    EXPECT_EQ(std::strlen(c.expanded), piclen(c.src));
    // expandstr returns an array that the caller owns and must free with delete[]; the unique_ptr
    // does so.
    std::unique_ptr<char[]> copy(expandstr(c.src));
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ(c.expanded, copy.get());
  }
  EXPECT_EQ(15u, piclen("12#.2#"));
  EXPECT_EQ(13u, piclen("(3#)3#-4#"));
}

// The 5-byte buffer gets four positions and a terminator together with the result 0, so a caller
// who ignores the result works with a shortened picture. An enormous count is held at
// kMaxPictureRepeat instead of overflowing, and the allocated copy has its own limit,
// kMaxExpandedPicture.
TEST(PictureExpand, RefusesSmallBufferAndCapsHugeCounts) {
  char buf[5];
  EXPECT_EQ(0, expandpic(buf, sizeof buf, "12#"));
  EXPECT_STREQ("####", buf);  // what fits, terminated
  EXPECT_EQ(kMaxPictureRepeat, piclen("99999999999999999999#"));
  std::unique_ptr<char[]> copy(expandstr("5000X"));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(kMaxExpandedPicture, std::strlen(copy.get()));
}

// There are three answers: nonzero for an accepted character, 0 for a refused one and -1 when the
// second argument is a literal. As -1 is also true in a condition, callers have to tell it apart.
// Picture letters work in both cases, and A and # refuse the bytes above 127 tried here.
TEST(PictureChars, ValidChar) {
  struct Case {
    char c, pic;
    bool ok;
  } cases[] = {
      {'7', '#', true}, {'x', '#', false}, {'7', 'Z', true}, {'a', 'z', false},
      {'x', 'A', true}, {'7', 'a', false}, {'\xE9', 'A', false}, {'\xB2', '#', false},
      {'!', 'X', true}, {'!', 'B', true}, {'!', 'U', true}, {'!', 'L', true},
      {'!', 'S', true}, {'!', 'P', true}, {' ', 'x', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.c) + " at " + c.pic);
    int r = isvalidchar(c.c, c.pic);
    EXPECT_GE(r, 0);
    EXPECT_EQ(c.ok, r != 0);
  }
  EXPECT_EQ(-1, isvalidchar('1', '-'));
  EXPECT_EQ(-1, isvalidchar('1', '.'));
  EXPECT_TRUE(ispicchar('p'));
  EXPECT_FALSE(ispicchar('-'));
  EXPECT_FALSE(ispicchar('\0'));
}

TEST(PictureChars, Conversion) {
  // The picture is as long as the text, since characters beyond its end would be dropped. The
  // temporary string lives until the call is over, so its pointer is valid there.
  EXPECT_EQ("Hello World", Format("hello world", Expand("11S").c_str()));
  EXPECT_EQ("A.B", Format("a.b", Expand("3S").c_str()));
  // S capitalises at the start and after a blank, point, dash or opening parenthesis, but not
  // after an apostrophe.
  EXPECT_EQ("O'neil-Smith (Jr)", Format("o'neil-smith (jr)", Expand("17S").c_str()));
  EXPECT_EQ("ABC\xC9", Format("abc\xE9", "BBUU"));
  EXPECT_EQ("abc\xE9", Format("ABC\xC9", "LLll"));
  EXPECT_EQ("aBc", Format("aBc", "XXP"));

  // The flag is global. While it is set, S leaves letters as typed; it has to be cleared again or
  // later tests would lose their capitals.
  bShiftKeyPressed = 1;
  EXPECT_EQ("hello world", Format("hello world", Expand("11S").c_str()));
  bShiftKeyPressed = 0;

  char c = 'q';
  // The third argument is the preceding character, which decides whether a word starts here: after
  // a slash q becomes Q, after a letter it stays.
  ConvertForPicture(c, 'S', '/');
  EXPECT_EQ('Q', c);
  c = 'q';
  ConvertForPicture(c, 'S', 'x');
  EXPECT_EQ('q', c);
}

TEST(PictureForms, FormatAndUnformat) {
  // Literals are put in when a further character needs a position behind them, so 123 gives 12-3
  // but 555 gets no closing parenthesis. Empty text gets no literals at all.
  EXPECT_EQ("12-3", Format("123", "##-##"));
  EXPECT_EQ("12-34", Format("1234", "##-##"));
  EXPECT_EQ("12-34", Format("123456", "##-##"));  // the picture ends
  EXPECT_EQ("(555)123-4567", Format("5551234567", "(###)###-####"));
  EXPECT_EQ("(555", Format("555", "(###)###-####"));
  EXPECT_EQ("", Format("", "(###)"));

  EXPECT_EQ("123", Unformat("12-3", "##-##"));
  EXPECT_EQ("5551234567", Unformat("(555)123-4567", "(###)###-####"));
  // A character is removed only where the picture has that literal at the same position. Text
  // beyond the picture is kept here, whereas formatstr cuts it off.
  EXPECT_EQ("12-34", Unformat("12-34", "#####"));  // no literal at that position
  EXPECT_EQ("1234xy", Unformat("12-34xy", "##-##"));  // beyond the picture kept

  // Source and target may be the same buffer: characters are only dropped, so writing does not get
  // ahead of reading.
  char inplace[16] = "12-3";
  EXPECT_EQ(1, unformatstr(inplace, sizeof inplace, inplace, "##-##"));
  EXPECT_STREQ("123", inplace);
}

// 12-3 needs 5 bytes with its terminator, so 4 are refused and the result is an empty string, not
// the part that fits. The stored date needs 8 digits plus a terminator, one byte more than its
// buffer has.
TEST(PictureForms, SmallBuffersAreRefused) {
  char small[4];
  EXPECT_EQ(0, formatstr(small, sizeof small, "123", "##-##"));
  EXPECT_STREQ("", small);
  EXPECT_EQ(1, formatstr(small, sizeof small, "12", "##-##"));
  EXPECT_STREQ("12", small);
  EXPECT_EQ(0, unformatstr(small, sizeof small, "1234", "####"));
  char date[8];
  EXPECT_EQ(0, BuildDate(date, sizeof date, 1995, 7, 4));
  EXPECT_STREQ("", date);
}

TEST(PictureForms, ValidString) {
  EXPECT_TRUE(isvalidstr("123", "##-##"));
  EXPECT_FALSE(isvalidstr("12a", "##-##"));
  EXPECT_FALSE(isvalidstr("12345", "##-##"));  // more characters than positions
  EXPECT_TRUE(isvalidstr("", "##"));
  // isvalidstr also sets the globals bNegative and bDecPoint. They describe the latest call, as
  // the reset after "15" shows, so they must be read before the next check.
  EXPECT_TRUE(isvalidstr("-1.5", "XXXX"));
  EXPECT_TRUE(bNegative);
  EXPECT_TRUE(bDecPoint);
  EXPECT_TRUE(isvalidstr("15", "XXXX"));
  EXPECT_FALSE(bNegative);
  EXPECT_FALSE(bDecPoint);

  EXPECT_TRUE(isvalidpic("##-##"));
  EXPECT_FALSE(isvalidpic("####"));
}

// adjusttopic goes from the shown text to the bare one and adjustfrompic goes back. In ##-## shown
// position 4 is bare position 3. A cursor directly before a literal stays there: bare 2 maps to 2,
// and bare 3 in (###)### maps to 4, while bare 4 jumps over the parenthesis to 6.
TEST(PictureForms, CursorMapping) {
  EXPECT_EQ(3, adjusttopic("##-##", 4));
  EXPECT_EQ(4, adjustfrompic("##-##", 3));
  EXPECT_EQ(2, adjusttopic("##-##", 2));
  EXPECT_EQ(2, adjustfrompic("##-##", 2));
  EXPECT_EQ(0, adjusttopic("(###)", 1));
  EXPECT_EQ(4, adjustfrompic("(###)###", 3));
  EXPECT_EQ(6, adjustfrompic("(###)###", 4));
}

TEST(PictureForms, RemoveTrailing) {
  // The text is shortened in place, so it has to be a writable array. With nothing but blanks the
  // search must stop at the start of the buffer.
  char spaces[] = "   ";
  EXPECT_STREQ("", removetrailing(spaces));
  char text[] = "ab c  ";
  EXPECT_STREQ("ab c", removetrailing(text));
  char lead[] = "  x";
  EXPECT_STREQ("  x", removetrailing(lead));
}

// The first length counts positions without literals, and the numeric one adds a place for a
// decimal character. A literal counts as decimal when it is the last one and occurs once: ###,###
// gives 6 + 1 = 7 with 3 decimals, while #,###,### has none. By the same rule the dash in
// (3#)3#-4# yields 11 and 4.
TEST(PictureLengths, CharacterAndNumeric) {
  struct Case {
    const char* pic;
    int chars, numeric, decimals;
  } cases[] = {
      {"12#.2#", 14, 15, 2},
      {"###,###", 6, 7, 3},
      {"#,###,###", 7, 7, 0},
      {"$###,###.##", 8, 9, 2},
      {"(3#)3#-4#", 10, 11, 4},
      {"10X", 10, 10, 0},
      {"##..##", 4, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pic);
    EXPECT_EQ(c.chars, GetCharacterFieldLengthGivenPict(c.pic));
    EXPECT_EQ(c.numeric, GetNumericFieldLengthGivenPictur(c.pic));
    EXPECT_EQ(c.decimals, GetNumericDecimalLengthGivenPict(c.pic));
  }
}

// Both calls return 0 and leave one line each, quoting the condition that failed. The null test
// comes first in its function's report, the length test in the other.
TEST(PictureLengths, NullAndEmptyPictureAreReported) {
  testutil::ScriptedSession session({});
  EXPECT_EQ(0, GetNumericFieldLengthGivenPictur(nullptr));
  EXPECT_EQ(0, GetNumericDecimalLengthGivenPict(""));
  auto lines = session.Transcript();
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("ASSERT(lpcszPicture) failed"));
  EXPECT_NE(std::string::npos, lines[0].find("PICTURES.CPP"));
  EXPECT_NE(std::string::npos, lines[1].find("ASSERT(lstrlen(lpcszPicture)) failed"));
}

// FormatDate takes its order and separator from WIN.INI, so each test gets a directory of its own
// that starts without one. Intl may be called repeatedly within a test to change the settings
// between conversions.
class PictureDates : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LEDGERLY_WINDIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("LEDGERLY_WINDIR"); }
  void Intl(const std::string& body) { testutil::WriteFile(dir_ / "WIN.INI", "[intl]\r\n" + body); }
  // The result of FormatDate is not checked here, so this helper is for valid dates; refusals are
  // tested on the function itself.
  std::string Show(const char* stored) {
    char buf[32];
    FormatDate(buf, sizeof buf, stored);
    return buf;
  }
  testutil::TempDir dir_;
};

TEST_F(PictureDates, SettingsAndDefaults) {
  // The starting value -1 is no valid order, so reading 0 afterwards proves that the default was
  // really stored.
  int iDate = -1;
  // There is room for one separator and its terminator, which is why "-." must be cut to "-". An
  // empty setting falls back to the slash, just like a missing one.
  char sDate[2];
  GetWindowsDateFormat(iDate, sDate);
  EXPECT_EQ(0, iDate);
  EXPECT_STREQ("/", sDate);
  Intl("iDate=2\r\nsDate=-.\r\n");
  GetWindowsDateFormat(iDate, sDate);
  EXPECT_EQ(2, iDate);
  EXPECT_STREQ("-", sDate);  // one character kept
  Intl("sDate=\r\n");
  GetWindowsDateFormat(iDate, sDate);
  EXPECT_STREQ("/", sDate);
}

// Order 1 puts the day first, 2 the year and 0 the month. An unknown order such as 7 is treated as
// 0. The stored form is eight digits with the year first, whatever the settings say.
TEST_F(PictureDates, ThreeOrders) {
  char stored[9];
  ASSERT_EQ(1, BuildDate(stored, sizeof stored, 1995, 7, 4));
  EXPECT_STREQ("19950704", stored);
  struct Case {
    const char* ini;
    const char* shown;
  } cases[] = {
      {"iDate=1\r\nsDate=.\r\n", "04.07.1995"},
      {"iDate=2\r\nsDate=-\r\n", "1995-07-04"},
      {"iDate=0\r\nsDate=/\r\n", "07/04/1995"},
      {"", "07/04/1995"},
      {"iDate=7\r\n", "07/04/1995"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Intl(c.ini);
    EXPECT_EQ(c.shown, Show(stored));
  }
}

TEST_F(PictureDates, NoDateAndSmallBuffer) {
  // The buffer starts with an "x" to show that a missing date clears it. Blanks and a null pointer
  // both count as no date.
  char buf[32] = "x";
  EXPECT_EQ(0, FormatDate(buf, sizeof buf, "        "));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(0, FormatDate(buf, sizeof buf, nullptr));
  // A shown date has ten characters and needs 11 bytes. With 10 the call returns 0 and an empty
  // string instead of a date without its last digit.
  char small[10];
  EXPECT_EQ(0, FormatDate(small, sizeof small, "19950704"));
  EXPECT_STREQ("", small);
  char exact[11];
  EXPECT_EQ(1, FormatDate(exact, sizeof exact, "19950704"));
  EXPECT_STREQ("07/04/1995", exact);
}
