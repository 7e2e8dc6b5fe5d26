// Fuzz target: memo reads and writes of the xBase driver on a fuzzed .DBT
// (or, for a FoxPro version, .FPT) file. The input is a table version byte, the memo file (a part with its
// length before it) and a list of operations: read a memo at a block, write
// a text over a memo (or as a new one), read the memo header, read through a
// raw 10-byte pointer. Every text written is read back.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "platform/fileio.h"
#include "storage/mxb.h"

namespace {

// A one-field table of the given version, read so that the driver takes the version.
void TakeVersion(MXB& mxb, std::uint8_t byVersion) {
  std::uint8_t t[66] = {0};
  t[0] = byVersion;
  t[8] = 65;   // header size
  t[10] = 11;  // record size
  std::memcpy(t + 32, "NOTES", 5);
  t[32 + 11] = 'M';
  t[32 + 16] = 10;
  t[64] = 0x0D;
  t[65] = 0x1A;
  const std::string path = fuzz::ScratchPath("FUZZ.DBF");
  if (!fuzz::WriteWhole(path, t, sizeof t)) return;
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_READ);
  if (h == HFILE_ERROR) return;
  TFLE* list = nullptr;
  unsigned long rs = 0, n = 0;
  mxb.ReadHeader(h, &list, &rs, &n);
  DestroyFieldList(&list);
  _lclose(h);
}

void Pointer(char* out, std::uint32_t dwBlock) { std::snprintf(out, 11, "%10u", static_cast<unsigned>(dwBlock)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  fuzz::Input in(data, size);
  // dBase IV, dBase III, plain, and FoxPro (its memos in the .FPT layout, read only).
  static const std::uint8_t kVersions[] = {0x8B, 0x83, 0x03, 0xF5, 0x30};
  std::uint8_t byVersion = kVersions[in.Byte() % 5];
  std::string memo = in.Part();

  const std::string path = fuzz::ScratchPath("FUZZ.DBT");
  if (!fuzz::WriteWhole(path, reinterpret_cast<const std::uint8_t*>(memo.data()), memo.size())) return 0;
  OFSTRUCT ofsTable;
  MXB mxb(nullptr, ofsTable);
  TakeVersion(mxb, byVersion);
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_READWRITE);
  if (h == HFILE_ERROR) return 0;

  static std::vector<char> buffer(MAX_MEMO);
  static std::vector<char> back(MAX_MEMO);
  char name[] = "FUZZ.DBT";
  for (int op = 0; op < 24 && in.Left() > 0; ++op) {
    char ptr[11] = {0};
    switch (in.Byte() % 5) {
      case 0: {  // read at a block, into a buffer of a chosen size
        Pointer(ptr, in.U32());
        unsigned long cb = 1 + in.U16() % MAX_MEMO;
        std::vector<char> out(cb);
        mxb.ReadMemo(h, out.data(), ptr, cb);
        break;
      }
      case 1: {  // write a text over the memo at a block, then read it back
        Pointer(ptr, in.U32());
        std::size_t len = in.U16() % MAX_MEMO;
        std::string fill = in.Bytes(8);
        if (fill.empty()) fill = "x";
        for (std::size_t i = 0; i < len; ++i) buffer[i] = fill[i % fill.size()] ? fill[i % fill.size()] : ' ';
        buffer[len] = 0;
        if (mxb.WriteMemo(h, buffer.data(), ptr) && len > 0) {
          if (mxb.ReadMemo(h, back.data(), ptr, MAX_MEMO) && std::strcmp(back.data(), buffer.data()) != 0)
            __builtin_trap();  // a memo reported written reads back otherwise
        }
        break;
      }
      case 2:
        _llseek(h, 0, FILE_BEGIN);
        mxb.MemoFileReadHeader(h, name);
        break;
      case 3: {  // a raw pointer text
        std::string raw = in.Bytes(10);
        std::memcpy(ptr, raw.data(), raw.size());
        mxb.ReadMemo(h, buffer.data(), ptr, MAX_MEMO);
        break;
      }
      default: {  // release the memo at a block (an empty text)
        Pointer(ptr, in.U32());
        buffer[0] = 0;
        mxb.WriteMemo(h, buffer.data(), ptr);
        break;
      }
    }
  }
  _lclose(h);
  return 0;
}
