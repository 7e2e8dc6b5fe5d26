// Positioned file access: read or write at an explicit offset in one call,
// without moving the handle's position. The storage drivers work at explicit
// positions on every operation; this spares them a seek per read or write.
#pragma once

#include "wintypes.h"

// Reads up to cb bytes at lOffset; returns the count read (short at the end of
// the file) or (UINT)-1 on error.
UINT _lreadat(HFILE hFile, long lOffset, void* lpBuffer, UINT cb);
// Writes cb bytes at lOffset (extending the file as needed); returns the count
// written or (UINT)-1 on error.
UINT _lwriteat(HFILE hFile, long lOffset, const void* lpBuffer, UINT cb);
