// Picture masks: expansion of repeat counts, character checks and conversion,
// display and bare forms, cursor mapping, date settings and the picture-based
// field lengths.
#include "picture/picture.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/profile.h"

// Reads picture strings and uses them to check a value, to add or strip its literals and to
// measure field lengths. ForEachRun is the one place that understands repeat counts; expandpic,
// piclen and ShapeOf are built on it and take the picture as written. isvalidstr, formatstr,
// unformatstr and the cursor mappings step through the picture one character at a time, so they
// need the output of expandpic or expandstr. Results left in the globals below describe only the
// latest call.
const char picchars[] = "#AaBbLlSsUuXxZzPp";

int bShiftKeyPressed = 0;
char cPrevChar = 0;
// isvalidstr clears both flags on entry and stops at the first bad character, so after a failure
// they cover only the characters accepted before it.
int bNegative = 0;
int bDecPoint = 0;

namespace {

constexpr const char* kFile = "PICTURES.CPP";

// Plain range tests do not depend on the locale and accept negative char values, which the ctype
// functions do not.
bool IsDigit7(char c) { return c >= '0' && c <= '9'; }
bool IsLetter7(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Walks the runs of the expanded picture without building it: fn(c, n) is
// called for each character c repeated n times; fn returns false to stop.
template <class Fn>
void ForEachRun(const char* src, Fn fn) {
  if (src == nullptr) return;
  const char* p = src;
  while (*p) {
    std::size_t n = 0;
    bool bCount = false;
    while (IsDigit7(*p)) {
      bCount = true;
      n = n * 10 + static_cast<std::size_t>(*p - '0');
      // Capping inside the loop keeps n from overflowing on a long run of digits: "99999" reaches
      // 9999, then 99999, and is held at 65535.
      if (n > kMaxPictureRepeat) n = kMaxPictureRepeat;
      ++p;
    }
    if (*p == '\0') return;  // a trailing count adds nothing
    if (!bCount || n == 0) n = 1;
    if (!fn(*p, n)) return;
    ++p;
  }
}

// Position count, decimal character and positions after it, from the runs.
struct PictureShape {
  std::size_t positions = 0;
  bool bHasDecimal = false;
  std::size_t afterDecimal = 0;
};

// For "12#.2#" the first walk sees runs of 12, 1 and 2: positions is 14, the last literal is '.',
// and 2 positions follow it. The second walk finds one '.', so it is the decimal character. In
// "##/##/##" the '/' occurs twice, so there is none.
PictureShape ShapeOf(const char* pic) {
  PictureShape shape;
  // The last literal of the expanded picture is the decimal character when it occurs only once.
  char cLast = 0;
  std::size_t lastRunCount = 0;
  std::size_t positionsAfterLast = 0;
  ForEachRun(pic, [&](char c, std::size_t n) {
    if (ispicchar(c)) {
      shape.positions += n;
      positionsAfterLast += n;
    } else {
      cLast = c;
      lastRunCount = n;
      // Restarting at each literal leaves the count of positions after the last one when the walk
      // ends.
      positionsAfterLast = 0;
    }
    return true;
  });
  if (cLast != 0 && lastRunCount == 1) {
    std::size_t occurrences = 0;
    // A second walk is needed because the last literal is known only once the first has finished;
    // it stops as soon as a second copy turns up.
    ForEachRun(pic, [&](char c, std::size_t n) {
      if (c == cLast) occurrences += n;
      return occurrences <= 1;
    });
    if (occurrences == 1) {
      shape.bHasDecimal = true;
      shape.afterDecimal = positionsAfterLast;
    }
  }
  return shape;
}

// The numeric length functions check their argument and carry on after the box.
bool CheckPictureArgument(const char* lpcszPicture) {
  if (lpcszPicture == nullptr) {
    Assert("ASSERT(lpcszPicture) failed", __LINE__, kFile);
    return false;
  }
  // An empty picture still returns true: the length functions go on and get 0 from ShapeOf, while
  // a null one ends them at once.
  if (lpcszPicture[0] == '\0') Assert("ASSERT(lstrlen(lpcszPicture)) failed", __LINE__, kFile);
  return true;
}

// Repeat counts can add up past the int range: 32769 runs of 65535 make 2147516415 positions,
// returned as 2147483647.
int ClampToInt(std::size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

}  // namespace

// strchr also finds the terminating zero, so '\0' has to be ruled out first or the end of a
// picture would pass as a picture character.
int ispicchar(char c) { return c != '\0' && std::strchr(picchars, c) != nullptr; }

// A new picture character needs a case here as well as an entry in picchars, and one in
// ConvertForPicture if it changes the text.
int isvalidchar(char c, char pic) {
  switch (pic) {
    case '#': case 'Z': case 'z':
      return IsDigit7(c) ? 1 : 0;
    case 'A': case 'a':
      return IsLetter7(c) ? 1 : 0;
    case 'B': case 'b': case 'U': case 'u': case 'L': case 'l':
    case 'S': case 's': case 'X': case 'x': case 'P': case 'p':
      return 1;
    default:
      return -1;
  }
}

void ConvertForPicture(char& c, char pic, char prev) {
  switch (pic) {
    case 'B': case 'b': case 'U': case 'u':
      c = AnsiUpperChar(c);
      break;
    case 'L': case 'l':
      c = AnsiLowerChar(c);
      break;
    case 'S': case 's':
      // S only raises letters and never lowers them: "new york" becomes "New York", but capitals
      // inside a word stay.
      if (!bShiftKeyPressed && (prev == 0 || std::strchr(" $()*,-./:[]\\", prev) != nullptr))
        c = AnsiUpperChar(c);
      break;
    default:
      break;
  }
}

int expandpic(char* dest, std::size_t cchDest, const char* src) {
  if (dest == nullptr || cchDest == 0) return 0;
  std::size_t len = 0;
  bool bFits = true;
  ForEachRun(src, [&](char c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // One byte is held back for the terminator: with cchDest 4, "5#" yields "###" and the result
      // 0.
      if (len + 1 >= cchDest) {
        bFits = false;
        return false;
      }
      dest[len++] = c;
    }
    return true;
  });
  dest[len] = '\0';
  return bFits ? 1 : 0;
}

std::size_t piclen(const char* src) {
  std::size_t len = 0;
  ForEachRun(src, [&](char, std::size_t n) {
    len += n;
    return true;
  });
  return len;
}

char* expandstr(const char* src) {
  std::size_t len = piclen(src);
  // The cap comes before the allocation, since a single count may ask for 65535 characters.
  if (len > kMaxExpandedPicture) len = kMaxExpandedPicture;
  char* out = new (std::nothrow) char[len + 1];
  if (out == nullptr) return nullptr;
  expandpic(out, len + 1, src);  // a longer picture is cut at kMaxExpandedPicture
  return out;
}

// Count digits are not picture characters, so expand first: "2#" gives 1, but its expansion "##"
// gives 0.
int isvalidpic(const char* pic) {
  if (pic == nullptr) return 0;
  for (const char* p = pic; *p; ++p)
    if (!ispicchar(*p)) return 1;
  return 0;
}

// A value may be shorter than the picture but not longer: under "##/##", "12" passes and "12345"
// fails at the '5'. A null value passes.
int isvalidstr(const char* str, const char* pic) {
  cPrevChar = 0;
  bNegative = 0;
  bDecPoint = 0;
  if (str == nullptr) return 1;
  const char* p = pic != nullptr ? pic : "";
  for (const char* s = str; *s; ++s) {
    while (*p && !ispicchar(*p)) ++p;  // literals of the picture are skipped
    if (*p == '\0') return 0;          // more characters than positions
    if (isvalidchar(*s, *p) == 0) return 0;
    if (*s == '-') bNegative = 1;
    if (*s == '.') bDecPoint = 1;
    ++p;
  }
  return 1;
}

// "1234" under "##/##/##" gives "12/34": the loop ends with the value, before the second '/'.
// Characters left over when the picture ends are dropped.
int formatstr(char* dest, std::size_t cchDest, const char* src, const char* pic) {
  if (dest == nullptr || cchDest == 0) return 0;
  const char* s = src != nullptr ? src : "";
  const char* p = pic != nullptr ? pic : "";
  std::size_t len = 0;
  cPrevChar = 0;
  while (*s && *p) {
    if (len + 1 >= cchDest) {
      dest[0] = '\0';
      return 0;
    }
    if (ispicchar(*p)) {
      char c = *s++;
      ConvertForPicture(c, *p, cPrevChar);
      // Only value characters are remembered, not literals, so "abcd" under "SS-SS" gives "Ab-cd":
      // the 'c' still follows 'b'.
      cPrevChar = c;
      dest[len++] = c;
    } else {
      dest[len++] = *p;
    }
    ++p;
  }
  dest[len] = '\0';
  return 1;
}

int unformatstr(char* dest, std::size_t cchDest, const char* src, const char* pic) {
  if (dest == nullptr || cchDest == 0) return 0;
  const char* s = src != nullptr ? src : "";
  const char* p = pic != nullptr ? pic : "";
  std::size_t picLen = std::strlen(p);
  std::size_t out = 0;
  for (std::size_t i = 0; s[i]; ++i) {
    // Text and picture are compared index by index: under "##/##", "12/34" becomes "1234", while
    // "12-34" keeps its '-' because it differs from the literal.
    if (i < picLen && !ispicchar(p[i]) && s[i] == p[i]) continue;
    if (out + 1 >= cchDest) {
      dest[0] = '\0';
      return 0;
    }
    dest[out++] = s[i];  // out <= i, so working in place is safe
  }
  dest[out] = '\0';
  return 1;
}

int adjusttopic(const char* pic, int pos) {
  if (pic == nullptr) return pos;
  int result = pos;
  for (int i = 0; i < result && pic[i]; ++i)
    if (!ispicchar(pic[i])) --result;
  return result;
}

// Each literal passed moves the limit one further: under "##/##", bare position 3 becomes 4, while
// 2 stays 2, in front of the '/'.
int adjustfrompic(const char* pic, int pos) {
  if (pic == nullptr) return pos;
  int result = pos;
  for (int i = 0; i < result && pic[i]; ++i)
    if (!ispicchar(pic[i])) ++result;
  return result;
}

char* removetrailing(char* s) {
  if (s == nullptr) return s;
  std::size_t len = std::strlen(s);
  while (len > 0 && s[len - 1] == ' ') --len;
  s[len] = '\0';
  return s;
}

void GetWindowsDateFormat(int& iDate, char* sDate) {
  iDate = static_cast<int>(GetProfileInt("intl", "iDate", 0));
  // The order is already set here, so a caller that needs only iDate may pass null.
  if (sDate == nullptr) return;
  GetProfileString("intl", "sDate", "/", sDate, 2);
  if (sDate[0] == '\0') {
    sDate[0] = '/';
    sDate[1] = '\0';
  }
}

int BuildDate(char* buffer, std::size_t cchBuffer, int iYear, int iMonth, int iDay) {
  if (buffer == nullptr || cchBuffer == 0) return 0;
  int n = std::snprintf(buffer, cchBuffer, "%04d%02d%02d", iYear, iMonth, iDay);
  // snprintf returns the length it wanted, so a cut result shows here. The widths are minimums: an
  // ordinary date needs 9 bytes, a five-digit year 10.
  if (n < 0 || static_cast<std::size_t>(n) >= cchBuffer) {
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}

int FormatDate(char* buffer, std::size_t cchBuffer, const char* date) {
  if (buffer == nullptr || cchBuffer == 0) return 0;
  int iYear = 0, iMonth = 0, iDay = 0;
  // The widths split the unseparated digits: "19960307" gives 1996, 3 and 7. Month and day ranges
  // are not checked.
  if (date == nullptr || std::sscanf(date, "%4d%2d%2d", &iYear, &iMonth, &iDay) != 3) {
    buffer[0] = '\0';
    return 0;
  }
  int iDate = 0;
  char sDate[2];
  GetWindowsDateFormat(iDate, sDate);
  int n;
  // Order 1 with '.' gives "07.03.1996"; a value other than 1 or 2 falls through to month first.
  if (iDate == 1)
    n = std::snprintf(buffer, cchBuffer, "%02d%s%02d%s%04d", iDay, sDate, iMonth, sDate, iYear);
  else if (iDate == 2)
    n = std::snprintf(buffer, cchBuffer, "%04d%s%02d%s%02d", iYear, sDate, iMonth, sDate, iDay);
  else
    n = std::snprintf(buffer, cchBuffer, "%02d%s%02d%s%04d", iMonth, sDate, iDay, sDate, iYear);
  if (n < 0 || static_cast<std::size_t>(n) >= cchBuffer) {
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}

// Literals take no room in the result, and a null picture gives 0 without the box the numeric
// functions show.
int GetCharacterFieldLengthGivenPict(const char* lpcszPicture) {
  return ClampToInt(ShapeOf(lpcszPicture).positions);
}

// One place is added for the decimal character, but other literals are not counted: "3#,3#.2#"
// gives 8 + 1 = 9.
int GetNumericFieldLengthGivenPictur(const char* lpcszPicture) {
  if (!CheckPictureArgument(lpcszPicture)) return 0;
  PictureShape shape = ShapeOf(lpcszPicture);
  return ClampToInt(shape.positions + (shape.bHasDecimal ? 1 : 0));
}

int GetNumericDecimalLengthGivenPict(const char* lpcszPicture) {
  if (!CheckPictureArgument(lpcszPicture)) return 0;
  PictureShape shape = ShapeOf(lpcszPicture);
  return shape.bHasDecimal ? ClampToInt(shape.afterDecimal) : 0;
}
