// Byte order: 16- and 32-bit integers as every file of the system stores
// them, least significant byte first, read from and written to unaligned
// bytes. GetBig16/GetBig32 read the most-significant-first numbers of
// FoxPro memo files. Append16/Append32 add a number to the end of a byte
// string or vector (for building files and fixtures).
#pragma once

#include <cstdint>

namespace byteorder {

inline std::uint16_t Get16(const void* pv) {
  const auto* p = static_cast<const std::uint8_t*>(pv);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Get32(const void* pv) {
  const auto* p = static_cast<const std::uint8_t*>(pv);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void Put16(void* pv, std::uint32_t v) {
  auto* p = static_cast<std::uint8_t*>(pv);
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline void Put32(void* pv, std::uint32_t v) {
  auto* p = static_cast<std::uint8_t*>(pv);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t GetBig16(const void* pv) {
  const auto* p = static_cast<const std::uint8_t*>(pv);
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t GetBig32(const void* pv) {
  const auto* p = static_cast<const std::uint8_t*>(pv);
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Out: a std::string or a std::vector of a byte type.
template <class Out>
void Append16(Out& out, std::uint32_t v) {
  using Byte = typename Out::value_type;
  out.push_back(static_cast<Byte>(v & 0xFF));
  out.push_back(static_cast<Byte>((v >> 8) & 0xFF));
}

template <class Out>
void Append32(Out& out, std::uint32_t v) {
  using Byte = typename Out::value_type;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<Byte>((v >> (8 * i)) & 0xFF));
}

}  // namespace byteorder
