// Windows-1252 text: case mapping, the locale comparison and conversion to
// UTF-8 where text meets the screen, a PDF or the terminal.
//
// Case mapping: a-z and the accented letters 0xE0-0xFE (except 0xF7, the
// division sign) map to their capitals 0xC0-0xDE; 0x9A/0x8A (s caron),
// 0x9C/0x8C (oe), 0x9E/0x8E (z caron) and 0xFF/0x9F (y diaeresis) likewise.
// 0xDF (sharp s) and 0xB5 (micro) have no capital in this code page.
//
// Comparison (lstrcmp, lstrcmpi) is a three-level collation:
//   1. primary: blanks and punctuation < digits < letters; letters compare
//      alphabetically with accents ignored (e, é, è, E are one letter);
//   2. accents: the unaccented letter before its accented forms;
//   3. case (lstrcmp only): lower case before upper case.
// A level is consulted only when the earlier ones are equal over the whole text.
// Results are -1, 0 or 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "wintypes.h"

LPSTR AnsiUpper(LPSTR lpsz);
LPSTR AnsiLower(LPSTR lpsz);
UINT AnsiUpperBuff(LPSTR lpsz, UINT cch);
UINT AnsiLowerBuff(LPSTR lpsz, UINT cch);
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
BOOL IsCharAlpha(char c);
BOOL IsCharUpper(char c);
BOOL IsCharLower(char c);
BOOL IsCharAlphaNumeric(char c);

int lstrlen(LPCSTR lpsz);
int lstrcmp(LPCSTR lpsz1, LPCSTR lpsz2);
int lstrcmpi(LPCSTR lpsz1, LPCSTR lpsz2);

namespace platform {
// Windows-1252 bytes to UTF-8 (undefined bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D become U+FFFD).
std::string Cp1252ToUtf8(std::string_view text);
// UTF-8 to Windows-1252; characters the code page lacks become '?'.
std::string Utf8ToCp1252(std::string_view text);
// lstrcmp (withCase) or lstrcmpi of two texts given by length (no zero byte
// needed; a zero byte inside ends a text, as it would end a string).
int CollateN(const char* a, std::size_t na, const char* b, std::size_t nb, bool withCase);
// The first-level weight of a character (0 only for the zero byte): a text
// whose weights are smaller at the first place they differ sorts first.
unsigned CollationPrimary(unsigned char c);
}  // namespace platform
