// Fuzz target: the native table driver on a fuzzed header file (.M3C) and
// data file. The input is the header file and the data file (parts with their
// lengths before them), then a list of operations: read a record and the memo
// it points at, read a memo chain at a slot, write a memo and read it back,
// remove a chain, add, update and delete records, convert field texts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "fuzzutil.h"
#include "platform/fileio.h"
#include "storage/lyc3.h"

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  fuzz::Input in(data, size);
  std::string m3c = in.Part();
  std::string table = in.Part();
  const std::string dataPath = fuzz::ScratchPath("FUZZ.DAT");
  if (!fuzz::WriteWhole(fuzz::ScratchPath("FUZZ.M3C"), reinterpret_cast<const std::uint8_t*>(m3c.data()), m3c.size()) ||
      !fuzz::WriteWhole(dataPath, reinterpret_cast<const std::uint8_t*>(table.data()), table.size()))
    return 0;
  OFSTRUCT ofs;
  HFILE h = OpenFile(dataPath.c_str(), &ofs, OF_READWRITE);
  if (h == HFILE_ERROR) return 0;

  LYC3 drv;
  TFILECAPS caps;
  drv.GetFileCaps(&caps);
  std::vector<char> name(dataPath.begin(), dataPath.end());
  name.push_back(0);
  TFLE* list = nullptr;
  unsigned long dwSlot = 0, dwRecords = 0;
  if (drv.ReadHeader(h, name.data(), &list, &dwSlot, &dwRecords)) {
    std::vector<char> rec(drv.RecordSize + 1, 0);
    static std::vector<char> memo(MAX_MEMO + 1);
    static std::vector<char> back(MAX_MEMO + 1);
    for (int op = 0; op < 24 && in.Left() > 0; ++op) {
      unsigned long n = in.Byte();
      unsigned long nrec = dwRecords;
      int bDeleted = 0;
      switch (in.Byte() % 8) {
        case 0: {  // a record and the memos its memo fields name
          if (drv.ReadRecord(h, &n, rec.data(), &nrec, &bDeleted) != SUCCESS) break;
          for (TFLE* p = list; p;) {
            const TFIELDDEF* d = p->FieldDef;
            if (p->lpOffset + d->wLength + 1u <= drv.RecordSize) {
              std::vector<char> field(rec.data() + p->lpOffset, rec.data() + p->lpOffset + d->wLength);
              field.push_back(0);
              if (d->dwType == FT_MEMO) drv.ReadMemo(h, memo.data(), field.data(), MAX_MEMO);
              LYC3::ProcessFieldRead(field.data(), d->wLength, d->dwType);
              LYC3::ProcessFieldWrite(field.data(), d->wLength, d->dwType);
            }
            p = p->next;
            if (p == list) break;
          }
          break;
        }
        case 1: {  // a chain at a slot, into a buffer of a chosen size
          char ptr[8];
          std::snprintf(ptr, sizeof ptr, "%4lu", n | (static_cast<unsigned long>(in.Byte()) << 8));
          unsigned long cb = 1 + in.U16() % MAX_MEMO;
          std::vector<char> out(cb);
          drv.ReadMemo(h, out.data(), ptr, cb);
          break;
        }
        case 2: {  // a new memo over the one at slot n, read back when stored
          char ptr[8];
          std::snprintf(ptr, sizeof ptr, "%4lu", n);
          std::size_t len = in.U16() % MAX_MEMO;
          std::string fill = in.Bytes(8);
          if (fill.empty()) fill = "m";
          for (std::size_t i = 0; i < len; ++i) memo[i] = fill[i % fill.size()] ? fill[i % fill.size()] : ' ';
          memo[len] = 0;
          if (drv.WriteMemo(h, memo.data(), ptr) == 1 && len > 0) {
            if (drv.ReadMemo(h, back.data(), ptr, MAX_MEMO) == 1 &&
                std::string(back.data()) != Trimmed(std::string(memo.data())))
              __builtin_trap();  // a memo reported written reads back otherwise
          }
          break;
        }
        case 3: {
          char ptr[8];
          std::snprintf(ptr, sizeof ptr, "%4lu", n);
          drv.RemoveMemo(h, ptr);
          break;
        }
        case 4: {
          std::string fill = in.Bytes(drv.RecordSize);
          std::memset(rec.data(), ' ', drv.RecordSize);
          std::memcpy(rec.data(), fill.data(), fill.size());
          unsigned long num = 0;
          drv.WriteRecord(h, &num, rec.data(), &nrec, &bDeleted);
          break;
        }
        case 5:
          std::memset(rec.data(), 'u', drv.RecordSize);
          drv.WriteRecord(h, &n, rec.data(), &nrec, &bDeleted);
          break;
        case 6:
          drv.GetNumberofRecords(h, &nrec);
          drv.DeleteRecord(h, &n, rec.data(), &nrec, &bDeleted);
          break;
        default: {
          unsigned long off = n * drv.RecordSize;
          drv.ByteOffsetToRecordNumber(&off);
          drv.RecordNumberToByteOffset(&n);
          drv.GetNumberofRecords(h, &dwRecords);
          break;
        }
      }
    }
    // The field list written back must read again.
    unsigned long rs = drv.RecordSize, nr = dwRecords;
    if (drv.WriteHeader(h, name.data(), &list, &rs, &nr)) {
      DestroyFieldList(&list);
      drv.ReadHeader(h, name.data(), &list, &dwSlot, &dwRecords);
    }
  }
  DestroyFieldList(&list);
  _lclose(h);
  return 0;
}
