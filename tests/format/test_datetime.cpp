// Tests of the date and time formatters under the regional settings: the
// three date orders, typed dates and two-digit years, leap days, 12- and
// 24-hour times, designators, error numbers and cursor mapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "format/datetime.h"
#include "testutil.h"

namespace {

// Pins the year that completes two-digit years.
struct Date : DateField {
  // The base constructor runs first and takes the year from the clock; this assignment then
  // replaces it, so results don't depend on the day the tests run.
  explicit Date(int year) { iCurrentYear = year; }
};

// Settings come from a WIN.INI in a directory of the test's own. A test that never calls Intl runs
// on the defaults, which are month first with slashes and a 12-hour clock. Call Intl before making
// the formatter it is meant for.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LEDGERLY_WINDIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("LEDGERLY_WINDIR"); }
  void Intl(const std::string& body) { testutil::WriteFile(dir_ / "WIN.INI", "[intl]\r\n" + body); }

  // The formatters work in the caller's buffer and return null on refusal. A refusal comes back as
  // "<null>" plus the buffer, so a test can also check that the input was left untouched. The
  // input must fit in 64 bytes, and a smaller cch stands for a short buffer.
  template <class F>
  static std::string Call(F&& op, const char* in, std::size_t cch = 64) {
    char buf[64] = {};
    std::strcpy(buf, in);
    char* r = op(buf, cch);
    return r != nullptr ? std::string(r) : "<null>" + std::string(buf);
  }
  // Show goes from the stored form to the displayed one and Store goes the other way, so the two
  // together check a round trip.
  static std::string Show(Field& f, const char* in) {
    return Call([&](char* b, std::size_t n) { return f.FormatFromFile(b, n); }, in);
  }
  static std::string Store(Field& f, const char* in) {
    return Call([&](char* b, std::size_t n) { return f.FormatToFile(b, n); }, in);
  }

  testutil::TempDir dir_;
};

}  // namespace

TEST_F(DateTimeTest, LeapYearsAndMonthLengths) {
  EXPECT_FALSE(LeapYear(1900));
  EXPECT_TRUE(LeapYear(2000));
  EXPECT_TRUE(LeapYear(2024));
  EXPECT_FALSE(LeapYear(2023));
  // The table gives February 29 days whatever the year, so the leap year has to be tested
  // separately. Entry 0 lets the month number be used directly as the index.
  EXPECT_EQ(29, MAX_DAYS_PER_MONTH[2]);
  EXPECT_EQ(31, MAX_DAYS_PER_MONTH[12]);
  EXPECT_EQ(0, MAX_DAYS_PER_MONTH[0]);
}

