// Whole-file operations that the Windows 3.1 kernel lacks but a crash-safe
// table rebuild needs: an atomic replacing rename, flushing a file and its
// directory entry to the disk, and a file's time stamp.
//
// Paths follow fileio.h: '\' or '/' separate directories, and an existing
// file is found case-blind (so a rename onto FUND.DBF replaces fund.dbf).
#pragma once

#include "wintypes.h"

namespace platform {

// Renames lpFrom to lpTo, replacing an existing lpTo in one step: at every
// moment lpTo names either the old or the new file. Both must lie on one
// file system. False on failure (nothing changed).
bool ReplaceFile(LPCSTR lpFrom, LPCSTR lpTo);
// Writes the file's data through to the disk. False when it cannot be opened or flushed.
bool FlushFile(LPCSTR lpPath);
// Makes the directory entries (renames, creations) of the directory that
// holds lpPath durable.
bool FlushDirectoryOf(LPCSTR lpPath);
// The time of the last change of an open file's data, in seconds since
// 1970, or -1 when its status cannot be read.
long FileModificationTime(HFILE hFile);
// Whether lpPath names a symbolic link (nothing is to be emptied or written through one).
bool IsSymbolicLink(LPCSTR lpPath);

// What changes whenever an open file's data is written: its length and the
// time of its last data change to the nanosecond (as fine as the file system
// keeps it). False when its status cannot be read.
struct FileChange {
  unsigned long long qwLength = 0;
  long long llSeconds = 0;
  unsigned long dwNanoseconds = 0;
};
bool GetFileChange(HFILE hFile, FileChange* pChange);

// What an open file looks like from outside: its identity, links, length and
// the times of its last data change and last status change (a write, a
// truncation, a rename, a new or removed link all move the status time).
struct FileView {
  unsigned long long qwDevice = 0;
  unsigned long long qwFile = 0;
  unsigned long long qwLinks = 0;
  unsigned long long qwLength = 0;
  long long llModified = 0;  // nanoseconds since 1970
  long long llChanged = 0;   // nanoseconds since 1970
  bool operator==(const FileView&) const = default;
};
bool GetFileView(HFILE hFile, FileView* pView);
// The system's clock in nanoseconds since 1970 (the clock file times come from).
long long ClockNanoseconds();
// Whether a view taken after the clock read llClockBefore is bound to differ
// from any later view of the file once the file has changed: the file's last
// change lies far enough behind the clock that no later change can get the
// same time stamp, however coarse the file system's time stamps are (a tick
// of the kernel's clock; whole seconds where the file system keeps no more).
// This holds where the file's times come from this machine's clock (local
// file systems); for a network file system it is only as good as the clocks.
bool ViewOutlastsChanges(const FileView& view, long long llClockBefore);

}  // namespace platform
