// Date and time field formatters: display and stored forms, typed input,
// validation with error numbers, and cursor mapping around the designator.
#include "format/datetime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "picture/picture.h"
#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/profile.h"

namespace {

// Converts dates and times between stored digits, text on the screen and text typed by the user.
// SetPicture reads the regional settings and fixes the separator and clock that later calls rely
// on, so it has to run before a time is formatted or read. FormatFromFile turns the stored form
// into display text, IsValid judges typed text and leaves its verdict in wErrorID, and
// FormatToFile builds the stored form again. DateField keeps separators in its working text, while
// TimeField splits off the designator, sends the digits through the base class picture walk and
// puts the designator back.
constexpr const char* kFile = "FIELDCLS.CPP";

int CurrentYear() {
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // tm_year counts from 1900. Without a local time, 2000 stands in so that CompleteYear still has
  // a century to work from.
  return local != nullptr ? local->tm_year + 1900 : 2000;
}

// An empty string counts as blank too.
bool IsBlank(const char* p) {
  for (; *p; ++p)
    if (*p != ' ') return false;
  return true;
}

std::string Upper(const char* p) {
  std::string s = p != nullptr ? p : "";
  for (char& c : s) c = AnsiUpperChar(c);
  return s;
}

// A separator setting of one character; an empty one counts as missing.
char ReadSeparator(const char* lpcszKey, char cDefault) {
  char buf[2] = {cDefault, 0};
  const char def[2] = {cDefault, 0};
  // The two-byte buffer takes one character and the terminator, so a longer setting is cut to its
  // first character.
  GetProfileString("intl", lpcszKey, def, buf, sizeof buf);
  return buf[0] != '\0' ? buf[0] : cDefault;
}

}  // namespace

