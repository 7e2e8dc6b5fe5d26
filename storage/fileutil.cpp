// File-name and file-copy utilities.
#include "fileutil.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/assertbox.h"
#include "platform/fileio.h"

namespace {

// Takes path names apart and rebuilds them, copies files and reads text lines from a handle. The
// name routines copy their input into a std::string, find the cut points with NameStart and
// ExtStart and write the result through Put, which limits it to the caller's buffer. Because of
// that copy, input and output may be the same buffer. A null input name counts as empty, except in
// AppendExt, which refuses it.
constexpr const char* kModule = "FILEUTIL.CPP";

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Index of the first character of the name part: after the last separator,
// else after a drive colon, else 0.
std::size_t NameStart(const std::string& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (IsSep(p[i - 1])) return i;
  // Reached only without a separator: "C:a.txt" gives 2, the index of 'a'.
  std::size_t colon = p.find(':');
  return colon == std::string::npos ? 0 : colon + 1;
}

// Index of the extension's dot within p (from the last dot of the name part), or npos.
std::size_t ExtStart(const std::string& p) {
  std::size_t n = NameStart(p);
  std::size_t dot = p.find_last_of('.');
  // A dot before the name belongs to a directory, so "dir.x/file" has no extension. A name such as
  // ".profile" is all extension, as its dot is at the name's start.
  return (dot == std::string::npos || dot < n) ? std::string::npos : dot;
}

bool Put(char* out, std::size_t cch, const std::string& s) {
  if (out == nullptr || cch == 0) return false;
  // Leaves one byte for the zero: "report" into 4 bytes stores "rep" and returns false.
  std::size_t n = s.size() < cch ? s.size() : cch - 1;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return n == s.size();
}

}  // namespace

int FileExists(const char* lpcszFile) {
  OFSTRUCT ofs;
  // OF_EXIST closes the file again after the test, so there is no handle to release.
  return OpenFile(lpcszFile, &ofs, OF_EXIST) != HFILE_ERROR ? 1 : 0;
}

int MakeUniqueFileName(char* lpUniqueName, std::size_t cchUniqueName, const char* lpcszDir) {
  return platform::CreateUniqueFile(lpcszDir, "CPXXXXXX", lpUniqueName, cchUniqueName);
}

int FileCopy(int iDest, int iSource) {
  constexpr UINT kChunk = 2048;
  char* buffer = static_cast<char*>(std::malloc(kChunk));
  if (buffer == nullptr) return 0;
  int result = 1;
  for (;;) {
    UINT n = _lread(iSource, buffer, kChunk);
    if (n == 0) break;
    // _lread reports failure as -1, which as a UINT is a huge count, so it must be caught before n
    // is used as a length for the write. A short write, as on a full disk, also ends the copy.
    if (n == static_cast<UINT>(-1) || _lwrite(iDest, buffer, n) != n) {
      result = 0;
      break;
    }
  }
  std::free(buffer);
  return result;
}

