// File-name and file-copy utilities. Paths follow the MS-DOS rules with both
// '\' and '/' accepted as separators: the directory part ends at the last
// separator (or the drive's colon), the extension is the part of the name from
// its last dot.
//
// Output buffers: every routine that writes a name takes the buffer's size
// (cchNew); a result that does not fit is cut at the buffer's end and the
// routine reports it (0 / false) instead of writing past the end.
#pragma once

#include <cstddef>

int FileExists(const char* lpcszFile);

// Forms "CPXXXXXX" with the six X replaced and creates that file, atomically,
// in lpcszDir (null: the current directory). lpUniqueName gets the name (with
// the directory when one was given). Returns 1 when the file was made, else 0.
int MakeUniqueFileName(char* lpUniqueName, std::size_t cchUniqueName, const char* lpcszDir = nullptr);

// Copies from the current position of iSource to the end. 1 on success, 0 when
// a read fails or a write stores fewer bytes than it was given.
int FileCopy(int iDest, int iSource);
int FileCopy(const char* lpcDest, const char* lpcSource);

int MakeValidFileName(char* cNewName, std::size_t cchNew, const char* cOldName);
bool RemoveName(char* sNewName, std::size_t cchNew, const char* sOldName);
bool RemoveExt(char* sNewName, std::size_t cchNew, const char* sOldName);
// Cuts at the first '.' (of the whole text, directory included).
bool RemoveExtAtFirstDot(char* cNewName, std::size_t cchNew, const char* cOldName);
bool AppendExt(char* sNewName, std::size_t cchNew, const char* sOldName);
bool RemovePathAndExt(char* sNewName, std::size_t cchNew, const char* lpcOldName);
bool RemovePath(char* sNewName, std::size_t cchNew, const char* lpcOldName);
bool GetExtension(char* lpszExt, std::size_t cchExt, const char* lpcszName);
const char* GetExtension(const char* szFileName);

// Reads one line byte by byte (CR LF ends it); the two last bytes are replaced
// by the terminating zero. Returns 1 when a line feed ended the line, 0 at the
// end of the file or on a read error. A line longer than the buffer wraps round
// to its start; *pbTooLong (when given) tells the caller so.
int ReadLine(int iFile, char* lpBuffer, unsigned uMax, bool* pbTooLong = nullptr);
