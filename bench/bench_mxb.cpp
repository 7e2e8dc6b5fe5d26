// Timing program for the xBase driver on the peers' funds table (ten fields,
// 125-byte records) and memo texts.
//   bench_mxb append FILE N     append N records through WriteRecord
//   bench_mxb appendlocked FILE N   the same, each append under the table's
//                               append lock (H exclusive, taken and released
//                               per record) inside the step lock (G shared),
//                               as the data engine appends (data/tablelock.h)
//   bench_mxb scan FILE         read every record (ReadRecord) and every field as text
//   bench_mxb scanraw FILE      the same reads without the record count read
//                               before each record (what that rule costs)
//   bench_mxb scanblock FILE    the same with ReadRecords, 512 records a call
//   bench_mxb memo FILE N       write N memos of 200-2000 characters, read them back
// Prints "T <step> <seconds>" and "CHK <name> <value>" lines, as the peers do.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "gen.h"
}
#include "platform/fileat.h"
#include "data/tablelock.h"
#include "platform/filelock.h"
#include "platform/fileio.h"
#include "storage/mxb.h"

namespace {

// Writes and reads xBase files directly through MXB, with main choosing one kind of run per call.
// FundsFields describes the columns as a ring of entries; Append passes that ring to WriteHeader
// and then encodes generated records into one reused buffer, while Scan gets its ring from
// ReadHeader and decodes the fields back to text. Memo does both halves itself, keeping the
// pointers it got while writing for the read pass. Scan and Memo fold what they read into a hash,
// so runs over the same data can be compared.
TFLE* FundsFields() {
  TFLE* head = nullptr;
  for (int k = 0; k < NFIELDS; ++k) {
    auto* d = new TFIELDDEF;
    d->SetName(F_NAME[k]);
    d->SetPicture("X");
    d->dwNumber = static_cast<std::uint32_t>(k + 1);
    d->dwType = F_TYPE[k] == 'N' ? FT_NUMERIC : (F_TYPE[k] == 'D' ? FT_DATE : FT_CHAR);
    d->wLength = static_cast<std::uint16_t>(F_LEN[k]);
    d->bDecimalPlaces = static_cast<std::uint8_t>(F_DEC[k]);
    auto* e = new TFLE;
    e->FieldDef = d;
    AppendFieldEntry(&head, e);
  }
  return head;
}

int Append(const char* path, long n, bool bLocked) {
  double t0 = now_s();
  OFSTRUCT ofs;
  int h = OpenFile(path, &ofs, OF_CREATE | OF_READWRITE);
  if (h < 0) return 1;
  // The gate lock is taken once, before any header lock, and the lock around each record below
  // nests inside it.
  if (bLocked && !platform::LockRegion(h, tablelock::kGateOffset, tablelock::kGateLength, platform::LockKind::Shared, true))
    return 1;
  MXB mxb(nullptr, ofs);
  TFLE* list = FundsFields();
  unsigned long rs = 0, count = 0;
  // FundsFields sets no offsets and rs is still 0 here, so neither lpOffset nor the record size
  // may be used before this call.
  if (!mxb.WriteHeader(h, &list, &rs, &count)) return 1;
  std::vector<TFLE*> fields;
  TFLE* p = list;
  // The list is a ring, so p starts at the very value that ends the walk; the test has to come
  // after the step.
  do fields.push_back(p), p = p->next;
  while (p != list);
  std::vector<char> rec(rs);
  char text[64];
  for (long i = 0; i < n; ++i) {
    fund_rec r;
    gen_rec(i, &r);
    // Numbers come as integers scaled by their field's decimals: with two decimals, 12345 stands
    // for 123.45.
    int64_t sc[NFIELDS];
    rec_scaled(&r, sc);
    // Byte 0 of an xBase record is the deletion mark; a blank means the record is live.
    rec[0] = ' ';
    for (int k = 0; k < NFIELDS; ++k) {
      const TFIELDDEF* f = fields[static_cast<std::size_t>(k)]->FieldDef;
      const char* value = text;
      if (k == 1)
        value = r.name;
      else if (k == 9)
        value = r.date;
      else
        fmt_fixed(text, sc[k], F_DEC[k]);
      MXB::ProcessFieldWrite(rec.data() + fields[static_cast<std::size_t>(k)]->lpOffset, value, f->wLength, f->dwType);
    }
    unsigned long num = 0;
    int del = 0;
    // Held across the whole append, so that writers taking the same lock cannot append at the same
    // moment.
    if (bLocked && !platform::LockRegion(h, 0, tablelock::kXBaseHeaderLength, platform::LockKind::Exclusive, true))
      return 1;
    if (!mxb.WriteRecord(h, &num, rec.data(), &count, &del)) return 1;
    if (bLocked) platform::UnlockRegion(h, 0, tablelock::kXBaseHeaderLength);
  }
  DestroyFieldList(&list);
  _lclose(h);
  std::printf("T write %.6f\nCHK recs %lu\n", now_s() - t0, count);
  return 0;
}

int Scan(const char* path, int iMode) {
  const bool bRaw = iMode == 1, bBlock = iMode == 2;
  double t0 = now_s();
  OFSTRUCT ofs;
  int h = OpenFile(path, &ofs, OF_READ);
  if (h < 0) return 1;
  MXB mxb(nullptr, ofs);
  TFLE* list = nullptr;
  unsigned long rs = 0, count = 0;
  if (!mxb.ReadHeader(h, &list, &rs, &count)) return 1;
  std::vector<std::pair<std::uint32_t, const TFIELDDEF*>> fields;
  TFLE* p = list;
  do fields.push_back({p->lpOffset, p->FieldDef}), p = p->next;
  while (p != list);
  const unsigned long kBlock = 512;
  std::vector<char> rec(rs), block(bBlock ? rs * kBlock : 0);
  unsigned long dwInBlock = 0, dwBlockPos = 0;
  char text[256];
  fnv_t f;
  fnv_init(&f);
  long long numsum = 0, bytes = 0;
  unsigned long recs = 0;
  // The driver's reads get the address of count, so the bound can change during the scan; raw mode
  // keeps the count from ReadHeader.
  for (unsigned long i = 1; i <= count; ++i) {
    int del = 0;
    const char* pRec = rec.data();
    if (bBlock) {
      // Both counters start at 0, so the first pass fills the block. While full blocks come back,
      // the refills fall on records 1, 513 and 1025.
      if (dwBlockPos == dwInBlock) {
        dwInBlock = kBlock;
        dwBlockPos = 0;
        if (!mxb.ReadRecords(h, i, &dwInBlock, block.data(), &count)) break;
      }
      pRec = block.data() + (dwBlockPos++) * rs;
    } else if (bRaw) {
      // Record numbers start at 1: with 125-byte records, number 3 begins 250 bytes after the
      // header. A short read ends the scan.
      if (_lreadat(h, static_cast<long>(mxb.dwHeaderSize + (i - 1) * rs), rec.data(), static_cast<UINT>(rs)) != rs)
        break;
    } else if (!mxb.ReadRecord(h, &i, rec.data(), &count, &del)) {
      break;
    }
    // Counts records actually delivered, so a scan that stops early shows a lower CHK recs than
    // the table holds.
    ++recs;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      MXB::ProcessFieldRead(text, pRec + fields[k].first, fields[k].second->wLength, fields[k].second->dwType);
      std::size_t len = std::strlen(text);
      bytes += static_cast<long long>(len);
      if (k == 0) numsum += std::atol(text);
      fnv_field(&f, text, len);
    }
  }
  DestroyFieldList(&list);
  _lclose(h);
  std::printf("T scan %.6f\nCHK recs %lu\nCHK numsum %lld\nCHK textbytes %lld\nCHK hash %016llx\n", now_s() - t0, recs,
              numsum, bytes, static_cast<unsigned long long>(f.h));
  return 0;
}

