// Replacing renames, flushes and time stamps over the POSIX calls.
#include "fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "fileio.h"

namespace {

// An empty result stands for a null path, an empty one or one too long for the buffer; callers
// test for it before any system call.
std::string Native(LPCSTR p) {
  char out[OFS_MAXPATHNAME];
  if (!p || !platform::NativePath(p, out, sizeof out, true)) return std::string();
  return out;
}

}  // namespace

namespace platform {

// For a replacement that survives a crash, flush lpFrom before this call and the directory after
// it; the rename itself forces nothing to the disk. An existing target keeps its own spelling:
// DATA\FUND.DBF replaces data/fund.dbf if that is what is there.
bool ReplaceFile(LPCSTR lpFrom, LPCSTR lpTo) {
  std::string from = Native(lpFrom), to = Native(lpTo);
  if (from.empty() || to.empty()) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool FlushFile(LPCSTR lpPath) {
  std::string p = Native(lpPath);
  if (p.empty()) return false;
  // fsync works on the file, not on this descriptor's writes, so a read-only open also flushes
  // what other handles wrote.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when fsync failed.
  return ::close(fd) == 0 && ok;
}

bool FlushDirectoryOf(LPCSTR lpPath) {
  std::string p = Native(lpPath);
  if (p.empty()) return false;
  std::size_t slash = p.rfind('/');
  // fund.dbf gives ".", /fund.dbf gives "/" and data/fund.dbf gives "data".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

long FileModificationTime(HFILE hFile) {
  struct stat st;
  if (hFile < 0 || ::fstat(hFile, &st) != 0) return -1;
  return static_cast<long>(st.st_mtime);
}

bool GetFileChange(HFILE hFile, FileChange* pChange) {
  struct stat st;
  if (hFile < 0 || pChange == nullptr || ::fstat(hFile, &st) != 0) return false;
  pChange->qwLength = static_cast<unsigned long long>(st.st_size);
  pChange->llSeconds = static_cast<long long>(st.st_mtim.tv_sec);
  pChange->dwNanoseconds = static_cast<unsigned long>(st.st_mtim.tv_nsec);
  return true;
}

bool GetFileView(HFILE hFile, FileView* pView) {
  struct stat st;
  if (hFile < 0 || pView == nullptr || ::fstat(hFile, &st) != 0) return false;
  pView->qwDevice = static_cast<unsigned long long>(st.st_dev);
  pView->qwFile = static_cast<unsigned long long>(st.st_ino);
  pView->qwLinks = static_cast<unsigned long long>(st.st_nlink);
  pView->qwLength = static_cast<unsigned long long>(st.st_size);
  // Seconds and fraction become one count, so 1.5 s is 1500000000 and two times compare as plain
  // integers.
  pView->llModified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  pView->llChanged = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return true;
}

long long ClockNanoseconds() {
  struct timespec ts;
  // ViewOutlastsChanges takes 0 as an unknown clock and then answers false.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool ViewOutlastsChanges(const FileView& view, long long llClockBefore) {
  // File times come from the kernel's coarse clock: one tick behind the
  // clock at most. Two ticks (at least 20 ms) of distance leave room for it.
  static const long long llMargin = [] {
    struct timespec res;
    long long tick = clock_getres(CLOCK_REALTIME_COARSE, &res) == 0
                         ? static_cast<long long>(res.tv_sec) * 1000000000LL + res.tv_nsec
                         : 10000000LL;
    // A 4 ms tick gives 8 ms, raised to 20 ms; the 10 ms fallback gives exactly 20 ms.
    return std::max(2 * tick, 20000000LL);
  }();
  // A program can set the modification time back, but doing so moves the status time, so the later
  // of the two counts.
  const long long llLatest = std::max(view.llModified, view.llChanged);
  // Times without a fraction of a second: a file system that keeps whole
  // seconds (or two, as FAT does).
  const bool bWholeSeconds = view.llModified % 1000000000LL == 0 && view.llChanged % 1000000000LL == 0;
  // Three seconds exceed the two-second step of FAT: a file stamped at 10 s passes once the clock
  // read 13 s. A fine-grained time that happens to fall on whole seconds merely waits longer.
  const long long llNeed = bWholeSeconds ? 3000000000LL : llMargin;
  // The clock must be read before the view is taken; a change between the two is then too recent
  // to pass.
  return llClockBefore != 0 && llLatest <= llClockBefore - llNeed;
}

bool IsSymbolicLink(LPCSTR lpPath) {
  char native[OFS_MAXPATHNAME];
  if (!lpPath || !NativePath(lpPath, native, sizeof native)) return false;
  struct stat st {};
  // lstat looks at the link itself, so a link whose target is gone still counts; a missing name
  // gives false.
  return lstat(native, &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace platform
