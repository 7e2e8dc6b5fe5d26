// File watches (filewatch.h): one inotify instance for the process, SIGIO
// when it holds notifications, a generation count per watched file.
#include "platform/filewatch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace platform {

struct WatchSlot {
  int iWatch = -1;
  int iUsers = 0;
  std::atomic<unsigned long long> qwGeneration{1};
};

namespace {

constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

struct Watches {
  std::mutex lock;
  int iNotify = -1;  // -1 before set-up, -2 when watching is not possible
  std::map<int, WatchSlot*> slots;
};

Watches& State() {
  static Watches* w = new Watches;  // lives as long as the process (handlers may run at exit)
  return *w;
}

std::atomic<int> g_pending{0};
std::atomic<bool> g_forked{false};
std::atomic<bool> g_enabled{true};

void OnNotification(int, siginfo_t*, void*) { g_pending.store(1); }
void OnFork() { g_forked.store(true); }

// Local file systems, where every write on this machine is a write the
// kernel sees (and so notifies).
bool LocalFileSystem(int fd) {
  struct statfs s;
  if (fstatfs(fd, &s) != 0) return false;
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0x794C7630UL:  // overlay
    case 0xF2F52010UL:  // f2fs
      return true;
    default:
      return false;
  }
}

// Under the lock: the instance, made on first use.
int Instance(Watches& w) {
  if (w.iNotify != -1) return w.iNotify;
  w.iNotify = -2;
  struct sigaction old {};
  if (sigaction(SIGIO, nullptr, &old) != 0) return -2;
  const bool bFree = (old.sa_flags & SA_SIGINFO) ? old.sa_sigaction == nullptr : old.sa_handler == SIG_DFL;
  if (!bFree) return -2;  // the program uses SIGIO (or ignores it) itself
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -2;
  struct sigaction sa {};
  sa.sa_sigaction = OnNotification;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGIO, &sa, nullptr) != 0 || fcntl(fd, F_SETOWN, getpid()) != 0 ||
      fcntl(fd, F_SETFL, O_NONBLOCK | O_ASYNC) != 0) {
    close(fd);
    return -2;
  }
  pthread_atfork(nullptr, nullptr, OnFork);
  w.iNotify = fd;
  return fd;
}

// Under the lock: every notification read, each watch it names moved on.
void Drain(Watches& w) {
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(w.iNotify, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (e->mask & IN_Q_OVERFLOW) {
        for (auto& [wd, slot] : w.slots) slot->qwGeneration.fetch_add(1);
      } else {
        auto it = w.slots.find(e->wd);
        if (it != w.slots.end()) it->second->qwGeneration.fetch_add(1);
      }
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
    }
  }
}

}  // namespace

bool FileWatch::Watch(HFILE hFile) {
  Stop();
  if (hFile < 0 || g_forked.load() || !g_enabled.load() || !LocalFileSystem(hFile)) return false;
  Watches& w = State();
  std::lock_guard<std::mutex> guard(w.lock);
  int fd = Instance(w);
  if (fd < 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", hFile);
  int wd = inotify_add_watch(fd, path, kEvents);
  if (wd < 0) return false;
  WatchSlot*& slot = w.slots[wd];
  if (slot == nullptr) {
    slot = new WatchSlot;
    slot->iWatch = wd;
  }
  ++slot->iUsers;
  mySlot = slot;
  // Whatever was noted before this watch began counts as a change.
  slot->qwGeneration.fetch_add(1);
  qwSeen = 0;
  return true;
}

void FileWatch::SetEnabled(bool bEnabled) { g_enabled.store(bEnabled); }

void FileWatch::Stop() {
  if (mySlot == nullptr) return;
  Watches& w = State();
  std::lock_guard<std::mutex> guard(w.lock);
  if (--mySlot->iUsers == 0) {
    if (!g_forked.load() && w.iNotify >= 0) inotify_rm_watch(w.iNotify, mySlot->iWatch);
    w.slots.erase(mySlot->iWatch);
    delete mySlot;
  }
  mySlot = nullptr;
}

// Whether the notifications still reach this thread's flag: the handler is
// still ours (a program may install its own later) and this thread does not
// block SIGIO (a signal blocked here could wait in another thread that
// blocks it too).
bool StillDelivered() {
  struct sigaction now {};
  if (sigaction(SIGIO, nullptr, &now) != 0 || !(now.sa_flags & SA_SIGINFO) || now.sa_sigaction != OnNotification)
    return false;
  sigset_t mask;
  return pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGIO) == 0;
}

bool FileWatch::Reset() {
  if (mySlot == nullptr) return false;
  if (!StillDelivered()) {
    Stop();
    return false;
  }
  if (g_pending.load()) {
    Watches& w = State();
    std::lock_guard<std::mutex> guard(w.lock);
    g_pending.store(0);  // before the read: a notification after it raises the flag again
    Drain(w);
  }
  qwSeen = mySlot->qwGeneration.load();
  return true;
}

bool FileWatch::MayHaveChangedChecked() {
  if (mySlot != nullptr && --uUntilDeliveryCheck == 0) {
    uUntilDeliveryCheck = kDeliveryCheckEvery;
    if (!StillDelivered()) {
      Stop();
      return true;
    }
  }
  return MayHaveChanged();
}

bool FileWatch::MayHaveChanged() {
  if (mySlot == nullptr || g_forked.load(std::memory_order_relaxed)) return true;
  if (g_pending.load()) {
    Watches& w = State();
    std::lock_guard<std::mutex> guard(w.lock);
    g_pending.store(0);
    Drain(w);
  }
  return mySlot->qwGeneration.load() != qwSeen;
}

}  // namespace platform
