// File access in the shape of the Windows 3.1 kernel: OpenFile with its
// open-file record, _lread/_lwrite/_llseek/_lclose, file length and
// race-free temporary and unique names.
//
// Handles are file descriptors. Paths may use '\' or '/'. Opening an existing
// file tries the exact path first, then a case-blind match of each missing
// component, so FUND.DBF finds fund.dbf; created files take the name as given.
// A failed open leaves the MS-DOS extended error code in OFSTRUCT::nErrCode
// (2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 32 sharing violation, 80 file exists, ...).
#pragma once

#include "wintypes.h"

// Longer than the 128 bytes of the original record: Linux paths are often long.
constexpr int OFS_MAXPATHNAME = 4096;

struct OFSTRUCT {
  BYTE cBytes = sizeof(OFSTRUCT) > 255 ? 255 : static_cast<BYTE>(sizeof(OFSTRUCT));
  BYTE fFixedDisk = 1;
  WORD nErrCode = 0;
  BYTE reserved[4] = {0, 0, 0, 0};
  char szPathName[OFS_MAXPATHNAME] = {0};
};

constexpr HFILE HFILE_ERROR = -1;

// Access (low two bits).
constexpr UINT OF_READ      = 0x0000;
constexpr UINT OF_WRITE     = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
// Sharing.
constexpr UINT OF_SHARE_COMPAT     = 0x0000;
constexpr UINT OF_SHARE_EXCLUSIVE  = 0x0010;
constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
constexpr UINT OF_SHARE_DENY_READ  = 0x0030;
constexpr UINT OF_SHARE_DENY_NONE  = 0x0040;
// Actions.
constexpr UINT OF_PARSE  = 0x0100;
constexpr UINT OF_DELETE = 0x0200;
constexpr UINT OF_VERIFY = 0x0400;
constexpr UINT OF_CANCEL = 0x0800;
constexpr UINT OF_CREATE = 0x1000;
constexpr UINT OF_PROMPT = 0x2000;
constexpr UINT OF_EXIST  = 0x4000;
constexpr UINT OF_REOPEN = 0x8000;

// Seek origins of _llseek.
constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;

// Opens, creates, tests or deletes a file. Returns the handle (for OF_EXIST
// and OF_DELETE a non-negative value, the file being closed again) or
// HFILE_ERROR with pOfs->nErrCode set. pOfs->szPathName receives the full path;
// with OF_REOPEN that path is opened instead of lpFileName.
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* pOfs, UINT uStyle);

// Creates (or empties) a file for reading and writing. iAttribute is ignored.
HFILE _lcreat(LPCSTR lpPathName, int iAttribute);
// Opens an existing file with the access and sharing bits of OpenFile.
HFILE _lopen(LPCSTR lpPathName, int iReadWrite);

// Reads up to cb bytes; returns the count read, 0 at the end, or (UINT)-1 on error.
UINT _lread(HFILE hFile, void* lpBuffer, UINT cb);
// Writes cb bytes; returns the count written or (UINT)-1 on error.
UINT _lwrite(HFILE hFile, const void* lpBuffer, UINT cb);
// Moves the position; returns the new position or -1.
long _llseek(HFILE hFile, long lOffset, int iOrigin);
// Closes the handle; returns 0 or HFILE_ERROR.
HFILE _lclose(HFILE hFile);
// Length of an open file in bytes, or -1.
long _filelength(HFILE hFile);
// Cuts or extends an open file to lLength bytes; 0 on success, -1 on failure.
int _chsize(HFILE hFile, long lLength);

// Forms a temporary file name in the system's temporary directory and creates
// the file atomically (mkstemp). The name is "<prefix>XXXXXX.TMP" with up to
// three characters of lpPrefix. cchTempFileName is the size of the buffer.
// Returns a non-zero number on success, 0 when the file could not be made or
// the name does not fit. cDriveLetter and uUnique are accepted for shape only:
// the file is always created so that no other program can take the name.
UINT GetTempFileName(BYTE cDriveLetter, LPCSTR lpPrefix, UINT uUnique, LPSTR lpTempFileName,
                     std::size_t cchTempFileName);

namespace platform {

// Creates a new empty file from a template whose last six characters before
// lpSuffix are "XXXXXX", in directory lpDir (null or empty: the current one).
// The full name goes to lpOut (cchOut bytes). Returns 1 on success, 0 otherwise
// (with errno-based MS-DOS code in *pErrCode when given).
int CreateUniqueFile(LPCSTR lpDir, LPCSTR lpTemplate, LPSTR lpOut, std::size_t cchOut,
                     WORD* pErrCode = nullptr);

// The MS-DOS extended error code for an errno value; bMissingDir turns ENOENT into 3.
WORD DosErrorFromErrno(int err, bool bMissingDir = false);

// The path as Linux spells it: '\' becomes '/'. An existing path is resolved
// case-blind, component by component, when the exact spelling is not there.
// Returns false when the result does not fit in cchOut.
bool NativePath(LPCSTR lpPath, LPSTR lpOut, std::size_t cchOut, bool bResolveCase = true);

// The system's temporary directory ($TMPDIR or /tmp).
const char* TempDirectory();

}  // namespace platform
