// Builds small xBase tables byte by byte for the data engine tests, so that
// reading is tested against files the engine did not write itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "testutil.h"

namespace dbf {

struct Field {
  std::string name;
  char type;  // C N L D M
  int width;
  int decimals = 0;
  bool indexed = false;
};

struct Record {
  std::vector<std::string> values;  // text per field; padded here
  bool deleted = false;
};

inline void Put16(std::string& s, std::size_t at, unsigned v) { byteorder::Put16(s.data() + at, v); }
inline void Put32(std::string& s, std::size_t at, std::uint32_t v) { byteorder::Put32(s.data() + at, v); }

// The field text as stored: numbers right-aligned, everything else left-aligned, blank padded.
inline std::string Cell(const Field& f, const std::string& v) {
  std::string t = v.substr(0, static_cast<std::size_t>(f.width));
  std::string pad(static_cast<std::size_t>(f.width) - t.size(), ' ');
  return (f.type == 'N' || f.type == 'M') ? pad + t : t + pad;
}

inline std::string Table(const std::vector<Field>& fields, const std::vector<Record>& records) {
  bool memo = false;
  int recordSize = 1;
  for (const Field& f : fields) {
    recordSize += f.width;
    memo = memo || f.type == 'M';
  }
  const unsigned headerSize = 33 + 32 * static_cast<unsigned>(fields.size());
  std::string s(32, '\0');
  s[0] = static_cast<char>(memo ? 0x8B : 0x03);
  s[1] = 126;  // 2026-12-21
  s[2] = 12;
  s[3] = 21;
  Put32(s, 4, static_cast<std::uint32_t>(records.size()));
  Put16(s, 8, headerSize);
  Put16(s, 10, static_cast<unsigned>(recordSize));
  Put16(s, 30, 56 * static_cast<unsigned>(fields.size()) + 33);
  for (const Field& f : fields) {
    std::string d(32, '\0');
    for (std::size_t i = 0; i < f.name.size() && i < 10; ++i) d[i] = f.name[i];
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    d[31] = f.indexed ? 1 : 0;
    s += d;
  }
  s += '\x0D';
  for (const Record& r : records) {
    s += r.deleted ? '*' : ' ';
    for (std::size_t i = 0; i < fields.size(); ++i) s += Cell(fields[i], i < r.values.size() ? r.values[i] : "");
  }
  s += '\x1A';
  return s;
}

inline void Write(const std::string& path, const std::vector<Field>& fields, const std::vector<Record>& records) {
  testutil::WriteFile(path, Table(fields, records));
}

}  // namespace dbf