int Memo(const char* path, long n) {
  OFSTRUCT ofs;
  int h = OpenFile(path, &ofs, OF_CREATE | OF_READWRITE);
  if (h < 0) return 1;
  MXB mxb(nullptr, ofs);
  char name[] = "MEMO.DBT";
  if (!mxb.MemoFileWriteHeader(h, name)) return 1;
  std::vector<char> buf(MAX_MEMO, 0);
  std::vector<std::string> ptrs(static_cast<std::size_t>(n));
  long long wbytes = 0, rbytes = 0;
  double t0 = now_s();
  for (long i = 0; i < n; ++i) {
    int len = gen_memo(i, buf.data());
    wbytes += len;
    char ptr[11] = "0000000000";
    if (!mxb.WriteMemo(h, buf.data(), ptr)) return 1;
    ptrs[static_cast<std::size_t>(i)] = ptr;
  }
  double t1 = now_s();
  fnv_t f;
  fnv_init(&f);
  for (long i = 0; i < n; ++i) {
    char ptr[11];
    // Eleven bytes take in the ten digits and the terminator.
    std::memcpy(ptr, ptrs[static_cast<std::size_t>(i)].c_str(), 11);
    if (!mxb.ReadMemo(h, buf.data(), ptr)) return 1;
    std::size_t len = std::strlen(buf.data());
    // Measured on the text read back, whereas wbytes sums the generator's lengths; a difference
    // between the two totals means that memo text changed length on the way.
    rbytes += static_cast<long long>(len);
    fnv_field(&f, buf.data(), len);
  }
  double t2 = now_s();
  _lclose(h);
  std::printf("T write %.6f\nT read %.6f\nCHK recs %ld\nCHK memobytes %lld\nCHK written %lld\nCHK hash %016llx\n", t1 - t0,
              t2 - t1, n, rbytes, wbytes, static_cast<unsigned long long>(f.h));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_mxb append|appendlocked|scan|scanraw|scanblock|memo FILE [N]\n");
    return 2;
  }
  std::string mode = argv[1];
  // Without N the count is 0, so append leaves a table with no records.
  long n = argc > 3 ? std::atol(argv[3]) : 0;
  if (mode == "append") return Append(argv[2], n, false);
  if (mode == "appendlocked") return Append(argv[2], n, true);
  if (mode == "scan") return Scan(argv[2], 0);
  if (mode == "scanraw") return Scan(argv[2], 1);
  if (mode == "scanblock") return Scan(argv[2], 2);
  if (mode == "memo") return Memo(argv[2], n);
  return 2;
}
