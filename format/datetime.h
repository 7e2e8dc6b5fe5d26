// Date and time field formatters. Each keeps one stored form and shows it in
// the order, separator and 12- or 24-hour convention of the regional settings
// (section intl of WIN.INI: iDate, sDate, iTime, sTime, s1159, s2359). The
// picture a table gives such a field is not used: SetPicture builds one from
// the settings.
//
// Stored forms: a date is "%04d%02d%02d" (year, month, day); a time is
// "%02d%02d%02d" (hours 0-23, minutes, seconds).
//
// Validation leaves an error number in GetErrorID() (0 after success).
#pragma once

#include <cstddef>
#include <string>

#include "format/fieldcls.h"

enum : unsigned {
  ERR_DATE_PARTS = 57858,    // a date does not have three parts (two for completion)
  ERR_DATE_MONTH = 57859,    // month not in 1 to 12
  ERR_DATE_DAY = 57860,      // day 0 or below, or beyond the month's maximum
  ERR_DATE_YEAR = 57861,     // negative year
  ERR_TIME_CHARS = 57862,    // invalid characters, or fewer than two parts
  ERR_TIME_HOUR = 57863,     // hour not in 0 to 23 (12-hour input: 1 to 12)
  ERR_TIME_MINUTES = 57864,  // minutes not in 0 to 59
  ERR_TIME_SECONDS = 57865,  // seconds not in 0 to 59
  ERR_TIME_AMPM = 57866,     // the designator is neither of the two
  ERR_DATE_LEAP = 57867,     // 29 February in a year that is not a leap year
};

// Longest month lengths by month 1-12 (index 0 holds 0; February 29).
extern const int MAX_DAYS_PER_MONTH[13];
bool LeapYear(const int ciYear);

// Splits a time text into its digits part (left in lpszData) and the
// designator after it, upper-cased, at most 6 characters (lpszAMPM: 7 bytes).
void SplitTimeString(char* lpszData, char* lpszAMPM, char cSeparator);

class DateField : public Field {
 public:
  // The window two-digit years are completed into, around the current year.
  static constexpr int kYearsBack = 80;
  static constexpr int kYearsAhead = 20;

  DateField();

  char* Format(char* lpszData, std::size_t cchData, int bRemoveTrailingSpaces) override;
  char* Unformat(char* lpszData, std::size_t cchData) override;
  char* FormatFromFile(char* lpszData, std::size_t cchData) override;
  char* FormatToFile(char* lpszData, std::size_t cchData) override;
  char* UnformatForEdit(char* lpszData, std::size_t cchData) override;
  int IsValid(const char* lpszData) override;
  int HasValidChars(const char* lpszData) override;
  int AdjustCursorToUnformat(const char* lpszData, int& wCurPos) override;
  int AdjustCursorToFormat(const char* lpszData, int& wCurPos) override;
  const char* SetPicture(const char* lpcszPicture) override;
  const char* ExpandAndSetPicture(const char* lpcszPicture) override;

  // Completes a partly typed date (the year may be left out or given with two digits).
  char* FormatBeforeAndAfter(char* lpszData, std::size_t cchData);

  int GetDateOrder() const { return iDate; }
  int GetCurrentYear() const { return iCurrentYear; }
  char GetDelimChar() const { return cDelimChar; }

 protected:
  int iDate = 0;
  int iCurrentYear = 0;
  char cDelimChar = '/';

  // Reads three numbers in the order of iDate; the count read.
  int ReadParts(const char* lpszData, const char* lpcszFormat, int& iYear, int& iMonth, int& iDay) const;
  // 0 or the error number; bAssert shows the check box for each failure.
  unsigned CheckDate(int iYear, int iMonth, int iDay, bool bAssert) const;
  // A two-digit year (0 to 99) becomes the year with those last two digits
  // within the window of kYearsBack - 1 years before iCurrentYear to
  // kYearsAhead after it: in 2025, 95 is 1995, 45 is 2045 and 46 is 1946.
  int CompleteYear(int iYear) const;
  bool DisplayText(std::string& out, int iYear, int iMonth, int iDay) const;
};

class TimeField : public Field {
 public:
  TimeField();

  char* Format(char* lpszData, std::size_t cchData, int bRemoveTrailingSpaces) override;
  char* Unformat(char* lpszData, std::size_t cchData) override;
  char* FormatFromFile(char* lpszData, std::size_t cchData) override;
  char* FormatToFile(char* lpszData, std::size_t cchData) override;
  char* UnformatForEdit(char* lpszData, std::size_t cchData) override;
  int IsValid(const char* lpszData) override;
  int HasValidChars(const char* lpszData) override;
  int AdjustCursorToUnformat(const char* lpszData, int& wCurPos) override;
  int AdjustCursorToFormat(const char* lpszData, int& wCurPos) override;
  const char* SetPicture(const char* lpcszPicture) override;
  const char* ExpandAndSetPicture(const char* lpcszPicture) override;

  const char* GetAMPM(int i) const { return sAMPM[i != 0 ? 1 : 0]; }
  int Is24Hour() const { return bIs24Hour; }
  int HasSeconds() const { return bHasSeconds; }
  char GetSeparator() const { return cSeparator; }

 protected:
  char sAMPM[2][5] = {{0}, {0}};
  int iTime = 0;
  int bHasSeconds = 1;
  char cSeparator = 0;
  int bIs24Hour = 0;

  // Reads a typed time as typed (hours not yet moved to the 24-hour clock);
  // the count of numbers read. lpszAMPM (7 bytes) gets the designator, upper-cased.
  int ReadTime(const char* lpszData, int& iHour, int& iMinute, int& iSecond, char* lpszAMPM) const;
  // Whether the typed designator is designator i (0 morning, 1 afternoon), case-blind.
  bool IsDesignator(const char* lpszTyped, int i) const;
  int MapCursor(const char* lpszData, int& wCurPos, bool bToFormat);
};
