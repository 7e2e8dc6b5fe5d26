// Fault injection in the file layer: the armed fault and its byte counters
// (see faults.h).
#include "platform/faults.h"

#include <sys/stat.h>

namespace platform {

bool bFileFaults = false;

namespace {

FileFaults g_faults;
long g_lDone = 0;  // bytes moved since the fault was armed
long g_lHits = 0;
// Set once a call would pass the limit and cleared only by SetFileFaults, so later calls are hit
// even when they would fit.
bool g_bTripped = false;

}  // namespace

void SetFileFaults(const FileFaults& faults) {
  g_faults = faults;
  g_lDone = 0;
  g_lHits = 0;
  g_bTripped = false;
  bFileFaults = faults.kind != FileFault::None;
}

// This also zeroes the counters, so read FileFaultHits and FileFaultBytes before calling it.
void ClearFileFaults() { SetFileFaults(FileFaults{}); }

long FileFaultHits() { return g_lHits; }

long FileFaultBytes() { return g_lDone; }

FaultPlan PlanWrite(HFILE hFile, long lOffset, UINT cb) {
  FaultPlan plan;
  plan.cbAllowed = cb;
  FileFault kind = g_faults.kind;
  if (kind != FileFault::FailWrite && kind != FileFault::ShortWrite && kind != FileFault::DiskFull) return plan;
  long lRoom = g_faults.lAfterBytes - g_lDone;
  if (lRoom < 0) lRoom = 0;
  if (kind == FileFault::DiskFull && g_bTripped) {
    // A full disk still takes bytes over ones a file already has.
    struct stat st;
    long lLength = fstat(hFile, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    if (lOffset >= 0 && lOffset + static_cast<long>(cb) <= lLength) return plan;
    ++g_lHits;
    // With a file length of 100, 20 bytes at offset 90 store 10 and fail; at offset 100 or beyond
    // nothing is stored.
    plan.cbAllowed = lOffset >= 0 && lOffset < lLength ? static_cast<UINT>(lLength - lOffset) : 0;
    plan.bFail = true;
    return plan;
  }
  // A write that exactly reaches the limit still passes: with a limit of 100 and 90 done, 10 bytes
  // go through, while 20 trip the fault with 10 bytes of room.
  if (!g_bTripped && static_cast<long>(cb) <= lRoom) {
    g_lDone += cb;
    return plan;
  }
  ++g_lHits;
  bool bFirst = !g_bTripped;
  g_bTripped = true;
  switch (kind) {
    case FileFault::FailWrite:
      plan.cbAllowed = 0;
      plan.bFail = true;
      break;
    case FileFault::ShortWrite:
      plan.cbAllowed = bFirst ? static_cast<UINT>(lRoom) : 0;
      break;
    default:  // DiskFull, the first time
      plan.cbAllowed = static_cast<UINT>(lRoom);
      plan.bFail = true;
      break;
  }
  g_lDone += plan.cbAllowed;
  return plan;
}

FaultPlan PlanRead(UINT cb) {
  FaultPlan plan;
  plan.cbAllowed = cb;
  if (g_faults.kind != FileFault::FailRead) return plan;
  // Counts the bytes asked for, before the read takes place, so a read that meets the end of the
  // file still adds its full cb.
  if (!g_bTripped && g_lDone + static_cast<long>(cb) <= g_faults.lAfterBytes) {
    g_lDone += cb;
    return plan;
  }
  g_bTripped = true;
  ++g_lHits;
  plan.cbAllowed = 0;
  plan.bFail = true;
  return plan;
}

}  // namespace platform
