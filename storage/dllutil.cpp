// Text and string utilities, the AutoInc counter file and the justification routines.
#include "dllutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/byteorder.h"
#include "platform/fileio.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "fileutil.h"
#include "strtable.h"

namespace {

// Fits text into fixed-width fields, compares and copies strings of the program's string table,
// packs two security levels into one long and advances a counter on disk. Each string-table
// overload loads its string into a local ResourceText that lives for that one call. The field
// routines end their result with a zero byte just past the width, except the three-argument
// JustifyRightNoNULL. AutoInc hands a value out after the write and the close have both succeeded.
constexpr const char* kModule = "DLLUTIL.CPP";
constexpr int kMaxResourceString = 200;  // 199 characters and the zero

// Calls EnsureStorageStrings before the load, so the overloads that take a string number need not
// do so themselves.
struct ResourceText {
  char text[kMaxResourceString];
  explicit ResourceText(int iId) {
    EnsureStorageStrings();
    LoadString(platform::GetProgramInstance(), static_cast<UINT>(iId), text, sizeof text);
  }
};

void ShowSystemError(unsigned uCode) {
  const char* text = SystemErrorText(uCode);
  // Declared at function level because text may point into it until MessageBox returns.
  char buf[64];
  if (text == nullptr) {
    std::snprintf(buf, sizeof buf, "Error %u", uCode);
    text = buf;
  }
  MessageBox(nullptr, text, "", MB_TASKMODAL | MB_ICONSTOP | MB_OK);
}

}  // namespace

char* Pad(char* lpszField, unsigned wLength) {
  // The count stops at wLength, so a field without a zero byte is accepted and gets no blanks.
  // "ab" with wLength 5 becomes "ab" and three blanks, with the zero at index 5.
  std::size_t n = strnlen(lpszField, wLength);
  std::memset(lpszField + n, ' ', wLength - n);
  lpszField[wLength] = 0;
  return lpszField;
}

int strnicmp(const char* sString, int iId, int iLength) {
  ResourceText r(iId);
  for (int i = 0; i < iLength; ++i) {
    char a = AnsiLowerChar(sString[i]), b = AnsiLowerChar(r.text[i]);
    // Compared as unsigned, so characters above 127 sort after the ASCII ones even where char is
    // signed.
    if (a != b) return static_cast<unsigned char>(a) < static_cast<unsigned char>(b) ? -1 : 1;
    if (a == 0) break;
  }
  return 0;
}

int strncmp(const char* sString, int iId, int iLength) {
  ResourceText r(iId);
  // A negative length counts as 0, which makes the two strings equal; cast directly it would
  // become a huge size.
  return std::strncmp(sString, r.text, static_cast<std::size_t>(iLength < 0 ? 0 : iLength));
}

int lstrcmp(const char* lpcString, int iId) {
  ResourceText r(iId);
  return ::lstrcmp(lpcString, static_cast<LPCSTR>(r.text));
}

const char* strstr(const char* sString, int iId) {
  ResourceText r(iId);
  // The result points into sString, not into r, so it stays valid after r is gone.
  return std::strstr(sString, r.text);
}

char* strcpy(char* sDest, int iId) {
  // sDest must have room for the whole string and its zero, up to kMaxResourceString bytes.
  ResourceText r(iId);
  return std::strcpy(sDest, r.text);
}

char* AutoInc(const char* lpcszFileName, unsigned long dwStart) {
  static char szValue[16];
  if (!LY_ASSERT(strlen (lpcszFileName) > 0, kModule)) return nullptr;
  bool existed = FileExists(lpcszFileName) != 0;
  OFSTRUCT ofs;
  HFILE h = OpenFile(lpcszFileName, &ofs, existed ? OF_READWRITE : (OF_CREATE | OF_READWRITE));
  if (h == HFILE_ERROR) {
    ShowSystemError(ofs.nErrCode);
    return nullptr;
  }
  // One less than the start, because the common step below adds 1: a new file, or one with fewer
  // than four bytes, yields dwStart itself. A stored 41 yields "42". The arithmetic is unsigned
  // 32-bit, so a dwStart of 0 wraps down and back to 0.
  std::uint32_t value = static_cast<std::uint32_t>(dwStart) - 1u;
  unsigned char bytes[4];
  if (existed && _lread(h, bytes, 4) == 4)
    value = byteorder::Get32(bytes);
  value += 1u;
  byteorder::Put32(bytes, value);
  // The read has moved the file position, so the write must first go back to the start to replace
  // the old value instead of following it.
  bool written = _llseek(h, 0, FILE_BEGIN) == 0 && _lwrite(h, bytes, 4) == 4;
  // A failed close counts as a failed write, since the data may not have reached the disk.
  if (_lclose(h) != 0) written = false;
  if (!written) {
    // The counter did not move on disk: handing the value out would repeat it later.
    ShowSystemError(29);
    return nullptr;
  }
  std::snprintf(szValue, sizeof szValue, "%lu", static_cast<unsigned long>(value));
  return szValue;
}