TEST_F(DateTimeTest, ThreeDateOrders) {
  struct Case {
    const char* ini;
    const char* picture;
    const char* shown;
    const char* typed;
  } cases[] = {
      {"", "##/##/####", "07/04/1995", "7/4/1995"},
      {"iDate=0\r\nsDate=/\r\n", "##/##/####", "07/04/1995", "07/04/1995"},
      {"iDate=1\r\nsDate=.\r\n", "##.##.####", "04.07.1995", "4.7.1995"},
      {"iDate=2\r\nsDate=-\r\n", "####-##-##", "1995-07-04", "1995-7-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Intl(c.ini);
    Date f(2025);
    f.ExpandAndSetPicture("8#");  // the table's picture is not used
    EXPECT_STREQ(c.picture, f.GetPicture());
    EXPECT_EQ(c.shown, Show(f, "19950704"));
    // Both the short typed form and the fully padded one must lead to the same eight stored
    // digits, in year, month, day order.
    EXPECT_EQ("19950704", Store(f, c.typed));
    EXPECT_EQ("19950704", Store(f, c.shown));
    EXPECT_EQ(1, f.IsValid(c.shown));
    EXPECT_EQ(0u, f.GetErrorID());
  }
}

TEST_F(DateTimeTest, EmptyAndZeroDatesShowEmpty) {
  Date f(2025);
  f.ExpandAndSetPicture("");
  for (const char* stored : {"", "00000000", "        ", "0"}) {
    SCOPED_TRACE(stored);
    EXPECT_EQ("", Show(f, stored));
  }
  EXPECT_EQ("06/24/2025", Show(f, "20250624"));
  // The displayed date has ten characters and needs an eleventh byte for the terminator, so a size
  // of ten is refused and the stored text stays as it was.
  EXPECT_EQ("<null>20250624", Call([&](char* b, std::size_t n) { return f.FormatFromFile(b, n); }, "20250624", 10));
}

TEST_F(DateTimeTest, TwoDigitYearsFallInAWindowAroundToday) {
  // 79 years back to 20 ahead of the current year.
  struct Case {
    // For 2025 the window runs from 1946 to 2045, so 45 becomes 2045 and 46 becomes 1946. For 2090
    // it runs from 2011 to 2110, so 05 becomes 2105 and 11 becomes 2011. A year typed with four
    // digits is taken as it is.
    int current;
    const char* typed;
    const char* stored;
  } cases[] = {
      {2025, "7/4/95", "19950704"}, {2025, "2/29/00", "20000229"}, {2025, "1/1/45", "20450101"},
      {2025, "1/1/46", "19460101"}, {2025, "12/31/25", "20251231"}, {1995, "7/4/95", "19950704"},
      {1995, "7/4/15", "20150704"}, {1995, "7/4/16", "19160704"}, {2090, "7/4/05", "21050704"},
      {2090, "7/4/11", "20110704"}, {2025, "7/4/1895", "18950704"},
  };
  for (const auto& c : cases) {
    Date f(c.current);
    f.ExpandAndSetPicture("");
    EXPECT_EQ(c.stored, Store(f, c.typed)) << c.current << " " << c.typed;
  }

  // The formatter made without pinning works around this year.
  DateField now;
  now.ExpandAndSetPicture("");
  std::time_t t = std::time(nullptr);
  int year = std::localtime(&t)->tm_year + 1900;
  EXPECT_EQ(year, now.GetCurrentYear());
  int expected = year / 100 * 100 + year % 100;  // the current year itself
  char typed[16];
  std::snprintf(typed, sizeof typed, "7/4/%02d", year % 100);
  EXPECT_EQ(std::to_string(expected) + "0704", Store(now, typed));
}

TEST_F(DateTimeTest, DateValidationErrorNumbers) {
  Date f(2025);
  f.ExpandAndSetPicture("");
  struct Case {
    // 2/30 gets the same number as any other day past the month's end, while 2/29 in a common year
    // has its own. 2/29/00 passes because 00 is completed to 2000, a leap year. The date without a
    // year is refused here, although FormatBeforeAndAfter can complete it.
    const char* typed;
    unsigned error;
  } cases[] = {
      {"2/29/1900", 57867}, {"2/29/2000", 0},     {"2/29/00", 0},      {"2/29/2023", 57867},
      {"13/1/2000", 57859}, {"0/1/2000", 57859},  {"2/30/2000", 57860}, {"4/31/2000", 57860},
      {"1/0/2000", 57860},  {"7/4", 57858},       {"1/1/-5", 57861},    {"12/31/1999", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(c.error == 0 ? 1 : 0, f.IsValid(c.typed));
    EXPECT_EQ(c.error, f.GetErrorID());
  }
  EXPECT_EQ(0, f.IsValid("12/31/19999"));  // longer than the picture
}

TEST_F(DateTimeTest, CompletingPartlyTypedDates) {
  Date f(2025);
  f.ExpandAndSetPicture("");
  auto complete = [&](const char* typed) {
    return Call([&](char* b, std::size_t n) { return f.FormatBeforeAndAfter(b, n); }, typed);
  };
  // A missing year is filled in with the current one, here the pinned 2025; a two-digit year goes
  // through the same window as in Store.
  EXPECT_EQ("07/04/2025", complete("7/4"));
  EXPECT_EQ("07/04/1995", complete("7/4/95"));
  EXPECT_EQ("07/04/2045", complete("7/4/45"));
  // A single number is too little to complete. The buffer keeps what was typed, and the reason is
  // left in GetErrorID.
  EXPECT_EQ("<null>7", complete("7"));
  EXPECT_EQ(57858u, f.GetErrorID());
  EXPECT_EQ("<null>2/30", complete("2/30"));
  EXPECT_EQ(57860u, f.GetErrorID());
  EXPECT_EQ("<null>2/29/1900", complete("2/29/1900"));
  EXPECT_EQ(57867u, f.GetErrorID());

  Intl("iDate=2\r\nsDate=-\r\n");
  Date ymd(2025);
  ymd.ExpandAndSetPicture("");
  // With the year first in the order, two typed numbers are still month and day, and the missing
  // year is put in front of them.
  EXPECT_EQ("2025-07-04", Call([&](char* b, std::size_t n) { return ymd.FormatBeforeAndAfter(b, n); }, "7-4"));
}

TEST_F(DateTimeTest, DamagedStoredDateIsReportedThenShown) {
  Date f(2025);
  f.ExpandAndSetPicture("");
  testutil::ScriptedSession session({});
  // Month 13 is displayed as stored instead of being blanked or corrected, and the transcript
  // holds exactly one line about it.
  EXPECT_EQ("13/04/1995", Show(f, "19951304"));
  auto lines = session.Transcript();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("ASSERT_ALWAYS"));
}

TEST_F(DateTimeTest, DateEditForms) {
  Date f(2025);
  f.ExpandAndSetPicture("");
  // UnformatForEdit takes the separators out, but Unformat leaves a date as it is, and Format
  // merely drops the trailing blanks without completing anything.
  EXPECT_EQ("07041995", Call([&](char* b, std::size_t n) { return f.UnformatForEdit(b, n); }, "07/04/1995"));
  EXPECT_EQ("07/04/1995", Call([&](char* b, std::size_t n) { return f.Unformat(b, n); }, "07/04/1995"));
  EXPECT_EQ("07/04", Call([&](char* b, std::size_t n) { return f.Format(b, n, 1); }, "07/04  "));
  EXPECT_EQ(1, f.HasValidChars("07/04/1995"));
  EXPECT_EQ(0, f.HasValidChars("07/04/19950"));
  int pos = 5;
  // Date positions are not shifted even though this text has no separators; TimeField, in
  // contrast, moves the cursor across its separator.
  EXPECT_EQ(5, f.AdjustCursorToFormat("07041995", pos));
}

TEST_F(DateTimeTest, TwelveAndTwentyFourHourDisplay) {
  struct Case {
    const char* stored;
    const char* h12;
    const char* h24;
  } cases[] = {
      {"143000", "02:30 PM", "14:30"}, {"000500", "12:05 AM", "00:05"}, {"120000", "12:00 PM", "12:00"},
      {"093015", "09:30 AM", "09:30"}, {"235959", "11:59 PM", "23:59"}, {"", "", ""},
      {"1430", "02:30 PM", "14:30"},
  };
  Intl("iTime=0\r\n");
  TimeField h12;
  h12.ExpandAndSetPicture("6#");
  EXPECT_STREQ("##:## AAAAA", h12.GetPicture());
  EXPECT_EQ(0, h12.Is24Hour());
  EXPECT_EQ(0, h12.HasSeconds());
  EXPECT_EQ(':', h12.GetSeparator());
  Intl("iTime=1\r\nsTime=.\r\n");
  TimeField h24;
  h24.ExpandAndSetPicture("");
  EXPECT_STREQ("##.##", h24.GetPicture());
  EXPECT_EQ(1, h24.Is24Hour());
  // Both formatters are used after the second Intl call, so h12 must have kept the settings it was
  // set up with. Hour 0 shows as 12 AM, seconds are dropped, and a stored time of four digits is
  // accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(c.h12, Show(h12, c.stored));
    // The table is written with colons, but the second settings use a dot, so the expected text is
    // converted first.
    std::string dotted = c.h24;
    for (char& ch : dotted)
      if (ch == ':') ch = '.';
    EXPECT_EQ(dotted, Show(h24, c.stored));
  }
}

