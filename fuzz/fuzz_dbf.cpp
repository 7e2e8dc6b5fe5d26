// Fuzz target: the xBase driver on a fuzzed .DBF file. Reads the header and
// descriptors, then reads, converts, rewrites, appends, deletes and
// undeletes records, writes the header back and reads it again.
#include <cstdint>
#include <vector>

#include "fuzzutil.h"
#include "platform/fileio.h"
#include "storage/mxb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  const std::string path = fuzz::ScratchPath("FUZZ.DBF");
  if (!fuzz::WriteWhole(path, data, size)) return 0;
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_READWRITE);
  if (h == HFILE_ERROR) return 0;

  MXB mxb(nullptr, ofs);
  TFILECAPS caps;
  mxb.GetFileCaps(&caps);
  TFLE* list = nullptr;
  unsigned long dwRecordSize = 0, dwCount = 0;
  if (mxb.ReadHeader(h, &list, &dwRecordSize, &dwCount)) {
    unsigned long dwHeld = 0;
    mxb.GetNumberofRecords(h, &dwHeld);
    std::vector<char> rec(mxb.dwRecordSize + 1, 0);
    int bDeleted = 0;
    for (unsigned long n = 1; n <= 8 && n <= dwHeld + 1; ++n) {
      unsigned long num = n, held = 0;
      if (!mxb.ReadRecord(h, &num, rec.data(), &held, &bDeleted)) continue;
      // Every field through the read conversion, in a buffer of exactly its width + 1.
      for (TFLE* p = list; p;) {
        const TFIELDDEF* d = p->FieldDef;
        if (p->lpOffset + d->wLength <= mxb.dwRecordSize) {
          std::vector<char> field(d->wLength + 1u, 0);
          MXB::ProcessFieldRead(field.data(), rec.data() + p->lpOffset, d->wLength, d->dwType);
          MXB::ProcessFieldWrite(field.data(), d->wLength, d->dwType);
        }
        p = p->next;
        if (p == list) break;
      }
      if (n == 1) mxb.WriteRecord(h, &num, rec.data(), &held, &bDeleted);
    }
    unsigned long dwWant = 16, held = 0;
    std::vector<char> block(static_cast<std::size_t>(mxb.dwRecordSize) * dwWant + 1);
    mxb.ReadRecords(h, 1, &dwWant, block.data(), &held);

    unsigned long num = 0, nrec = 0;
    mxb.WriteRecord(h, &num, rec.data(), &nrec, &bDeleted);  // append
    unsigned long one = 1;
    mxb.DeleteRecord(h, &one, &nrec, &bDeleted);
    mxb.UndeleteRecord(h, &one, &nrec, &bDeleted);
    unsigned long rs = mxb.dwRecordSize;
    if (mxb.WriteHeader(h, &list, &rs, &nrec)) {
      DestroyFieldList(&list);
      mxb.ReadHeader(h, &list, &dwRecordSize, &dwCount);
    }
  }
  DestroyFieldList(&list);
  _lclose(h);
  return 0;
}