long MakeSecurityValue(int iEditSec, int iDispSec) {
  // The edit level goes into the high word and the display level into the low: 2 and 3 give 2 *
  // 65536 + 3 = 131075. Only the low 16 bits of each are kept.
  return static_cast<long>(MAKELONG(static_cast<WORD>(iDispSec), static_cast<WORD>(iEditSec)));
}

void GetSecurityValues(long lSecurity, int& iEditSec, int& iDispSec) {
  iEditSec = HIWORD(static_cast<DWORD>(lSecurity));
  iDispSec = LOWORD(static_cast<DWORD>(lSecurity));
}

void RemoveLeadingSpaces(char* lpszField, unsigned wLength) {
  // Bounds the strlen below, so the buffer must have wLength + 1 bytes.
  lpszField[wLength] = 0;
  std::size_t n = std::strlen(lpszField);
  std::size_t skip = 0;
  while (skip < n && lpszField[skip] == ' ') ++skip;
  std::memmove(lpszField, lpszField + skip, n - skip);
  // Clears all the rest of the field up to and including index wLength, so no bytes of the old
  // text remain behind the shortened one.
  std::memset(lpszField + (n - skip), 0, wLength + 1 - (n - skip));
}

void RemoveLeadingSpaces(char* lpszField, const char* lpSrc, unsigned wLength) {
  unsigned skip = 0;
  while (skip < wLength && lpSrc[skip] == ' ') ++skip;
  std::size_t n = strnlen(lpSrc + skip, wLength);
  std::memmove(lpszField, lpSrc + skip, n);
  std::memset(lpszField + n, 0, wLength + 1 - n);
}

int GreaterThanZero(const char* lpcszData) {
  if (!LY_ASSERT(lpcszData, kModule)) return 0;
  // Text that does not start with a number reads as 0 and gives 0.
  return std::atof(lpcszData) > 0.0 ? 1 : 0;
}

char* M_Strdup(const char* lpcszString) {
  if (!LY_ASSERT(lpcszString != NULL, kModule)) return nullptr;
  std::size_t wLen = std::strlen(lpcszString);
  // The result is not used: an empty string is still copied, as its single zero byte.
  LY_ASSERT(wLen > 0, kModule);
  // The caller owns the copy and releases it with free.
  char* lpszCopy = static_cast<char*>(std::malloc(wLen + 1));
  if (!LY_ASSERT(lpszCopy != NULL, kModule)) return nullptr;
  std::memcpy(lpszCopy, lpcszString, wLen + 1);
  return lpszCopy;
}

void JustifyRightWith(char* lpszField, unsigned wSize, char cFiller) {
  lpszField[wSize] = 0;
  std::size_t n = std::strlen(lpszField);
  // Source and target overlap when the text is longer than the gap, hence memmove, and the move
  // must come before the fill. "42" with size 5 and filler '0' becomes "00042".
  std::memmove(lpszField + (wSize - n), lpszField, n);
  std::memset(lpszField, cFiller, wSize - n);
  lpszField[wSize] = 0;
}

void JustifyRight(char* lpszField, unsigned wSize) { JustifyRightWith(lpszField, wSize, ' '); }

// Unlike the three-argument form, this one writes a zero at index wSize.
void JustifyRightNoNULL(char* lpszField, unsigned wSize) { JustifyRightWith(lpszField, wSize, ' '); }

void JustifyRightNoNULL(char* lpszField, const char* lpcszData, unsigned wSize) {
  std::size_t n = strnlen(lpcszData, wSize);
  // Writes exactly wSize bytes and no zero. The fill comes before the copy, so lpcszData must not
  // lie within lpszField.
  std::memset(lpszField, ' ', wSize - n);
  std::memcpy(lpszField + (wSize - n), lpcszData, n);
}

void RemoveTrailing(char* lpszOut, const char* lpData, unsigned wLen) {
  std::memmove(lpszOut, lpData, wLen);
  lpszOut[wLen] = 0;
  // Stops at i == 1, so the first character stays whatever it is: a field of blanks becomes one
  // blank, not an empty text. Zero bytes at the end are dropped like blanks.
  for (unsigned i = wLen; i > 1; --i) {
    char c = lpszOut[i - 1];
    if (c != ' ' && c != 0) break;
    lpszOut[i - 1] = 0;
  }
}
