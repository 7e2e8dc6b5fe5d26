// Picture masks: the notation that says, position by position, which
// characters a field value may hold, how each is converted and which literal
// characters surround them; plus the system date settings and the stored date
// form (YYYYMMDD).
//
// Picture characters ("#AaBbLlSsUuXxZzPp"; case does not matter):
//   # Z   a digit 0-9              A     a letter A-Z, a-z
//   B U   any character, to upper  L     any character, to lower
//   S     any character, upper case at the start and after one of
//         " $()*,-./:[]\"          X P   any character, unchanged
// Letters and digits are classified by their 7-bit codes only. Every other
// character of an expanded picture is a literal.
//
// Repeat counts: a run of digits before a character stands for that many
// copies ("12#.2#" is twelve '#', '.', two '#'); 0 and 1 give one copy, a
// trailing count adds nothing, so a picture cannot hold a literal digit.
// Counts above kMaxPictureRepeat are taken as kMaxPictureRepeat.
//
// Every routine that writes into a caller's buffer takes the buffer's size and
// reports a result that does not fit (0) instead of writing past it.
#pragma once

#include <cstddef>

constexpr std::size_t kMaxPictureRepeat = 65535;
// expandstr keeps at most this many characters.
constexpr std::size_t kMaxExpandedPicture = 1023;

extern const char picchars[];

// While set, S positions are not converted (an editing layer may set it).
extern int bShiftKeyPressed;
// The previous converted character during formatstr.
extern char cPrevChar;
// Set by isvalidstr when the value holds a minus sign / a full stop.
extern int bNegative;
extern int bDecPoint;

int ispicchar(char c);
// Non-zero when c is acceptable at a position of picture character pic, 0 when
// it is not, -1 when pic is not a picture character.
int isvalidchar(char c, char pic);
// Converts c in place for picture character pic; prev is the character before it (0 at the start).
void ConvertForPicture(char& c, char pic, char prev);

// Writes the expanded picture of src; 1, or 0 when it does not fit in cchDest
// (dest then holds the part that fits, terminated).
int expandpic(char* dest, std::size_t cchDest, const char* src);
std::size_t piclen(const char* src);
// A new[]-allocated copy of the expanded picture (at most kMaxExpandedPicture
// characters); the caller frees it with delete[]. Null when memory runs out.
char* expandstr(const char* src);

// True when the picture holds at least one literal.
int isvalidpic(const char* pic);
// Checks a bare value against the positions of an expanded picture.
int isvalidstr(const char* str, const char* pic);
// The display form of src under the expanded picture pic; 1, or 0 when it does
// not fit (dest is then empty). Literals after the last filled position are not written.
int formatstr(char* dest, std::size_t cchDest, const char* src, const char* pic);
// src without the characters that equal the literal at the same position; dest
// may be src. 1, or 0 when it does not fit (dest is then empty).
int unformatstr(char* dest, std::size_t cchDest, const char* src, const char* pic);
// Cursor position in the display form -> in the bare value, and back.
int adjusttopic(const char* pic, int pos);
int adjustfrompic(const char* pic, int pos);
// Removes trailing spaces in place; returns s.
char* removetrailing(char* s);

// The intl settings iDate (0 M-D-Y, 1 D-M-Y, 2 Y-M-D) and sDate (sDate gets one
// character and the terminator: 2 bytes). An empty separator counts as "/".
void GetWindowsDateFormat(int& iDate, char* sDate);
// The stored date "%04d%02d%02d"; 1, or 0 when it does not fit.
int BuildDate(char* buffer, std::size_t cchBuffer, int iYear, int iMonth, int iDay);
// A stored date in the system order with the system separator; 1, or 0 when
// the stored text holds no date (buffer then empty) or the result does not fit.
int FormatDate(char* buffer, std::size_t cchBuffer, const char* date);

int GetCharacterFieldLengthGivenPict(const char* lpcszPicture);
int GetNumericFieldLengthGivenPictur(const char* lpcszPicture);
int GetNumericDecimalLengthGivenPict(const char* lpcszPicture);
