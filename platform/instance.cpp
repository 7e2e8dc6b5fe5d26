// Program instances through a lock file held with flock.
#include "instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "profile.h"

namespace platform {

namespace {

// Makes every missing directory of path (like mkdir -p).
void MakeDirectories(const std::string& path) {
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (!part.empty()) ::mkdir(part.c_str(), 0700);
    }
  }
}

}  // namespace

std::string InstanceLockPath(const char* lpszName) {
  return SettingsDirectory() + "/" + (lpszName ? lpszName : "program") + ".lock";
}

InstanceLock AcquireInstanceLock(const char* lpszName) {
  MakeDirectories(SettingsDirectory());
  std::string path = InstanceLockPath(lpszName);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceLock::Unavailable;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
  }
  // The descriptor stays open (and the lock held) until the process ends.
  return InstanceLock::Acquired;
}

}  // namespace platform