int FileCopy(const char* lpcDest, const char* lpcSource) {
  OFSTRUCT ofsSource, ofsDest;
  // The source is opened first, so a missing source leaves an existing destination as it was;
  // OF_CREATE would already have emptied it.
  HFILE hSource = OpenFile(lpcSource, &ofsSource, OF_READ);
  if (hSource == HFILE_ERROR) {
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  HFILE hDest = OpenFile(lpcDest, &ofsDest, OF_CREATE | OF_WRITE);
  if (hDest == HFILE_ERROR) {
    _lclose(hSource);
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  int result = FileCopy(hDest, hSource);
  _lclose(hSource);
  // Closing can report a write that failed late, so it decides the result too. A partly written
  // destination is left in place.
  if (_lclose(hDest) != 0) result = 0;
  return result;
}

int MakeValidFileName(char* cNewName, std::size_t cchNew, const char* cOldName) {
  std::string p = cOldName ? cOldName : "";
  std::size_t ext = ExtStart(p);
  if (ext != std::string::npos) p.erase(ext);
  std::size_t start = NameStart(p);
  std::string name;
  // The directory is kept as it is; only the name is filtered and cut to 8 characters. "C:\data\my
  // file-2024.txt" becomes "C:\data\myfile20".
  for (std::size_t i = start; i < p.size() && name.size() < 8; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') name += p[i];
  }
  std::string out = p.substr(0, start) + name;
  Put(cNewName, cchNew, out);
  return static_cast<int>(std::strlen(cNewName));
}

bool RemoveName(char* sNewName, std::size_t cchNew, const char* sOldName) {
  std::string p = sOldName ? sOldName : "";
  std::size_t start = NameStart(p);
  std::string dir = p.substr(0, start);
  if (!dir.empty() && IsSep(dir.back())) {
    // Drops the separator but not a drive colon: "C:\data\a.txt" gives "C:\data", and "C:a.txt"
    // gives "C:".
    dir.pop_back();
    if (dir.empty()) dir.assign(1, '/');  // a file in the root directory
  }
  return Put(sNewName, cchNew, dir);
}

bool RemoveExt(char* sNewName, std::size_t cchNew, const char* sOldName) {
  std::string p = sOldName ? sOldName : "";
  std::size_t ext = ExtStart(p);
  // Only the last extension goes: "a.b.c" becomes "a.b".
  if (ext != std::string::npos) p.erase(ext);
  return Put(sNewName, cchNew, p);
}

bool RemoveExtAtFirstDot(char* cNewName, std::size_t cchNew, const char* cOldName) {
  std::string p = cOldName ? cOldName : "";
  std::size_t dot = p.find('.');
  // A dot in the directory cuts there: "dir.x/file.txt" becomes "dir".
  if (dot != std::string::npos) p.erase(dot);
  return Put(cNewName, cchNew, p);
}

bool AppendExt(char* sNewName, std::size_t cchNew, const char* sOldName) {
  bool ok = LY_ASSERT(sNewName != NULL, kModule);
  ok = LY_ASSERT(sOldName != NULL, kModule) && ok;
  if (!ok) return false;
  // sNewName is input as well as output: its name part is kept, and its directory and extension
  // are dropped. "C:\out\report.tmp" with sOldName "data.dbf" becomes "report.dbf".
  std::string n = sNewName;
  std::string o = sOldName;
  std::size_t ext = ExtStart(n);
  if (ext != std::string::npos) n.erase(ext);
  n.erase(0, NameStart(n));
  std::size_t oext = ExtStart(o);
  if (oext != std::string::npos) n += o.substr(oext);
  return Put(sNewName, cchNew, n);
}

bool RemovePathAndExt(char* sNewName, std::size_t cchNew, const char* lpcOldName) {
  std::string p = lpcOldName ? lpcOldName : "";
  std::size_t ext = ExtStart(p);
  if (ext != std::string::npos) p.erase(ext);
  return Put(sNewName, cchNew, p.substr(NameStart(p)));
}

bool RemovePath(char* sNewName, std::size_t cchNew, const char* lpcOldName) {
  std::string p = lpcOldName ? lpcOldName : "";
  return Put(sNewName, cchNew, p.substr(NameStart(p)));
}

bool GetExtension(char* lpszExt, std::size_t cchExt, const char* lpcszName) {
  std::string p = lpcszName ? lpcszName : "";
  std::size_t ext = ExtStart(p);
  // The dot is part of the result, ".txt" for "a.b.txt"; without an extension the result is empty.
  return Put(lpszExt, cchExt, ext == std::string::npos ? std::string() : p.substr(ext));
}

const char* GetExtension(const char* szFileName) {
  if (szFileName == nullptr || *szFileName == 0) return nullptr;
  // Searches from the first dot of the whole text and leaves the dot out, unlike the buffer form:
  // "a.b.txt" gives "b.txt". The result points into szFileName.
  const char* dot = std::strchr(szFileName, '.');
  return dot ? dot + 1 : nullptr;
}

int ReadLine(int iFile, char* lpBuffer, unsigned uMax, bool* pbTooLong) {
  if (pbTooLong) *pbTooLong = false;
  if (lpBuffer == nullptr || uMax == 0) return 0;
  unsigned pos = 0;
  unsigned long stored = 0;
  bool endedByLineFeed = false;
  for (;;) {
    char c;
    if (_lread(iFile, &c, 1) != 1) break;
    lpBuffer[pos] = c;
    ++stored;
    // Wrapping at uMax keeps pos a valid index for the next byte and for the zero, and the rest of
    // a long line is still consumed, so the next call starts on a new line.
    if (++pos >= uMax) {
      pos = 0;
      if (pbTooLong) *pbTooLong = true;
    }
    if (c == '\n') {
      endedByLineFeed = true;
      break;
    }
  }
  // Steps back two bytes round the ring to overwrite the CR; adding uMax first keeps the unsigned
  // value from going below 0. For "ab" CR LF with uMax 4, pos has wrapped to 0 and end is (0 + 4 -
  // 2) % 4 = 2, which leaves "ab".
  unsigned end = stored > 1 ? (pos + uMax - 2) % uMax : pos;
  lpBuffer[end] = 0;
  return endedByLineFeed ? 1 : 0;
}
