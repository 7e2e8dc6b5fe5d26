// Tests of the byte-order helpers: the stored bytes of known numbers, unaligned.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byteorder.h"

// Each sample value goes through the fixed-buffer writers, the readers and the appenders, and is
// compared with hand-written bytes rather than by round trip, so matching mistakes in a writer and
// a reader still show.
TEST(ByteOrder, NumbersAsStoredLeastSignificantByteFirst) {
  struct Case {
    std::uint32_t v;
    const char* bytes;  // four bytes, least significant first
  };
  const Case cases[] = {{0, "\x00\x00\x00\x00"},
                        {0x12345678u, "\x78\x56\x34\x12"},
                        {0xFFFFFFFEu, "\xFE\xFF\xFF\xFF"},
                        {0x80000001u, "\x01\x00\x00\x80"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    // The explicit length keeps zero bytes; from the pointer alone, the string for 0 would be
    // empty.
    const std::string want(c.bytes, 4);
    char buf[7] = {'x', 'x', 'x', 'x', 'x', 'x', 'x'};  // odd offset: unaligned
    byteorder::Put32(buf + 1, c.v);
    EXPECT_EQ(want, std::string(buf + 1, 4));
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ('x', buf[5]);
    EXPECT_EQ(c.v, byteorder::Get32(want.data()));
    EXPECT_EQ(c.v & 0xFFFF, byteorder::Get16(want.data()));
    // Overwrites buf[3] and buf[4], so buf[5] must still hold its filler.
    byteorder::Put16(buf + 3, c.v);  // only the low 16 bits are stored
    EXPECT_EQ(want.substr(0, 2), std::string(buf + 3, 2));
    EXPECT_EQ('x', buf[5]);
    std::string big(want.rbegin(), want.rend());
    EXPECT_EQ(c.v, byteorder::GetBig32(big.data()));
    // Reversed, 0x12345678 is stored as 12 34 56 78, so the first two bytes give the high half,
    // 0x1234, where Get16 above gave 0x5678.
    EXPECT_EQ(c.v >> 16, byteorder::GetBig16(big.data()));
    std::string s = "A";
    byteorder::Append32(s, c.v);
    byteorder::Append16(s, c.v);
    EXPECT_EQ("A" + want + want.substr(0, 2), s);
    std::vector<unsigned char> v;
    byteorder::Append32(v, c.v);
    EXPECT_EQ(want, std::string(v.begin(), v.end()));
  }
}
