// Byte-range locks on open files, shared between programs (and, through NFS
// and SMB servers that honour them, between machines).
//
// The locks are POSIX record locks owned by the open file description
// (F_OFD_SETLK / F_OFD_SETLKW): a lock belongs to the handle it was taken on,
// so closing another handle of the same file does not release it, and two
// handles of one file in one program exclude each other like two programs.
// Where the kernel lacks them the classic per-process fcntl locks are used
// (then locks of one program never exclude each other, and closing any
// handle of the file drops them all). Closing the handle that holds a lock,
// or the end of the program, releases it.
//
// A region is lOffset .. lOffset + lLength - 1; a length of 0 runs to the end
// of every possible file. Regions may lie beyond the end of the file.
#pragma once

#include <cstdint>

#include "wintypes.h"

namespace platform {

enum class LockKind { Shared, Exclusive };

// Takes a lock on the region. bWait: sleep until it is granted (an interrupted
// wait is resumed); otherwise fail at once when another handle holds a lock
// that conflicts. Taking a lock over a region this handle already holds
// converts it. True when granted.
bool LockRegion(HFILE hFile, std::int64_t lOffset, std::int64_t lLength, LockKind kind, bool bWait);
// Releases this handle's locks on the region. True on success.
bool UnlockRegion(HFILE hFile, std::int64_t lOffset, std::int64_t lLength);
// Whether another handle holds a lock on the region that conflicts with kind.
bool RegionLockedElsewhere(HFILE hFile, std::int64_t lOffset, std::int64_t lLength, LockKind kind);
// Whether the locks are owned by open file descriptions (false: per-process).
bool LocksPerHandle();
// Whether hFile is still the file that lpPath names (not removed or replaced
// by a rename since it was opened). A path that cannot be looked up counts as replaced.
bool SameFileAsPath(HFILE hFile, LPCSTR lpPath);

}  // namespace platform

namespace platform {
// The device and file numbers of an open file (its identity across renames).
bool FileIdentity(HFILE hFile, std::uint64_t* pDevice, std::uint64_t* pFile);
}  // namespace platform
