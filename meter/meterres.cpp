// The meters' module: its string table (the names of the animation frames)
// and its bitmaps, registered with the platform on first use.
#include <cstddef>

#include "platform/bitmap.h"
#include "platform/resources.h"
#include "meter/meter.h"
#include "meter/meterframes.h"

namespace {

const StringResource kMeterStrings[] = {
    {1100, "WAIT1"},  {1101, "WAIT2"},  {1102, "WAIT3"},  {1103, "WAIT4"},  {1104, "WAIT5"},
    {1105, "WAIT6"},  {1106, "WAIT7"},  {1107, "QUERY1"}, {1108, "QUERY2"}, {1109, "QUERY3"},
    {1110, "QUERY4"}, {1111, "QUERY5"}, {1112, "QUERY6"}, {1113, "QUERY7"}, {1114, "QUERY8"},
};

}  // namespace

HINSTANCE MeterModule() {
  static HINSTANCE hInst = [] {
    HINSTANCE h = platform::CreateModuleInstance("meter");
    platform::AddStringTable(h, kMeterStrings, sizeof kMeterStrings / sizeof kMeterStrings[0]);
    for (std::size_t i = 0; i < kMeterFrameCount; ++i)
      platform::RegisterBitmapResource(h, kMeterFrames[i].lpszName, kMeterFrames[i].pBytes, kMeterFrames[i].cbBytes);
    return h;
  }();
  return hInst;
}
