// Byte-range locks (filelock.h): open-file-description locks, with the
// classic per-process locks where the kernel does not know them.
#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fileio.h"

namespace platform {
namespace {

// 1: OFD locks work, 0: not known yet, -1: the kernel refuses them.
std::atomic<int> g_ofd{0};

// While g_ofd is still 0 the OFD commands are chosen too, so the first real call doubles as the
// probe that settles it.
int Command(bool bSet, bool bWait) {
#ifdef F_OFD_SETLK
  if (g_ofd.load(std::memory_order_relaxed) >= 0) {
    if (!bSet) return F_OFD_GETLK;
    return bWait ? F_OFD_SETLKW : F_OFD_SETLK;
  }
#endif
  if (!bSet) return F_GETLK;
  return bWait ? F_SETLKW : F_SETLK;
}

// One fcntl call; falls back to the classic locks once when the kernel
// refuses the OFD commands (EINVAL).
int LockCall(HFILE h, bool bSet, bool bWait, struct flock* fl) {
  for (;;) {
    // A query overwrites the struct with its answer, so each attempt starts from a fresh copy and
    // *fl stays the request until the loop ends.
    struct flock copy = *fl;
    int cmd = Command(bSet, bWait);
    int r = fcntl(h, cmd, &copy);
#ifdef F_OFD_SETLK
    if (r < 0 && errno == EINVAL && (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK)) {
      g_ofd.store(-1, std::memory_order_relaxed);
      // This repeats at most once per call: with g_ofd at -1 Command returns only classic
      // commands, which the test above does not match.
      continue;
    }
    if (r == 0 && (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK))
      g_ofd.store(1, std::memory_order_relaxed);
#endif
    // Without bWait an interrupted call is returned as a failure.
    if (r < 0 && errno == EINTR && bWait) continue;
    *fl = copy;
    return r;
  }
}

struct flock Region(short type, std::int64_t lOffset, std::int64_t lLength) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(lOffset);
  fl.l_len = static_cast<off_t>(lLength);
  fl.l_pid = 0;  // must be 0 for OFD locks
  return fl;
}

}  // namespace

// fcntl grants a shared lock only on a handle open for reading and an exclusive one only on a
// handle open for writing.
bool LockRegion(HFILE hFile, std::int64_t lOffset, std::int64_t lLength, LockKind kind, bool bWait) {
  if (hFile < 0 || lOffset < 0 || lLength < 0) return false;
  struct flock fl = Region(kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, lOffset, lLength);
  return LockCall(hFile, true, bWait, &fl) == 0;
}

bool UnlockRegion(HFILE hFile, std::int64_t lOffset, std::int64_t lLength) {
  if (hFile < 0 || lOffset < 0 || lLength < 0) return false;
  // Unlocking part of a held region splits it: releasing offset 10, length 10 out of 0..99 leaves
  // 0..9 and 20..99 locked.
  struct flock fl = Region(F_UNLCK, lOffset, lLength);
  return LockCall(hFile, true, false, &fl) == 0;
}

bool RegionLockedElsewhere(HFILE hFile, std::int64_t lOffset, std::int64_t lLength, LockKind kind) {
  if (hFile < 0) return false;
  struct flock fl = Region(kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, lOffset, lLength);
  if (LockCall(hFile, false, false, &fl) != 0) return false;
  // The query sets l_type to F_UNLCK when nothing conflicts; otherwise it describes a lock in the
  // way.
  return fl.l_type != F_UNLCK;
}

bool LocksPerHandle() {
#ifdef F_OFD_SETLK
  if (g_ofd.load(std::memory_order_relaxed) == 0) {
    // Ask the kernel once, on a handle of our own.
    char name[OFS_MAXPATHNAME];
    // CreateUniqueFile closes the file it makes, so it is opened again by name. If either step
    // fails, g_ofd stays 0, the answer is false and the next call asks again.
    int fd = CreateUniqueFile(TempDirectory(), "lylkXXXXXX", name, sizeof name) ? open(name, O_RDWR) : -1;
    if (fd >= 0) {
      // The open descriptor keeps the file usable without its name, so nothing is left behind in
      // the temporary directory.
      unlink(name);
      struct flock fl = Region(F_RDLCK, 0, 1);
      // The result is ignored: what counts is that LockCall records in g_ofd whether the kernel
      // took the command.
      LockCall(fd, false, false, &fl);
      close(fd);
    }
  }
  return g_ofd.load(std::memory_order_relaxed) > 0;
#else
  return false;
#endif
}

bool SameFileAsPath(HFILE hFile, LPCSTR lpPath) {
  struct stat a{}, b{};
  if (hFile < 0 || fstat(hFile, &a) != 0) return false;
  char native[OFS_MAXPATHNAME];
  if (!NativePath(lpPath, native, sizeof native)) return false;
  if (stat(native, &b) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace platform

namespace platform {
bool FileIdentity(HFILE hFile, std::uint64_t* pDevice, std::uint64_t* pFile) {
  struct stat a{};
  if (hFile < 0 || fstat(hFile, &a) != 0) return false;
  *pDevice = static_cast<std::uint64_t>(a.st_dev);
  *pFile = static_cast<std::uint64_t>(a.st_ino);
  return true;
}
}  // namespace platform
