// File access for the Win16-shaped layer: OpenFile and the handle calls over
// POSIX descriptors, the errno to MS-DOS error mapping, case-blind resolution
// of existing names and race-free temporary names.
#include "fileio.h"

#include "faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

bool CopyOut(const std::string& s, char* out, std::size_t cch) {
  if (out == nullptr || cch == 0) return false;
  if (s.size() >= cch) {
    out[0] = 0;
    return false;
  }
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

std::string Slashes(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 || stat(p.c_str(), &st) == 0;
}

// Finds the entry of directory dir whose name equals name case-blind.
bool MatchInDirectory(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      ok = true;
      if (name == e->d_name) break;  // an exact match wins
    }
  }
  closedir(d);
  return ok;
}

// Resolves each component that is not there as spelled by a case-blind match.
std::string ResolveCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string out;
  std::size_t pos = 0;
  if (path[0] == '/') {
    out = "/";
    pos = 1;
  }
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string comp = path.substr(pos, next - pos);
    if (!comp.empty()) {
      std::string candidate = out.empty() ? comp : (out.back() == '/' ? out + comp : out + "/" + comp);
      if (comp != "." && comp != ".." && !Exists(candidate)) {
        std::string dir = out.empty() ? "." : out;
        std::string found;
        if (MatchInDirectory(dir, comp, found))
          candidate = out.empty() ? found : (out.back() == '/' ? out + found : out + "/" + found);
        else
          return path;  // give up: the caller reports the original name missing
      }
      out = candidate;
    }
    pos = next + 1;
  }
  return out.empty() ? path : out;
}

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string base = cwd;
  std::string rel = path;
  while (rel.rfind("./", 0) == 0) rel.erase(0, 2);
  return base == "/" ? "/" + rel : base + "/" + rel;
}

}  // namespace

WORD DosErrorFromErrno(int err, bool bMissingDir) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return bMissingDir ? 3 : 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 87;
    case EEXIST: return 80;
    case EXDEV: return 17;
    case EBUSY:
    case ETXTBSY: return 32;
    case EAGAIN: return 33;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 29;
    case EIO: return 31;
    default: return 31;
  }
}

bool NativePath(LPCSTR lpPath, LPSTR lpOut, std::size_t cchOut, bool bResolveCase) {
  std::string p = Slashes(lpPath);
  if (bResolveCase) p = ResolveCase(p);
  return CopyOut(p, lpOut, cchOut);
}

const char* TempDirectory() {
  const char* t = std::getenv("TMPDIR");
  return (t != nullptr && *t != 0) ? t : "/tmp";
}

int CreateUniqueFile(LPCSTR lpDir, LPCSTR lpTemplate, LPSTR lpOut, std::size_t cchOut, WORD* pErrCode) {
  if (pErrCode) *pErrCode = 0;
  std::string tmpl = Slashes(lpTemplate);
  std::size_t x = tmpl.find("XXXXXX");
  if (x == std::string::npos) {
    if (pErrCode) *pErrCode = 87;
    return 0;
  }
  int suffix = static_cast<int>(tmpl.size() - (x + 6));
  std::string full;
  if (lpDir != nullptr && *lpDir != 0) {
    full = ResolveCase(Slashes(lpDir));
    if (full.back() != '/') full += '/';
  }
  full += tmpl;
  if (full.size() >= cchOut) {
    if (pErrCode) *pErrCode = 3;
    if (lpOut && cchOut) lpOut[0] = 0;
    return 0;
  }
  std::string buf = full;
  // mkstemps replaces the X's before the suffix and creates the file with O_EXCL.
  int fd = mkstemps(buf.data(), suffix);
  if (fd < 0) {
    if (pErrCode) *pErrCode = DosErrorFromErrno(errno, errno == ENOENT);
    lpOut[0] = 0;
    return 0;
  }
  close(fd);
  std::memcpy(lpOut, buf.c_str(), buf.size() + 1);
  return 1;
}

}  // namespace platform

using platform::DosErrorFromErrno;

HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* pOfs, UINT uStyle) {
  OFSTRUCT scratch;
  if (pOfs == nullptr) pOfs = &scratch;
  std::string name;
  if (uStyle & OF_REOPEN)
    name = pOfs->szPathName;
  else
    name = platform::Slashes(lpFileName);
  pOfs->nErrCode = 0;
  if (name.empty()) {
    pOfs->nErrCode = 2;
    return HFILE_ERROR;
  }
  const bool creating = (uStyle & OF_CREATE) != 0;
  std::string path = creating ? name : platform::ResolveCase(name);
  std::string full = platform::Absolute(path);
  if (full.size() >= sizeof pOfs->szPathName) {
    pOfs->nErrCode = 3;
    return HFILE_ERROR;
  }
  if (!(uStyle & OF_REOPEN)) std::memcpy(pOfs->szPathName, full.c_str(), full.size() + 1);

  auto fail = [&](int err) {
    bool missingDir = err == ENOENT && !platform::Exists(platform::ParentOf(path));
    pOfs->nErrCode = DosErrorFromErrno(err, missingDir);
    return HFILE_ERROR;
  };

  if (uStyle & OF_PARSE) return 0;
  if (uStyle & OF_DELETE) {
    if (unlink(path.c_str()) != 0) return fail(errno);
    return 1;
  }
  if (uStyle & OF_EXIST && !creating) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    return 1;
  }

  int flags = O_CLOEXEC;
  switch (uStyle & 3) {
    case OF_WRITE: flags |= O_WRONLY; break;
    case OF_READWRITE: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if (creating) {
    // Creating (or emptying) never goes through a symbolic link: the engine
    // writes its own files, not whatever a link in the table's directory names.
    flags |= O_CREAT | O_NOFOLLOW;
    if ((flags & O_ACCMODE) == O_RDONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
  }
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0 && creating && errno == ELOOP) return fail(EACCES);  // the name is a symbolic link
  if (fd < 0) return fail(errno);
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    close(fd);
    return fail(EISDIR);
  }
  // A created file is emptied only when it holds something: truncating an
  // empty file (a temporary file just made, say) would make some file
  // systems write it out at close, which costs a disk round trip.
  if (creating && (!known || st.st_size > 0) && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    return fail(err);
  }
  // Sharing: exclusive and deny modes hold an exclusive lock, deny-none a
  // shared one, so that a second exclusive opener sees a sharing violation.
  UINT share = uStyle & 0x70;
  if (share == OF_SHARE_EXCLUSIVE || share == OF_SHARE_DENY_WRITE || share == OF_SHARE_DENY_READ ||
      share == OF_SHARE_DENY_NONE) {
    int op = (share == OF_SHARE_DENY_NONE ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (flock(fd, op) != 0) {
      int err = errno;
      close(fd);
      pOfs->nErrCode = (err == EWOULDBLOCK) ? 32 : DosErrorFromErrno(err);
      return HFILE_ERROR;
    }
  }
  if (uStyle & OF_EXIST) {  // create plus exist test: make the file, then close it
    close(fd);
    return 1;
  }
  return fd;
}

HFILE _lcreat(LPCSTR lpPathName, int) {
  OFSTRUCT ofs;
  return OpenFile(lpPathName, &ofs, OF_CREATE | OF_READWRITE);
}

HFILE _lopen(LPCSTR lpPathName, int iReadWrite) {
  OFSTRUCT ofs;
  return OpenFile(lpPathName, &ofs, static_cast<UINT>(iReadWrite) & 0x73);
}

UINT _lread(HFILE hFile, void* lpBuffer, UINT cb) {
  if (hFile < 0) return static_cast<UINT>(-1);
  if (platform::bFileFaults && platform::PlanRead(cb).bFail) return static_cast<UINT>(-1);  // tests only
  std::size_t done = 0;
  char* p = static_cast<char*>(lpBuffer);
  while (done < cb) {
    ssize_t n = read(hFile, p + done, cb - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<UINT>(done) : static_cast<UINT>(-1);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<UINT>(done);
}

UINT _lwrite(HFILE hFile, const void* lpBuffer, UINT cb) {
  if (hFile < 0) return static_cast<UINT>(-1);
  bool bFault = false;
  if (platform::bFileFaults) {  // tests only: a failing or full disk
    platform::FaultPlan plan = platform::PlanWrite(hFile, static_cast<long>(lseek(hFile, 0, SEEK_CUR)), cb);
    cb = plan.cbAllowed;
    bFault = plan.bFail;
  }
  std::size_t done = 0;
  const char* p = static_cast<const char*>(lpBuffer);
  while (done < cb) {
    ssize_t n = write(hFile, p + done, cb - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<UINT>(done) : static_cast<UINT>(-1);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (bFault) return done ? static_cast<UINT>(done) : static_cast<UINT>(-1);
  return static_cast<UINT>(done);
}

long _llseek(HFILE hFile, long lOffset, int iOrigin) {
  int whence = iOrigin == FILE_CURRENT ? SEEK_CUR : iOrigin == FILE_END ? SEEK_END : SEEK_SET;
  off_t r = lseek(hFile, static_cast<off_t>(lOffset), whence);
  return r < 0 ? -1L : static_cast<long>(r);
}

HFILE _lclose(HFILE hFile) {
  if (hFile < 0) return HFILE_ERROR;
  return close(hFile) == 0 ? 0 : HFILE_ERROR;
}

long _filelength(HFILE hFile) {
  struct stat st;
  if (fstat(hFile, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

int _chsize(HFILE hFile, long lLength) {
  return ftruncate(hFile, static_cast<off_t>(lLength)) == 0 ? 0 : -1;
}

UINT GetTempFileName(BYTE, LPCSTR lpPrefix, UINT, LPSTR lpTempFileName, std::size_t cchTempFileName) {
  std::string prefix;
  for (int i = 0; lpPrefix != nullptr && lpPrefix[i] != 0 && i < 3; ++i) {
    char c = lpPrefix[i];
    if (c == '/' || c == '\\') continue;  // a prefix never names a directory
    prefix += c;
  }
  std::string tmpl = prefix + "XXXXXX.TMP";
  if (!platform::CreateUniqueFile(platform::TempDirectory(), tmpl.c_str(), lpTempFileName, cchTempFileName))
    return 0;
  // A non-zero number derived from the name, as callers only test for zero.
  UINT v = 0;
  for (const char* p = lpTempFileName; *p; ++p) v = v * 31u + static_cast<unsigned char>(*p);
  return v ? v : 1;
}
