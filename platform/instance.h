// Program instances: whether another copy of a program is already running.
//
// A program takes an exclusive advisory lock (flock) on the file
// "<name>.lock" in the settings directory (profile.h) and holds it until it
// ends, so the lock goes away with the process even after a crash. A second
// copy of the same program finds the lock taken.
#pragma once

#include <string>

namespace platform {

enum class InstanceLock { Acquired, HeldElsewhere, Unavailable };

// Takes the lock of the program named lpszName (kept until the process ends).
// Unavailable when the lock file cannot be made (the program then runs as the
// only instance, since nothing else could have taken the lock either).
InstanceLock AcquireInstanceLock(const char* lpszName);
// Where the lock file of that program lives.
std::string InstanceLockPath(const char* lpszName);

}  // namespace platform