TEST_F(DateTimeTest, TypedTimes) {
  TimeField h12;
  h12.ExpandAndSetPicture("");
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"12:15 AM", "001500"}, {"12:15 PM", "121500"}, {"1:05 PM", "130500"}, {"01:05 pm", "130500"},
      {"9:30 AM", "093000"},  {"9:30", "093000"},     {"11:59 PM", "235900"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // At 12 AM the hour becomes 00, at 12 PM it stays 12, and other PM hours gain 12, so 1:05 PM
    // is stored as 130500. Seconds are stored as 00. A time without a designator is stored as
    // typed here, although IsValid refuses one.
    EXPECT_EQ(c.stored, Store(h12, c.typed));
  }
  Intl("iTime=1\r\n");
  TimeField h24;
  h24.ExpandAndSetPicture("");
  EXPECT_EQ("143000", Store(h24, "14:30"));
  EXPECT_EQ("000500", Store(h24, "0:05"));
  EXPECT_EQ("", Store(h24, ""));
}

TEST_F(DateTimeTest, TimeValidationErrorNumbers) {
  TimeField h12;
  h12.ExpandAndSetPicture("");
  struct Case {
    // On the 12-hour clock both 0 and 13 are refused as hours. A missing or half-typed designator
    // has a different number from a wrong one such as QQ, which shares its number with letters in
    // place of digits.
    const char* typed;
    unsigned error;
  } cases[] = {
      {"02:30 PM", 0},     {"12:00 am", 0},     {"2:30", 57866},     {"2:30 P", 57866},
      {"13:30 PM", 57863}, {"0:30 AM", 57863},  {"2:75 PM", 57864},  {"2:30 QQ", 57862},
      {"ab:cd PM", 57862}, {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(c.error == 0 ? 1 : 0, h12.IsValid(c.typed));
    EXPECT_EQ(c.error, h12.GetErrorID());
  }
  // This check takes the form without the colon and allows for typing in progress, so it accepts a
  // designator that IsValid would still refuse as incomplete.
  EXPECT_EQ(1, h12.HasValidChars("0230 P"));  // a partly typed designator passes
  EXPECT_EQ(0, h12.HasValidChars("0230 Q"));

  Intl("iTime=1\r\n");
  TimeField h24;
  h24.ExpandAndSetPicture("");
  struct Case24 {
    const char* typed;
    unsigned error;
  } cases24[] = {{"14:30", 0}, {"25:00", 57863}, {"14:60", 57864}, {"14", 57862}, {"1x:30", 57862}};
  for (const Case24& c : cases24) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(c.error == 0 ? 1 : 0, h24.IsValid(c.typed));
    EXPECT_EQ(c.error, h24.GetErrorID());
  }
}

