// Positioned file access on file descriptors (pread/pwrite), retried on EINTR
// and on short transfers until the end of the file.
#include "platform/fileat.h"

#include "platform/faults.h"

#include <cerrno>
#include <unistd.h>

UINT _lreadat(HFILE hFile, long lOffset, void* lpBuffer, UINT cb) {
  if (hFile < 0 || lOffset < 0) return static_cast<UINT>(-1);
  if (platform::bFileFaults && platform::PlanRead(cb).bFail) return static_cast<UINT>(-1);  // tests only
  char* p = static_cast<char*>(lpBuffer);
  UINT done = 0;
  while (done < cb) {
    ssize_t n = ::pread(hFile, p + done, cb - done, static_cast<off_t>(lOffset) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return static_cast<UINT>(-1);
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

UINT _lwriteat(HFILE hFile, long lOffset, const void* lpBuffer, UINT cb) {
  if (hFile < 0 || lOffset < 0) return static_cast<UINT>(-1);
  bool bFault = false;
  if (platform::bFileFaults) {  // tests only: a failing or full disk
    platform::FaultPlan plan = platform::PlanWrite(hFile, lOffset, cb);
    cb = plan.cbAllowed;
    bFault = plan.bFail;
  }
  const char* p = static_cast<const char*>(lpBuffer);
  UINT done = 0;
  while (done < cb) {
    ssize_t n = ::pwrite(hFile, p + done, cb - done, static_cast<off_t>(lOffset) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return static_cast<UINT>(-1);
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  if (bFault) return static_cast<UINT>(-1);
  return done;
}
