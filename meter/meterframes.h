// The animation frames of the query meter, "QUERY1" to "QUERY8", and the
// bitmap "LYR_EMPTYBIT": device-independent bitmaps (with their file header)
// drawn at build time by tools/mkqueryframes into meterframes.cpp.
#pragma once

#include <cstddef>

struct MeterFrameData {
  const char* lpszName;
  const unsigned char* pBytes;
  std::size_t cbBytes;
};

extern const MeterFrameData kMeterFrames[];
extern const std::size_t kMeterFrameCount;