TEST_F(DateTimeTest, DesignatorsFromTheSettings) {
  Intl("s1159=vorm\r\ns2359=nachm\r\n");
  TimeField f;
  f.ExpandAndSetPicture("");
  EXPECT_STREQ("vorm", f.GetAMPM(0));
  EXPECT_STREQ("nach", f.GetAMPM(1));  // four characters kept
  // The designator is displayed in capitals although GetAMPM returns it as it was set, so typed
  // text has to match without regard to case.
  EXPECT_EQ("02:30 NACH", Show(f, "143000"));
  EXPECT_EQ("143000", Store(f, "2:30 nach"));
  EXPECT_EQ(1, f.IsValid("2:30 nach"));
  // Designators from the settings replace the defaults; PM is no longer recognized.
  EXPECT_EQ(0, f.IsValid("2:30 PM"));
  EXPECT_EQ(57862u, f.GetErrorID());
}

TEST_F(DateTimeTest, SplitAndTimeForms) {
  struct Case {
    const char* in;
    const char* digits;
    const char* ampm;
  } cases[] = {
      {"02:30 pm", "02:30", "PM"}, {"0230PM", "0230", "PM"}, {"02:30", "02:30", ""},
      {"02:30   am  ", "02:30", "AM"}, {"1:05 averylongone", "1:05", "AVERYL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[32];
    std::strcpy(buf, c.in);
    char ampm[8];
    // The time is cut off in place and the designator is written in capitals to the second buffer,
    // with or without a blank between them. At most six characters are kept, so the eight bytes of
    // ampm are enough.
    SplitTimeString(buf, ampm, ':');
    EXPECT_STREQ(c.digits, buf);
    EXPECT_STREQ(c.ampm, ampm);
  }
  TimeField f;
  f.ExpandAndSetPicture("");
  // Only the colon is removed; the blank before the designator stays, and Format puts the colon
  // back from there.
  EXPECT_EQ("0930 PM", Call([&](char* b, std::size_t n) { return f.Unformat(b, n); }, "09:30 PM"));
  EXPECT_EQ("09:30 PM", Call([&](char* b, std::size_t n) { return f.Format(b, n, 1); }, "0930 PM"));
  // The colon sits at index 2, so positions beyond it differ by one between the two forms: 7
  // becomes 6 when it is removed, and 6 becomes 7 when it returns.
  int pos = 7;  // "02:30 P|M" -> "0230 P|M"
  EXPECT_EQ(6, f.AdjustCursorToUnformat("02:30 PM", pos));
  pos = 6;
  EXPECT_EQ(7, f.AdjustCursorToFormat("0230 PM", pos));
  pos = 3;
  EXPECT_EQ(4, f.AdjustCursorToFormat("0230 PM", pos));
  pos = 4;
  EXPECT_EQ(3, f.AdjustCursorToUnformat("02:30 PM", pos));
}
