// Field formatters: the picture walk of Field, numbers with currency sign,
// grouping, decimals and negative-currency forms, memos, and MakeField.
#include "format/fieldcls.h"

#include <cstring>
#include <new>

#include "format/datetime.h"
#include "picture/picture.h"
#include "platform/assertbox.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "storage/storerec.h"

namespace {

// Applies pictures to field texts, in place in the caller's buffer. Field walks the picture and
// the text side by side, inserting or dropping literals; NumericField works from values that its
// SetPicture derives from the picture, namely prefix, grouping, decimal character and digit
// counts, so SetPicture must come before formatting. Stored values enter through FormatFromFile
// and return through FormatToFile. The work is done on a std::string and handed back by Deliver,
// so a call that fails leaves the caller's text as it was.
constexpr const char* kFile = "FIELDCLS.CPP";

bool IsDigit7(char c) { return c >= '0' && c <= '9'; }

// The caller owns the copy and frees it with delete[]; nullptr means no memory.
char* CopyText(const char* p) {
  std::size_t n = std::strlen(p);
  char* copy = new (std::nothrow) char[n + 1];
  if (copy != nullptr) std::memcpy(copy, p, n + 1);
  return copy;
}

void OutOfMemory() { MessageBox(nullptr, "Not enough Memory!", "", MB_OK | MB_ICONSTOP); }

void TrimTrailing(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

// ---------------------------------------------------------------------------
// Module functions

void CountDigits(const char* lpcszData, char cDecimal, int& iIntegerPart, int& iDecimalPart, int bIsPicture) {
  // Counts on both sides of the first cDecimal; without one, everything belongs to the integer
  // part. "1,234.50" with a point gives 4 and 2. For a picture, character positions are counted in
  // place of digits.
  iIntegerPart = 0;
  iDecimalPart = 0;
  if (lpcszData == nullptr) return;
  const char* pDecimal = cDecimal != 0 ? std::strchr(lpcszData, cDecimal) : nullptr;
  auto counts = [bIsPicture](char c) { return bIsPicture ? ispicchar(c) != 0 : IsDigit7(c); };
  const char* pEnd = pDecimal != nullptr ? pDecimal : lpcszData + std::strlen(lpcszData);
  for (const char* p = lpcszData; p < pEnd && iIntegerPart < 1000; ++p)
    if (counts(*p)) ++iIntegerPart;
  if (pDecimal != nullptr)
    for (const char* p = pDecimal + 1; *p; ++p)
      if (counts(*p)) ++iDecimalPart;
}

// Tests only for a digit from 1 to 9, so null, empty text and "-0.00" all count as zero.
int IsZeroValue(const char* lpszData) {
  if (lpszData == nullptr || *lpszData == '\0') return 1;
  for (const char* p = lpszData; *p; ++p)
    if (IsDigit7(*p) && *p != '0') return 0;
  return 1;  // only blanks, zeros and signs
}

int IsParen(char cChar) { return cChar == '(' || cChar == ')'; }

int Min(int value1, int value2) { return value1 < value2 ? value1 : value2; }

void Message(const char* lpszMessage) {
  MessageBox(nullptr, lpszMessage, "", MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

// The caller owns the new object. The result is nullptr for an unknown type and also when memory
// runs out, so it has to be tested in either case.
Field* MakeField(std::uint32_t dwFieldType) {
  switch (dwFieldType) {
    case FT_CHAR: return new (std::nothrow) CharacterField;
    case FT_NUMERIC:
    case FT_LOGICAL: return new (std::nothrow) NumericField;
    case FT_DATE: return new (std::nothrow) DateField;
    case FT_TIME: return new (std::nothrow) TimeField;
    case FT_MEMO: return new (std::nothrow) MemoField;
    default:
      LY_ASSERT_ALWAYS(kFile);
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Field

Field::~Field() {
  delete[] sPicture;
  delete[] lpszField;
}

char* Field::Deliver(char* lpszData, std::size_t cchData, const std::string& s) {
  // The extra byte is for the terminator. A text that does not fit is refused whole, not cut.
  if (lpszData == nullptr || s.size() + 1 > cchData) return nullptr;
  std::memcpy(lpszData, s.c_str(), s.size() + 1);
  return lpszData;
}

const char* Field::SetPicture(const char* lpcszPicture) {
  // The old picture is freed before the new one is copied, so lpcszPicture must not point into
  // sPicture.
  delete[] sPicture;
  sPicture = nullptr;
  bIsPassword = 0;
  char* copy = CopyText(lpcszPicture != nullptr ? lpcszPicture : "");
  if (copy == nullptr) {
    OutOfMemory();
    return nullptr;
  }
  sPicture = copy;
  // A B in either case anywhere in the picture marks a password field.
  bIsPassword = (std::strchr(sPicture, 'B') != nullptr || std::strchr(sPicture, 'b') != nullptr) ? 1 : 0;
  return sPicture;
}

const char* Field::ExpandAndSetPicture(const char* lpcszPicture) {
  char* expanded = expandstr(lpcszPicture != nullptr ? lpcszPicture : "");
  if (expanded == nullptr) {
    OutOfMemory();
    return nullptr;
  }
  const char* result = SetPicture(expanded);
  // SetPicture has made its own copy, so the expanded text can go.
  delete[] expanded;
  return result;
}

// Literals use up no input, and the walk ends when either side runs out. With "##:##", "0130"
// becomes "01:30", while "01" stays "01" because no literal is added after the last character.
// Text beyond the picture is cut.
bool Field::FormatText(std::string& s, bool bRemoveTrailingSpaces) const {
  const char* p = sPicture != nullptr ? sPicture : "";
  std::string out;
  std::size_t i = 0;
  char cPrev = 0;
  for (; i < s.size() && *p; ++p) {
    if (ispicchar(*p)) {
      char c = s[i++];
      ConvertForPicture(c, *p, cPrev);
      // ConvertForPicture gets the previous character as converted, not as typed.
      cPrev = c;
      out += c;
    } else {
      out += *p;
    }
  }
  if (bRemoveTrailingSpaces) TrimTrailing(out);
  s = out;
  return true;
}

void Field::UnformatText(std::string& s) const {
  const char* p = sPicture != nullptr ? sPicture : "";
  std::size_t picLen = std::strlen(p);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A character is dropped only if it equals the literal at its own index. "01:30" becomes
    // "0130", while a text that is already bare keeps its 3 at index 2.
    if (i < picLen && !ispicchar(p[i]) && s[i] == p[i]) continue;
    out += s[i];
  }
  s = out;
}

// Expects unformatted text: each character is held against the next position of the picture, with
// literals skipped. A text shorter than the picture passes, a longer one fails.
bool Field::HasValidCharsText(const char* s) const {
  const char* p = sPicture != nullptr ? sPicture : "";
  for (; *s; ++s) {
    while (*p && !ispicchar(*p)) ++p;
    if (*p == '\0') return false;
    if (isvalidchar(*s, *p) == 0) return false;
    ++p;
  }
  return true;
}

char* Field::Format(char* lpszData, std::size_t cchData, int bRemoveTrailingSpaces) {
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  if (!FormatText(s, bRemoveTrailingSpaces != 0)) return nullptr;
  return Deliver(lpszData, cchData, s);
}

char* Field::Unformat(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  UnformatText(s);
  return Deliver(lpszData, cchData, s);
}

char* Field::FormatFromFile(char* lpszData, std::size_t cchData) { return Format(lpszData, cchData, 1); }
char* Field::FormatToFile(char* lpszData, std::size_t cchData) { return Unformat(lpszData, cchData); }
char* Field::UnformatForEdit(char* lpszData, std::size_t cchData) { return Unformat(lpszData, cchData); }

// The limit is the full picture length, literals included, as the text may be formatted.
int Field::IsValid(const char* lpszData) {
  return lpszData != nullptr && std::strlen(lpszData) <= static_cast<std::size_t>(GetPictureLength()) ? 1 : 0;
}

int Field::HasValidChars(const char* lpszData) {
  return lpszData != nullptr && HasValidCharsText(lpszData) ? 1 : 0;
}

int Field::AdjustCursorToFormat(const char*, int& wCurPos) {
  const char* p = sPicture != nullptr ? sPicture : "";
  // wCurPos grows inside the loop, so literals reached only through the growth are counted as
  // well. With "##:##", position 3 becomes 4, while position 2 stays in front of the colon.
  for (int i = 0; i < wCurPos && p[i]; ++i)
    if (!ispicchar(p[i])) ++wCurPos;
  return wCurPos;
}

int Field::AdjustCursorToUnformat(const char*, int& wCurPos) {
  const char* p = sPicture != nullptr ? sPicture : "";
  // The loop runs to the starting position, because wCurPos shrinks on the way.
  const int iStart = wCurPos;
  for (int i = 0; i < iStart && p[i]; ++i)
    if (!ispicchar(p[i])) --wCurPos;
  return wCurPos;
}

char* Field::GetPicture(char* lpszPicOut, std::size_t cchOut) const {
  return Deliver(lpszPicOut, cchOut, sPicture != nullptr ? sPicture : "");
}

int Field::GetPicLen() const { return static_cast<int>(piclen(sPicture)); }

int Field::GetPictureLength() const { return sPicture != nullptr ? static_cast<int>(std::strlen(sPicture)) : 0; }

const char* Field::SetField(const char* lpcszfield) {
  // As in SetPicture, the old text is freed first, so the argument must not be lpszField itself.
  delete[] lpszField;
  lpszField = CopyText(lpcszfield != nullptr ? lpcszfield : "");
  if (lpszField == nullptr) OutOfMemory();
  return lpszField;
}

char* Field::GetField(char* lpszFOut, std::size_t cchOut) const {
  return Deliver(lpszFOut, cchOut, lpszField != nullptr ? lpszField : "");
}

int Field::GetFieldNameSize() const { return lpszField != nullptr ? static_cast<int>(std::strlen(lpszField)) : 0; }

// ---------------------------------------------------------------------------
// NumericField

NumericField::NumericField() { iCurrencyType = static_cast<int>(GetProfileInt("intl", "iNegCurr", 0)); }

// Derives everything the other methods need. "$###,###.##" gives prefix $, decimal character '.',
// grouping character ',' at a distance of 3, and 6 and 2 digit positions. The values of an earlier
// picture are reset first.
const char* NumericField::SetPicture(const char* lpcszPicture) {
  const char* p = lpcszPicture != nullptr ? lpcszPicture : "";
  const int n = static_cast<int>(std::strlen(p));
  cDelimChar = 0;
  iDelimDistance = 0;
  bBlankIfZero = 0;
  cPrefixChar = 0;
  bIsCurrency = 0;

  // A literal in front makes the field a currency field.
  if (n > 0 && !ispicchar(p[0])) {
    bIsCurrency = 1;
    cPrefixChar = p[0];
  }
  // Decimal character: the last literal, when the picture ends in a position
  // and that literal occurs only once (a repeated one groups digits).
  int iDecimal = -1;
  if (n > 0 && ispicchar(p[n - 1])) {
    for (int i = n - 1; i >= 1; --i) {
      if (!ispicchar(p[i])) {
        bool bRepeated = false;
        for (int j = 1; j < n; ++j)
          if (j != i && p[j] == p[i]) bRepeated = true;
        if (!bRepeated) iDecimal = i;
        break;
      }
    }
  }
  if (iDecimal >= 0) SetAlignChar(p[iDecimal]);
  // Grouping: the next literal towards the front, from index 2 on. The digits
  // of a group end at the decimal character, at a closing literal, or at the end.
  int iEnd = iDecimal >= 0 ? iDecimal : (n > 0 && !ispicchar(p[n - 1]) ? n - 1 : n);
  for (int i = iEnd - 1; i >= 2; --i) {
    if (!ispicchar(p[i])) {
      cDelimChar = p[i];
      iDelimDistance = iEnd - i - 1;
      break;
    }
  }
  bBlankIfZero = (std::strchr(p, 'Z') != nullptr || std::strchr(p, 'z') != nullptr) ? 1 : 0;
  // Must follow SetAlignChar, since the count splits at cAlignChar.
  CountDigits(p, cAlignChar, iCharsBeforeDecimal, iCharsAfterDecimal, 1);
  return Field::SetPicture(p);
}

// Expects an unformatted number with cAlignChar as its decimal character. Returns false, with s
// unchanged, if the integer part is too long for the picture.
bool NumericField::FormatNumber(std::string& s, bool bRemoveTrailingSpaces) const {
  const bool bNeg = !s.empty() && s[0] == '-';
  int iInt = 0, iFrac = 0;
  CountDigits(s.c_str(), cAlignChar, iInt, iFrac, 0);
  // A minus takes one digit position: with 6 positions, "-12345" fits and "-123456" does not.
  if (iCharsBeforeDecimal < iInt + (bNeg ? 1 : 0)) return false;
  std::size_t posAlign = cAlignChar != 0 ? s.find(cAlignChar) : std::string::npos;
  std::string intPart = s.substr(0, posAlign);
  std::string fracPart = posAlign != std::string::npos ? s.substr(posAlign + 1) : std::string();

  std::string out;
  if (bNeg) out += '-';
  // The prefix follows the minus, giving "-$5", the order NegativeCurrencyText builds on.
  if (cPrefixChar != 0) out += cPrefixChar;
  std::size_t remaining = intPart.size();
  for (char c : intPart) {
    --remaining;  // every character counts down, digit or not
    if (!IsDigit7(c)) continue;
    out += c;
    // A group ends where the characters left are a multiple of the distance. In "1234", 3 are left
    // after the 1, so the result is "1,234"; at 0 left nothing is added, which avoids a trailing
    // separator.
    if (cDelimChar != 0 && iDelimDistance > 0 && remaining > 0 &&
        remaining % static_cast<std::size_t>(iDelimDistance) == 0)
      out += cDelimChar;
  }
  const int iShown = Min(iCharsAfterDecimal, iFrac);
  // A decimal character at the very end is kept, so that a half-typed "12." does not lose it.
  if (iShown > 0 || (cAlignChar != 0 && !s.empty() && s.back() == cAlignChar)) out += cAlignChar;
  int iWritten = 0;
  for (char c : fracPart) {
    if (iWritten >= iShown) break;
    if (IsDigit7(c)) {
      out += c;  // further digits are cut, not rounded
      ++iWritten;
    }
  }
  if (bRemoveTrailingSpaces) TrimTrailing(out);
  s = out;
  return true;
}

char* NumericField::Format(char* lpszData, std::size_t cchData, int bRemoveTrailingSpaces) {
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  if (!FormatNumber(s, bRemoveTrailingSpaces != 0)) return nullptr;
  return Deliver(lpszData, cchData, s);
}

// Drops needless leading zeros and fills up the decimals. The stored form always uses '.' and has
// no grouping, prefix or blank for zero.
void NumericField::FormatZerosText(std::string& s, bool bStored) const {
  const char cAlign = bStored ? '.' : cAlignChar;
  const char cDelim = bStored ? 0 : cDelimChar;
  if (IsZeroValue(s.c_str())) {
    // Only the display goes blank for zero; the stored form still gets its digits.
    if (bBlankIfZero && !bStored) {
      s.clear();
    } else if (iCharsAfterDecimal == 0 || cAlign == 0) {
      s = "0";
    } else {
      s.clear();
      if (bIsCurrency && !bStored) s += cPrefixChar;
      s += '0';
      s += cAlign;
      s.append(static_cast<std::size_t>(iCharsAfterDecimal), '0');
    }
    return;
  }
  std::string out;
  bool bLeading = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (bLeading) {
      if (c == '0' && cAlign != 0 && i + 1 < s.size() && s[i + 1] == cAlign) {
        out += c;  // the zero directly before the decimal character stays
        continue;
      }
      // A sign or prefix passes through without ending the leading part, so "-$007" becomes "-$7".
      if (c == '0' || (cDelim != 0 && c == cDelim)) continue;
      if ((c >= '1' && c <= '9') || (cAlign != 0 && c == cAlign)) bLeading = false;
    }
    out += c;
  }
  if (cAlign != 0) {
    std::size_t posAlign = out.find(cAlign);
    int iFrac = 0;
    if (posAlign != std::string::npos)
      for (std::size_t i = posAlign + 1; i < out.size(); ++i)
        if (IsDigit7(out[i])) ++iFrac;
    // A missing decimal character is added before the zeros: with two decimals, "12" becomes
    // "12.00" and "7.5" becomes "7.50".
    if (posAlign == std::string::npos && iFrac == 0 && iCharsAfterDecimal > 0) out += cAlign;
    for (; iFrac < iCharsAfterDecimal; ++iFrac) out += '0';
  }
  s = out;
}

char* NumericField::FormatZeros(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  FormatZerosText(s, false);
  return Deliver(lpszData, cchData, s);
}

void NumericField::NegativeCurrencyText(std::string& s) const {
  // Only setting 0 uses parentheses: "-$5.00" becomes "($5.00)". With other settings the minus
  // stays.
  if (iCurrencyType == 0 && !s.empty() && s[0] == '-') s = "(" + s.substr(1) + ")";
}

void NumericField::UnNegativeCurrencyText(std::string& s) const {
  if (!s.empty() && s[0] == '(') {
    s[0] = '-';
    if (s.back() == ')') s.pop_back();
  }
}

char* NumericField::FormatNegativeCurrency(char* lpszData, std::size_t cchData) {
  LY_ASSERT(bIsCurrency, kFile);
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  NegativeCurrencyText(s);
  return Deliver(lpszData, cchData, s);
}

char* NumericField::UnformatNegativeCurrency(char* lpszData, std::size_t cchData) {
  LY_ASSERT(bIsCurrency, kFile);
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  UnNegativeCurrencyText(s);
  return Deliver(lpszData, cchData, s);
}

// With the picture "$###,###.##" and iCurrencyType 0, the stored "-1234.5" becomes "-$1,234.5",
// then "-$1,234.50" and last "($1,234.50)".
char* NumericField::FormatFromFile(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  // A zero never shows a sign ("-0.00" reads 0.00).
  if (!s.empty() && s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
  // Stored numbers use '.', but FormatNumber splits at the picture's own decimal character.
  std::size_t posPoint = s.find('.');
  if (posPoint != std::string::npos) {
    if (cAlignChar != 0)
      s[posPoint] = cAlignChar;
    else
      s.erase(posPoint);  // no decimals in the picture: the fraction is cut
  }
  if (!FormatNumber(s, true)) return nullptr;
  if (bIsCurrency) {
    // Zeros are filled in at the end of the text, so this has to come before the closing
    // parenthesis is added.
    FormatZerosText(s, false);
    NegativeCurrencyText(s);
  }
  return Deliver(lpszData, cchData, s);
}

bool NumericField::UnformatNumber(std::string& s) const {
  if (s.empty()) return true;
  std::size_t posDelim = cDelimChar != 0 ? s.find(cDelimChar) : std::string::npos;
  // iCounter is what the current group still owes. The first group may have any length, so it
  // starts with the position of the first separator. "1,234,567" passes; in "1,23,456" one
  // character is still owed at the second separator and the text is refused.
  int iCounter = posDelim != std::string::npos ? static_cast<int>(posDelim) : 0;
  if (s[0] == '-') --iCounter;
  bool bMinus = false;
  std::string out;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == ' ') continue;
    if (cDelimChar != 0 && c == cDelimChar) {
      if (iCounter > 0) return false;  // a group is cut short
      iCounter = iDelimDistance;
      continue;
    }
    --iCounter;
    if (cPrefixChar != 0 && c == cPrefixChar) continue;
    if (c == '-') {
      if (bMinus) return false;
      bMinus = true;
      out += c;
      continue;
    }
    if (IsParen(c)) {
      if (bIsCurrency) {
        // Parentheses may stand only at the two ends of a currency text.
        if (i != 0 && i != n - 1) return false;
        continue;
      }
      out += c;
      continue;
    }
    if (!IsDigit7(c) && !(cAlignChar != 0 && c == cAlignChar)) return false;
    out += c;
  }
  // s is replaced only on success; a refused text stays as it was.
  s = out;
  return true;
}

char* NumericField::Unformat(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  if (!UnformatNumber(s)) return nullptr;
  return Deliver(lpszData, cchData, s);
}

// With two decimals, "($1,234.5)" becomes "-$1,234.5", then "-1234.5" and is stored as "-1234.50".
char* NumericField::FormatToFile(char* lpszData, std::size_t cchData) {
  if (lpszData == nullptr) return nullptr;
  std::string s = lpszData;
  // "(...)" is a minus here: turn it back before the parentheses are dropped.
  if (bIsCurrency) UnNegativeCurrencyText(s);
  if (!UnformatNumber(s)) return nullptr;
  // Has to come before FormatZerosText, which would turn empty text into a zero.
  if (s.empty()) return Deliver(lpszData, cchData, s);  // a blank entry stays blank
  if (cAlignChar != 0) {
    std::size_t posAlign = s.find(cAlignChar);
    // Done before FormatZerosText, which looks for '.' in the stored form.
    if (posAlign != std::string::npos) s[posAlign] = '.';
  }
  FormatZerosText(s, true);
  return Deliver(lpszData, cchData, s);
}

int NumericField::HasValidChars(const char* lpszData) {
  if (lpszData == nullptr) return 0;
  if (*lpszData == '\0') return 1;
  const bool bNeg = lpszData[0] == '-';
  int iInt = 0, iFrac = 0;
  CountDigits(lpszData, cAlignChar, iInt, iFrac, 0);
  if (iInt + (bNeg ? 1 : 0) > iCharsBeforeDecimal) return 0;
  const std::size_t n = std::strlen(lpszData);
  int iAligns = 0;
  bool bDigit = false, bMinusAfterDigits = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = lpszData[i];
    if (IsDigit7(c)) {
      // A minus may follow the digits but not stand between them: "12-" passes, "12-3" does not.
      if (bMinusAfterDigits) return 0;
      bDigit = true;
    } else if (c == '-') {
      if (bDigit) bMinusAfterDigits = true;
    } else if (cAlignChar != 0 && c == cAlignChar) {
      // A second decimal character is refused.
      if (++iAligns > 1) return 0;
    } else if (IsParen(c)) {
      if (i != 0 && i != n - 1) return 0;
    } else if (!IsMarker(c)) {
      return 0;
    }
  }
  return 1;
}

int NumericField::IsValid(const char* lpszData) {
  if (lpszData == nullptr) return 0;
  if (*lpszData == '\0') return 1;
  std::string s = lpszData;
  // Also rejects cut-short groups, which HasValidChars does not look for.
  if (!UnformatNumber(s)) return 0;
  const bool bNeg = !s.empty() && s[0] == '-';
  int iInt = 0, iFrac = 0;
  CountDigits(s.c_str(), cAlignChar, iInt, iFrac, 0);
  // The same limit as in FormatNumber, with the minus taking a position.
  if (iInt + (bNeg ? 1 : 0) > iCharsBeforeDecimal) return 0;
  return HasValidChars(s.c_str());
}

// Counts the markers in the text and not in the picture, because where the grouping falls depends
// on the length of the number. In "$1,234", position 6 becomes 4.
int NumericField::AdjustCursorToUnformat(const char* lpszData, int& wCurPos) {
  if (lpszData == nullptr) return wCurPos;
  const int iStart = wCurPos;
  for (int i = 0; i < iStart && lpszData[i]; ++i)
    if (IsMarker(lpszData[i])) --wCurPos;
  return wCurPos;
}

int NumericField::AdjustCursorToFormat(const char* lpszData, int& wCurPos) {
  if (lpszData == nullptr) return wCurPos;
  int i = 0;
  if (wCurPos == 0 && IsMarker(lpszData[0])) {
    wCurPos = 1;  // step over a leading prefix or grouping character
    i = 1;
  }
  // lpszData is the formatted text. In "1,234", position 4 of the bare number becomes 5, as the
  // limit moves along with each marker passed.
  for (; i < wCurPos && lpszData[i]; ++i)
    if (IsMarker(lpszData[i])) ++wCurPos;
  return wCurPos;
}

// ---------------------------------------------------------------------------
// MemoField

char* MemoField::Format(char* lpszData, std::size_t, int) { return lpszData; }
// Memo text passes through unchanged in both directions, and the two checks below accept whatever
// they are given, null included.
char* MemoField::Unformat(char* lpszData, std::size_t) { return lpszData; }
int MemoField::IsValid(const char*) { return 1; }
int MemoField::HasValidChars(const char*) { return 1; }
