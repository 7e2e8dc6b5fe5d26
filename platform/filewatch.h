// Watches on open files that say, without a system call, whether anything
// may have written the file since a given moment.
//
// The kernel's file notifications (inotify) report every write, truncation,
// change of links (a rename over the file, its removal) and rename of the
// watched file by any program on this machine; they arrive as SIGIO, whose
// handler only raises a flag. MayHaveChanged costs a load of that flag until
// something changed any watched file; then the notifications are read once
// and the watches they name move on.
//
// Not every file can be watched: a file on a network file system (other
// machines' writes raise no notification), a process forked from the one that
// set the watches up, a program that uses SIGIO itself (or blocks it in the
// thread that asks), a kernel without inotify. Watch then fails and the caller asks the file itself (fileops.h).
// A writer that changes the file only through a shared memory mapping raises
// no notification either.
#pragma once

#include "wintypes.h"

namespace platform {

struct WatchSlot;

class FileWatch {
 public:
  FileWatch() = default;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  ~FileWatch() { Stop(); }

  // Watches the file open as hFile (the file, whatever its name becomes);
  // false when it cannot be watched. A watch already held is given up first.
  bool Watch(HFILE hFile);
  void Stop();
  bool Watching() const { return mySlot != nullptr; }
  // Takes now as the moment MayHaveChanged looks back to; false (and the
  // watch given up) when notifications no longer reach this thread (the
  // program put in a SIGIO handler of its own, or this thread blocks SIGIO).
  bool Reset();
  // Whether the file may have changed since the last Reset (true when not watching).
  bool MayHaveChanged();
  // As MayHaveChanged, and every so many calls (kDeliveryCheckEvery) also
  // whether notifications still reach this thread, as Reset checks (two
  // system calls then): a program that blocks SIGIO or puts in a handler of
  // its own after a Reset is trusted for that many calls at most.
  static constexpr unsigned kDeliveryCheckEvery = 64;
  bool MayHaveChangedChecked();
  // Off: no file is watched from then on (as on a network file system); for
  // tests of the way taken without watches.
  static void SetEnabled(bool bEnabled);

 private:
  WatchSlot* mySlot = nullptr;
  unsigned long long qwSeen = 0;
  unsigned uUntilDeliveryCheck = kDeliveryCheckEvery;
};

}  // namespace platform
