// Builds FoxPro tables with their .FPT memo file byte by byte from the
// published layout, so that reading is tested against files this engine never
// wrote:
//   table header, 32 bytes: 0 version (0x30 Visual FoxPro, 0xF5 FoxPro 2 with
//     memo), 1-3 date, 4 record count, 8 header size, 10 record size,
//     28 table flags (0x02: has a memo file), 29 code page mark
//   descriptors, 32 bytes: 0 name, 11 type, 12 field offset in the record,
//     16 width, 17 decimals, 18 field flags; then 0x0D and, for Visual FoxPro,
//     the 263-byte backlink; records from the header size on, 0x1A at the end
//   .FPT: 512-byte header, 0 next free block (big-endian), 6 block size
//     (big-endian); each memo at the start of a block: type 1 (big-endian 32
//     bits), data length (big-endian 32 bits), the data, padded to its block.
// A memo pointer is the block number: 4 bytes binary (least significant
// first) in Visual FoxPro, else 10 characters of decimal text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace foxpro {

struct Field {
  std::string name;
  char type;  // C N D L M (or any letter, to build a table the reader refuses)
  int width;
  int decimals = 0;
};

struct Record {
  std::vector<std::string> values;  // text per field; for memo fields the memo text
  std::vector<bool> noMemo;         // per field: true = no memo pointer (empty memo)
  bool deleted = false;
};

struct Files {
  std::string dbf, fpt;
  std::vector<std::uint32_t> blocks;  // the block of each memo written, in record order
};

inline void PutLE(std::string& s, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutBE(std::string& s, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xFF);
}

inline bool Visual(std::uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

inline Files Build(std::uint8_t version, unsigned blockSize, const std::vector<Field>& fields,
                   const std::vector<Record>& records) {
  Files out;
  const bool vfp = Visual(version);
  // The memo file: header, then the memos one after the other.
  const unsigned first = (512 + blockSize - 1) / blockSize;
  out.fpt.assign(static_cast<std::size_t>(first) * blockSize, '\0');
  PutBE(out.fpt, 6, blockSize, 2);
  auto addMemo = [&](const std::string& text) {
    std::uint32_t block = static_cast<std::uint32_t>(out.fpt.size() / blockSize);
    std::string b(8, '\0');
    PutBE(b, 0, 1, 4);
    PutBE(b, 4, static_cast<std::uint32_t>(text.size()), 4);
    b += text;
    b.resize((b.size() + blockSize - 1) / blockSize * blockSize, '\0');
    out.fpt += b;
    out.blocks.push_back(block);
    return block;
  };

  unsigned recordSize = 1;
  for (const Field& f : fields) recordSize += static_cast<unsigned>(f.width);
  const unsigned headerSize = 32 + 32 * static_cast<unsigned>(fields.size()) + 1 + (vfp ? 263 : 0);
  std::string s(32, '\0');
  s[0] = static_cast<char>(version);
  s[1] = 126;
  s[2] = 12;
  s[3] = 21;
  PutLE(s, 4, static_cast<std::uint32_t>(records.size()), 4);
  PutLE(s, 8, headerSize, 2);
  PutLE(s, 10, recordSize, 2);
  s[28] = 0x02;
  s[29] = 0x03;
  unsigned offset = 1;
  for (const Field& f : fields) {
    std::string d(32, '\0');
    for (std::size_t i = 0; i < f.name.size() && i < 10; ++i) d[i] = f.name[i];
    d[11] = f.type;
    PutLE(d, 12, offset, 4);
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    s += d;
    offset += static_cast<unsigned>(f.width);
  }
  s += '\x0D';
  if (vfp) s += std::string(263, '\0');
  for (const Record& r : records) {
    std::string rec(1, r.deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      const std::string v = i < r.values.size() ? r.values[i] : "";
      const std::size_t w = static_cast<std::size_t>(f.width);
      std::string cell;
      if (f.type == 'M') {
        bool none = i < r.noMemo.size() && r.noMemo[i];
        std::uint32_t block = none ? 0 : addMemo(v);
        if (vfp && f.width == 4) {
          cell.assign(4, '\0');
          PutLE(cell, 0, block, 4);
        } else {
          cell = none ? std::string(w, ' ') : std::to_string(block);
          cell = std::string(w - cell.size(), ' ') + cell;
        }
      } else if (f.type == 'N') {
        cell = std::string(w - v.size(), ' ') + v;
      } else {
        cell = v + std::string(w - v.size(), ' ');
      }
      rec += cell;
    }
    s += rec;
  }
  s += '\x1A';
  out.dbf = s;
  PutBE(out.fpt, 0, static_cast<std::uint32_t>(out.fpt.size() / blockSize), 4);
  return out;
}

}  // namespace foxpro
