// Fault injection in the file layer, for tests: after a given number of bytes
// the layer's reads or writes start to fail the way a damaged disk or a full
// one does. _lread, _lwrite, _lreadat and _lwriteat consult it; while no
// fault is set they pay one test of a flag.
//
// Kinds of fault (N = lAfterBytes, counted from SetFileFaults on):
//   FailWrite   the write that would take the total written past N stores
//               nothing and fails; so does every write after it.
//   ShortWrite  that write stores only the bytes up to N and reports that
//               shorter count; later writes store nothing and report 0.
//   DiskFull    as on a full disk: the write stores the bytes up to N and
//               fails (ENOSPC); later writes that would make a file longer
//               fail, while writes inside a file's present length succeed.
//   FailRead    the read that would take the total read past N fails
//               (nothing read); so does every read after it.
#pragma once

#include "wintypes.h"

namespace platform {

enum class FileFault { None, FailWrite, ShortWrite, DiskFull, FailRead };

struct FileFaults {
  FileFault kind = FileFault::None;
  long lAfterBytes = 0;
};

// Starts injecting (counting from zero); FileFault::None stops.
void SetFileFaults(const FileFaults& faults);
void ClearFileFaults();
// How many calls the fault has hit since SetFileFaults.
long FileFaultHits();
// Bytes counted towards the fault since SetFileFaults (written for the write
// faults, read for FailRead): with a large lAfterBytes, what an operation moves.
long FileFaultBytes();

// For the file calls. bFileFaults is set only while a fault is armed.
extern bool bFileFaults;

// What a transfer of cb bytes may do: move cbAllowed bytes, then report
// either the count moved (bFail false) or an error (bFail true).
struct FaultPlan {
  UINT cbAllowed = 0;
  bool bFail = false;
};
// lOffset is where the write starts (for the full disk: growing or not).
FaultPlan PlanWrite(HFILE hFile, long lOffset, UINT cb);
FaultPlan PlanRead(UINT cb);

}  // namespace platform