const int MAX_DAYS_PER_MONTH[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2024 and 2000 are leap years; 1900 is not, because a full century must divide by 400.
bool LeapYear(const int ciYear) { return (ciYear % 4 == 0 && ciYear % 100 != 0) || ciYear % 400 == 0; }

// The scan starts at the first space, or at the front if there is none, and passes over digits and
// separators. "01:05 pm" stops at the space and gives "01:05" and "PM"; "0105PM" stops at the P
// and gives "0105" and "PM". The text is cut in place, so a caller holding it in a std::string
// must resize that string afterwards.
void SplitTimeString(char* lpszData, char* lpszAMPM, char cSeparator) {
  lpszAMPM[0] = '\0';
  removetrailing(lpszData);
  char* p = std::strchr(lpszData, ' ');
  if (p == nullptr) p = lpszData;
  while (*p && ((*p >= '0' && *p <= '9') || (cSeparator != 0 && *p == cSeparator))) ++p;
  // Nothing but digits and separators up to the end: the designator stays empty.
  if (*p == '\0') return;
  char* pDesignator = p;
  if (*p == ' ') {
    while (*pDesignator == ' ') ++pDesignator;
  }
  std::size_t n = std::strlen(pDesignator);
  if (n > 6) n = 6;
  std::memcpy(lpszAMPM, pDesignator, n);
  lpszAMPM[n] = '\0';
  *p = '\0';
  AnsiUpper(lpszAMPM);
}

// ---------------------------------------------------------------------------
// DateField

int DateField::CompleteYear(int iYear) const {
  if (iYear < 0 || iYear >= 100) return iYear;
  // First guess is the current century. The window is exactly 100 years wide, so the two
  // corrections below leave one possible year for each two-digit value.
  int y = iCurrentYear / 100 * 100 + iYear;
  if (y > iCurrentYear + kYearsAhead) y -= 100;
  // Matters late in a century: in 2085, 5 first gives 2005, which lies on the excluded lower bound
  // and becomes 2105.
  if (y <= iCurrentYear - kYearsBack) y += 100;
  return y;
}

DateField::DateField() {
  iDate = static_cast<int>(GetProfileInt("intl", "iDate", 0));
  iCurrentYear = CurrentYear();
}

const char* DateField::SetPicture(const char*) {
  // Read again on each call, so a changed setting takes effect with the next picture. ReadParts
  // and DisplayText follow the same iDate, which keeps reading and showing in one order.
  iDate = static_cast<int>(GetProfileInt("intl", "iDate", 0));
  char sep = ReadSeparator("sDate", '/');
  char picture[16];
  // Only the year-first order needs its own picture; month-first and day-first have the same
  // widths.
  if (iDate == 2)
    std::snprintf(picture, sizeof picture, "####%c##%c##", sep, sep);
  else
    std::snprintf(picture, sizeof picture, "##%c##%c####", sep, sep);
  for (const char* p = picture; *p; ++p)
    if (*p != '#') {
      // The first literal of the picture is what DisplayText later puts between the parts.
      cDelimChar = *p;
      break;
    }
  return Field::SetPicture(picture);
}

const char* DateField::ExpandAndSetPicture(const char* lpcszPicture) { return SetPicture(lpcszPicture); }

// The format must hold three int conversions in the order of the text; this method only assigns
// them to year, month and day. Parts that could not be read come back as 0. With iDate 1,
// "31.12.2024" gives day 31, month 12, year 2024.
int DateField::ReadParts(const char* lpszData, const char* lpcszFormat, int& iYear, int& iMonth, int& iDay) const {
  int a = 0, b = 0, c = 0;
  int n = std::sscanf(lpszData, lpcszFormat, &a, &b, &c);
  // sscanf returns a negative EOF when the text ends before the first number; callers expect a
  // plain count.
  if (n < 0) n = 0;
  if (iDate == 1) {
    iDay = a;
    iMonth = b;
    iYear = c;
  } else if (iDate == 2) {
    iYear = a;
    iMonth = b;
    iDay = c;
  } else {
    iMonth = a;
    iDay = b;
    iYear = c;
  }
  return n;
}

// The month is tested first because it is the index into MAX_DAYS_PER_MONTH. That table allows 29
// days in February, so 30 February fails as ERR_DATE_DAY and 29 February 2023 as ERR_DATE_LEAP.
// The year is tested apart from the others: a bad month and a negative year are both asserted, but
// the month's number is returned.
unsigned DateField::CheckDate(int iYear, int iMonth, int iDay, bool bAssert) const {
  unsigned uFirst = 0;
  auto fail = [&](unsigned uCode) {
    if (bAssert) LY_ASSERT_ALWAYS(kFile);
    if (uFirst == 0) uFirst = uCode;
  };
  if (iMonth < 1 || iMonth > 12)
    fail(ERR_DATE_MONTH);
  else if (iDay < 1 || iDay > MAX_DAYS_PER_MONTH[iMonth])
    fail(ERR_DATE_DAY);
  else if (iMonth == 2 && iDay == 29 && !LeapYear(iYear))
    fail(ERR_DATE_LEAP);
  if (iYear < 0) fail(ERR_DATE_YEAR);
  return uFirst;
}

bool DateField::DisplayText(std::string& out, int iYear, int iMonth, int iDay) const {
  char buf[48];
  const char c = cDelimChar;
  if (iDate == 2)
    std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", iYear, c, iMonth, c, iDay);
  else if (iDate == 1)
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", iDay, c, iMonth, c, iYear);
  else
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", iMonth, c, iDay, c, iYear);
  out = buf;
  return true;
}

char* DateField::FormatFromFile(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  // A stored value that reads as zero, such as "00000000", means no date and is shown as empty
  // text.
  if (s.empty() || IsBlank(s.c_str()) || std::strtol(s.c_str(), nullptr, 10) == 0) {
    s.clear();
  } else {
    int iYear = 0, iMonth = 0, iDay = 0;
    // The widths split the digits: "20240229" becomes 2024, 2 and 29. If fewer than three numbers
    // come out, the stored text is shown as it stands.
    if (std::sscanf(s.c_str(), "%4d%2d%2d", &iYear, &iMonth, &iDay) == 3) {
      CheckDate(iYear, iMonth, iDay, true);  // a damaged date is reported, then shown anyway
      DisplayText(s, iYear, iMonth, iDay);
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return Deliver(lpszData, cchData, s);
}

// "12/31/95" typed month-first in 2025 is stored as "19951231". Empty text reads no parts and is
// stored as "00000000", which FormatFromFile shows as empty again.
char* DateField::FormatToFile(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  int iYear = 0, iMonth = 0, iDay = 0;
  int n = ReadParts(lpszData, iDate == 2 ? "%4d%*c%2d%*c%2d" : "%2d%*c%2d%*c%4d", iYear, iMonth, iDay);
  if (n == 3) {
    iYear = CompleteYear(iYear);
    CheckDate(iYear, iMonth, iDay, true);
    wErrorID = 0;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", iYear, iMonth, iDay);
  if (std::strlen(buf) != 8) Assert("ASSERT(lstrlen(lpszData) == 8) failed", __LINE__, kFile);
  return Deliver(lpszData, cchData, buf);
}

// The separators are already in a date's text, so there is no picture to apply here, and Unformat
// has nothing to take out.
char* DateField::Format(char* lpszData, std::size_t, int bRemoveTrailingSpaces) {
  if (lpszData != nullptr && bRemoveTrailingSpaces) removetrailing(lpszData);
  return lpszData;
}

char* DateField::Unformat(char* lpszData, std::size_t) { return lpszData; }

char* DateField::UnformatForEdit(char* lpszData, std::size_t cchData) {
  // Editing is the one case where the separators go: the base class drops the picture's literals
  // by position, so "12/31/2024" becomes "12312024".
  return Field::Unformat(lpszData, cchData);
}

int DateField::IsValid(const char* lpszData) {
  if (lpszData == nullptr) return 0;
  // No date at all is valid.
  if (*lpszData == '\0') {
    wErrorID = 0;
    return 1;
  }
  int iYear = 0, iMonth = 0, iDay = 0;
  // There are no widths here, so "1/5/2024" is accepted, and a negative number is read whole and
  // reaches CheckDate.
  if (ReadParts(lpszData, "%d%*c%d%*c%d", iYear, iMonth, iDay) < 3) {
    wErrorID = ERR_DATE_PARTS;
    return 0;
  }
  // A two-digit year is judged as the year it will be completed to.
  wErrorID = static_cast<std::uint16_t>(CheckDate(iYear >= 0 ? CompleteYear(iYear) : iYear, iMonth, iDay, false));
  if (wErrorID != 0) return 0;
  return Field::IsValid(lpszData);
}

// Works in place: "3/15" typed month-first in 2025 becomes "03/15/2025". On failure it returns
// nullptr with the reason in wErrorID and leaves the text as typed.
char* DateField::FormatBeforeAndAfter(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  int iYear = 0, iMonth = 0, iDay = 0;
  int n = ReadParts(lpszData, "%d%*c%d%*c%d", iYear, iMonth, iDay);
  if (n == 2) {
    // Two numbers are month and day (in the order of the setting); the year is this year.
    int a = 0, b = 0;
    // Scanned again because ReadParts takes the first number as the year when iDate is 2, while a
    // text of two numbers has no year.
    std::sscanf(lpszData, "%d%*c%d", &a, &b);
    if (iDate == 1) {
      iDay = a;
      iMonth = b;
    } else {
      iMonth = a;
      iDay = b;
    }
    iYear = iCurrentYear;
  } else if (n < 2) {
    wErrorID = ERR_DATE_PARTS;
    return nullptr;
  }
  if (iYear >= 0) iYear = CompleteYear(iYear);
  wErrorID = static_cast<std::uint16_t>(CheckDate(iYear, iMonth, iDay, false));
  if (wErrorID != 0) return nullptr;
  std::string s;
  DisplayText(s, iYear, iMonth, iDay);
  return Deliver(lpszData, cchData, s);
}

// Only the length is tested; the content is judged by IsValid when it reads the parts.
int DateField::HasValidChars(const char* lpszData) {
  return lpszData != nullptr && std::strlen(lpszData) <= static_cast<std::size_t>(GetPictureLength()) ? 1 : 0;
}

// Format and Unformat shift no characters in a date, so the cursor stays where it is.
int DateField::AdjustCursorToUnformat(const char*, int& wCurPos) { return wCurPos; }
int DateField::AdjustCursorToFormat(const char*, int& wCurPos) { return wCurPos; }

// ---------------------------------------------------------------------------
// TimeField

TimeField::TimeField() {
  // The designators are read once, here; SetPicture reads only the clock setting and the separator
  // again. Each buffer holds four characters and the terminator.
  GetProfileString("intl", "s1159", "AM", sAMPM[0], sizeof sAMPM[0]);
  GetProfileString("intl", "s2359", "PM", sAMPM[1], sizeof sAMPM[1]);
  iTime = static_cast<int>(GetProfileInt("intl", "iTime", 0));
}

const char* TimeField::SetPicture(const char*) {
  iTime = static_cast<int>(GetProfileInt("intl", "iTime", 0));
  char sep = ReadSeparator("sTime", ':');
  char picture[16];
  if (iTime == 1)
    std::snprintf(picture, sizeof picture, "##%c##", sep);
  else
    std::snprintf(picture, sizeof picture, "##%c## AAAAA", sep);
  // Seconds would show as a digit position at index 6, as in "##:##:##". "##:##" is too short and
  // "##:## AAAAA" has an A there, so both pictures built above give 0.
  bHasSeconds = (std::strlen(picture) >= 7 && picture[0] == picture[6]) ? 1 : 0;
  cSeparator = 0;
  for (const char* p = picture; *p; ++p)
    if (*p != '#') {
      cSeparator = *p;
      break;
    }
  // The letters of the designator part mark a 12-hour picture.
  bIs24Hour = (std::strchr(picture, 'A') == nullptr && std::strchr(picture, 'X') == nullptr) ? 1 : 0;
  return Field::SetPicture(picture);
}

const char* TimeField::ExpandAndSetPicture(const char* lpcszPicture) { return SetPicture(lpcszPicture); }

// Both sides are upper-cased, since the setting may be in mixed case.
bool TimeField::IsDesignator(const char* lpszTyped, int i) const {
  return Upper(lpszTyped) == Upper(sAMPM[i != 0 ? 1 : 0]);
}

int TimeField::ReadTime(const char* lpszData, int& iHour, int& iMinute, int& iSecond, char* lpszAMPM) const {
  iHour = iMinute = iSecond = 0;
  lpszAMPM[0] = '\0';
  int n;
  if (bIs24Hour) {
    n = bHasSeconds ? std::sscanf(lpszData, "%2d%*c%2d%*c%2d", &iHour, &iMinute, &iSecond)
                    : std::sscanf(lpszData, "%2d%*c%2d", &iHour, &iMinute);
  } else {
    const int nNumbers = bHasSeconds ? 3 : 2;
    // %6s matches the 7-byte buffer the caller must supply.
    n = bHasSeconds ? std::sscanf(lpszData, "%2d%*c%2d%*c%2d %6s", &iHour, &iMinute, &iSecond, lpszAMPM)
                    : std::sscanf(lpszData, "%2d%*c%2d %6s", &iHour, &iMinute, lpszAMPM);
    // sscanf counts the designator as well: "01:05 PM" gives 3. Cut to 2, the result is a count of
    // numbers that callers can compare in both clocks.
    if (n > nNumbers) n = nNumbers;
    AnsiUpper(lpszAMPM);
  }
  return n < 0 ? 0 : n;
}

char* TimeField::FormatFromFile(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  if (*lpszData == '\0') return lpszData;
  int iHour = 0, iMinute = 0, iSecond = 0;
  // Hours and minutes are required; without them the text is returned unchanged.
  if (std::sscanf(lpszData, "%2d%2d%2d", &iHour, &iMinute, &iSecond) < 2) return lpszData;
  char buf[64];
  if (bIs24Hour) {
    if (bHasSeconds)
      std::snprintf(buf, sizeof buf, "%02d%02d%02d", iHour, iMinute, iSecond);
    else
      std::snprintf(buf, sizeof buf, "%02d%02d", iHour, iMinute);
  } else {
    // The designator must be chosen before the hour is reduced. "133000" gives 13, so PM, then 1;
    // "000000" gives AM with hour 12, and noon stays 12 with PM.
    const char* pszDesignator = iHour >= 12 ? sAMPM[1] : sAMPM[0];
    if (iHour > 12) iHour -= 12;
    if (iHour == 0) iHour = 12;
    if (bHasSeconds)
      std::snprintf(buf, sizeof buf, "%02d%02d%02d %2s", iHour, iMinute, iSecond, pszDesignator);
    else
      std::snprintf(buf, sizeof buf, "%02d%02d %2s", iHour, iMinute, pszDesignator);
  }
  char formatted[64];
  std::memcpy(formatted, buf, std::strlen(buf) + 1);
  // buf holds bare digits such as "0130 PM"; Format adds the separator and makes it "01:30 PM".
  if (Format(formatted, sizeof formatted, 1) == nullptr) return nullptr;
  return Deliver(lpszData, cchData, formatted);
}

char* TimeField::Format(char* lpszData, std::size_t cchData, int bRemoveTrailingSpaces) {
  if (lpszData == nullptr) return nullptr;
  std::string digits = lpszData;
  char szAMPM[8];
  SplitTimeString(digits.data(), szAMPM, cSeparator);
  // The split only wrote a terminator into the buffer. Without this the string would keep its old
  // length and the tail behind it.
  digits.resize(std::strlen(digits.c_str()));
  // The picture walk ends with the digits, so the designator positions of the picture are not
  // reached and the designator is added by hand below.
  if (!FormatText(digits, bRemoveTrailingSpaces != 0)) return nullptr;
  if (!digits.empty() && szAMPM[0] != '\0') digits += std::string(" ") + szAMPM;
  return Deliver(lpszData, cchData, digits);
}

// The reverse of Format: "01:30 PM" becomes "0130 PM".
char* TimeField::Unformat(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  std::string digits = lpszData;
  char szAMPM[8];
  SplitTimeString(digits.data(), szAMPM, cSeparator);
  digits.resize(std::strlen(digits.c_str()));
  UnformatText(digits);
  if (!digits.empty() && szAMPM[0] != '\0') digits += std::string(" ") + szAMPM;
  return Deliver(lpszData, cchData, digits);
}

char* TimeField::UnformatForEdit(char* lpszData, std::size_t cchData) { return Unformat(lpszData, cchData); }

char* TimeField::FormatToFile(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  if (*lpszData == '\0') return lpszData;
  int iHour = 0, iMinute = 0, iSecond = 0;
  char szAMPM[8];
  ReadTime(lpszData, iHour, iMinute, iSecond, szAMPM);
  if (!bIs24Hour) {
    // Whatever is not the afternoon designator counts as morning. "12:05 AM" is stored as
    // "000500", "12:05 PM" as "120500" and "01:30 PM" as "133000". The hour's range is not tested
    // here; IsValid does that.
    if (!IsDesignator(szAMPM, 1)) {
      if (iHour == 12) iHour = 0;
    } else if (iHour != 12) {
      iHour += 12;
    }
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", iHour, iMinute, iSecond);
  if (std::strlen(buf) != 6) Assert("ASSERT(lstrlen(lpszData) == 6) failed", __LINE__, kFile);
  return Deliver(lpszData, cchData, buf);
}

int TimeField::HasValidChars(const char* lpszData) {
  if (lpszData == nullptr) return 0;
  std::string digits = lpszData;
  char szAMPM[8] = "";
  if (!bIs24Hour) {
    SplitTimeString(digits.data(), szAMPM, cSeparator);
    digits.resize(std::strlen(digits.c_str()));
  }
  // Expects digits without separators, because the walk skips the picture's literals and would
  // hold a typed separator against a digit position.
  if (!HasValidCharsText(digits.c_str())) return 0;
  if (!bIs24Hour && szAMPM[0] != '\0') {
    // A partly typed designator passes.
    std::string typed = Upper(szAMPM);
    if (Upper(sAMPM[0]).find(typed) == std::string::npos && Upper(sAMPM[1]).find(typed) == std::string::npos)
      return 0;
  }
  return 1;
}

int TimeField::IsValid(const char* lpszData) {
  if (lpszData == nullptr) return 0;
  wErrorID = 0;
  if (*lpszData == '\0') return 1;
  // The bare form drops every separator of the digits part, so that a typed
  // time with a one-digit hour ("1:05 PM") is judged by its digits.
  std::string digits = lpszData;
  char szTyped[8];
  SplitTimeString(digits.data(), szTyped, cSeparator);
  digits.resize(std::strlen(digits.c_str()));
  std::string bare;
  for (char c : digits)
    if (c != cSeparator) bare += c;
  if (szTyped[0] != '\0') bare += std::string(" ") + szTyped;
  if (!HasValidChars(bare.c_str())) {
    wErrorID = ERR_TIME_CHARS;
    return 0;
  }
  int iHour = 0, iMinute = 0, iSecond = 0;
  char szAMPM[8];
  // Reads the typed text and not the bare one: with its separator gone, "105 PM" would give hour
  // 10.
  const int n = ReadTime(lpszData, iHour, iMinute, iSecond, szAMPM);
  if (n < 2) {
    wErrorID = ERR_TIME_CHARS;
    return 0;
  }
  if (!bIs24Hour) {
    // Tested before the conversion, so "13:05 PM" is refused and is not taken for a 24-hour time.
    if (iHour == 0 || iHour > 12) {
      wErrorID = ERR_TIME_HOUR;
      return 0;
    }
    if (IsDesignator(szAMPM, 0)) {
      if (iHour == 12) iHour = 0;
    } else if (IsDesignator(szAMPM, 1)) {
      if (iHour < 12) iHour += 12;
    } else {
      wErrorID = ERR_TIME_AMPM;
      return 0;
    }
  }
  // By now the hour is on the 24-hour clock in both modes. Seconds are judged only if they were
  // read.
  if (iHour < 0 || iHour > 23) wErrorID = ERR_TIME_HOUR;
  else if (iMinute < 0 || iMinute > 59) wErrorID = ERR_TIME_MINUTES;
  else if (n >= 3 && (iSecond < 0 || iSecond > 59)) wErrorID = ERR_TIME_SECONDS;
  return wErrorID == 0 ? 1 : 0;
}

// A cursor within the digits is mapped by the base class. Beyond them, the end of the digits is
// mapped and the distance into the designator added: in "0130 PM", position 7 lies 3 past the
// digits' end at 4; that end maps to 5, so the result is 8, the end of "01:30 PM".
int TimeField::MapCursor(const char* lpszData, int& wCurPos, bool bToFormat) {
  std::string digits = lpszData != nullptr ? lpszData : "";
  char szAMPM[8];
  SplitTimeString(digits.data(), szAMPM, cSeparator);
  const int iLen = static_cast<int>(std::strlen(digits.c_str()));
  digits.resize(static_cast<std::size_t>(iLen));
  if (wCurPos <= iLen) {
    bToFormat ? Field::AdjustCursorToFormat(digits.c_str(), wCurPos)
              : Field::AdjustCursorToUnformat(digits.c_str(), wCurPos);
  } else {
    int iMapped = iLen;
    bToFormat ? Field::AdjustCursorToFormat(digits.c_str(), iMapped)
              : Field::AdjustCursorToUnformat(digits.c_str(), iMapped);
    wCurPos = iMapped + (wCurPos - iLen);
  }
  if (!LY_ASSERT(wCurPos>=0, kFile)) wCurPos = 0;
  return wCurPos;
}

int TimeField::AdjustCursorToUnformat(const char* lpszData, int& wCurPos) { return MapCursor(lpszData, wCurPos, false); }
int TimeField::AdjustCursorToFormat(const char* lpszData, int& wCurPos) { return MapCursor(lpszData, wCurPos, true); }
