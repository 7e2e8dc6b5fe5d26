// Text and string utilities, the persistent counter AutoInc, security values
// and the justification routines that put values into fixed-width fields.
// Each justification routine works on a buffer of the field's width plus one byte.
#pragma once

char* Pad(char* lpszField, unsigned wLength);

// Operations with string uId of the program's string table (at most 199 characters).
int strnicmp(const char* sString, int iId, int iLength);
int strncmp(const char* sString, int iId, int iLength);
int lstrcmp(const char* lpcString, int iId);
const char* strstr(const char* sString, int iId);
char* strcpy(char* sDest, int iId);

// The next value of a counter kept in a four-byte file (LSB first), as decimal
// text in a static buffer that the next call overwrites. Null when the file cannot be opened.
char* AutoInc(const char* lpcszFileName, unsigned long dwStart);

long MakeSecurityValue(int iEditSec, int iDispSec);
void GetSecurityValues(long lSecurity, int& iEditSec, int& iDispSec);

void RemoveLeadingSpaces(char* lpszField, unsigned wLength);
void RemoveLeadingSpaces(char* lpszField, const char* lpSrc, unsigned wLength);
int GreaterThanZero(const char* lpcszData);
char* M_Strdup(const char* lpcszString);

void JustifyRight(char* lpszField, unsigned wSize);
void JustifyRightWith(char* lpszField, unsigned wSize, char cFiller);
void JustifyRightNoNULL(char* lpszField, unsigned wSize);
void JustifyRightNoNULL(char* lpszField, const char* lpcszData, unsigned wSize);
void RemoveTrailing(char* lpszOut, const char* lpData, unsigned wLen);
