// RecordFile: the paged record file of the index trees (layout in recfile.h).
#include "storage/recfile.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/byteorder.h"
#include "platform/fileat.h"
#include "storage/btree.h"
#include "platform/filelock.h"
#include "platform/fileops.h"
#include "storage/storerec.h"

namespace {
using byteorder::Get32;
using byteorder::Put32;

// A count no earlier state of the file is likely to have had.
std::uint32_t FreshChangeCount() {
  // The call counter keeps two calls in one process apart even when both clocks return the same
  // tick.
  static std::atomic<std::uint32_t> s_calls{0};
  std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 7) ^
                    (static_cast<std::uint64_t>(getpid()) << 40) ^ (static_cast<std::uint64_t>(++s_calls) << 20);
  // The shifts and the multiplication carry the high bits down into the 32 that are kept; the
  // process id starts at bit 40 and the cast would otherwise drop it.
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  std::uint32_t c = static_cast<std::uint32_t>(x);
  // Zero is reserved: RereadHeader takes it to mean a file without a count.
  return c == 0 ? 1 : c;
}
}  // namespace

// Creating takes an exclusive lock and writes a first header; opening takes a shared lock and
// reads the one present. Both wait for the lock.
RecordFile::RecordFile(const char* szFileName, unsigned wReclen, unsigned uFlags) : File(szFileName, uFlags) {
  lItemSize = static_cast<std::int32_t>(wReclen);
  // Allocated before the open is checked, so the header copy exists even when the open failed.
  pIndexHeader = new std::uint8_t[wReclen + 1]();
  if (Bad()) return;  // the open error stays in uError
  if (uFlags & OF_CREATE) {
    LockFile(1, 1);
    MarkFresh();
    WriteHeader();
  } else {
    LockFile(0, 1);
    ReadHeader();
    // ReadHeader returns before its own count when the read fails or the stored record size
    // differs, so the file is measured here too.
    CountRecords();
  }
}

RecordFile::~RecordFile() { delete[] pIndexHeader; }

// Rounds up, so a partial last record counts and NewRecord won't hand out its number: 2500 bytes
// in records of 1024 give 3. An empty or closed file gives 1, for the header.
void RecordFile::CountRecords() {
  long lLength = hfFile != NO_FILE ? _filelength(hfFile) : -1;
  long lRecords = 1;
  if (lLength > 0 && lItemSize > 0) lRecords = (lLength + lItemSize - 1) / lItemSize;
  if (lRecords < 1) lRecords = 1;
  if (lRecords > 0x7FFFFFFF) lRecords = 0x7FFFFFFF;
  lNumberOfRecords = static_cast<std::int32_t>(lRecords);
}

// Record 0 comes from pIndexHeader unless bFreshenHeader is set; then it is read from the file,
// which renews the copy and clears the flag.
int RecordFile::GetRecord(long lRecordNumber, void* buffer) {
  if (lRecordNumber == 0 && !bFreshenHeader) {
    std::memcpy(buffer, pIndexHeader, static_cast<std::size_t>(lItemSize));
    return 1;
  }
  if (lRecordNumber < 0 || hfFile == NO_FILE) return SetError(SEEK_ERROR), 0;
  UINT got = _lreadat(hfFile, lRecordNumber * lItemSize, buffer, static_cast<UINT>(lItemSize));
  if (got == static_cast<UINT>(-1)) return SetError(SEEK_ERROR), 0;
  if (got < static_cast<UINT>(lItemSize)) return SetError(READ_ERROR), 0;
  if (lRecordNumber == 0) {
    std::memcpy(pIndexHeader, buffer, static_cast<std::size_t>(lItemSize));
    bFreshenHeader = 0;
  }
  return 1;
}

// With bFreshenHeader clear, record 0 changes only in memory. The flag is cleared only after a
// full write, so after a failed one the next header write goes to the file again.
int RecordFile::PutRecord(long lRecordNumber, void* buffer) {
  if (lRecordNumber != 0 || bFreshenHeader) {
    if (lRecordNumber < 0 || hfFile == NO_FILE) return SetError(SEEK_ERROR), 0;
    UINT put = _lwriteat(hfFile, lRecordNumber * lItemSize, buffer, static_cast<UINT>(lItemSize));
    if (put != static_cast<UINT>(lItemSize)) return SetError(WRITE_ERROR), 0;
    if (lRecordNumber == 0) bFreshenHeader = 0;
  }
  if (lRecordNumber == 0) std::memcpy(pIndexHeader, buffer, static_cast<std::size_t>(lItemSize));
  return 1;
}

// Keeps the present record count only if the caller's count, the one held before and the one just
// read are equal and not zero. With 7 known and held, reading 7 keeps it, while reading 8 measures
// the file.
int RecordFile::RereadHeader(std::uint32_t dwKnownCount) {
  // The length follows the count: every write that makes the file longer or
  // shorter ends with a header write. A file without a count is measured.
  SetFreshenHeader(1);
  // Saved first, because ReadHeader overwrites dwChangeCount.
  std::uint32_t dwBefore = dwChangeCount;
  std::int32_t lRecords = lNumberOfRecords;
  bSkipCount = true;
  int bOk = ReadHeader();
  bSkipCount = false;
  if (!bOk) return 0;
  if (dwChangeCount == 0 || dwChangeCount != dwKnownCount || dwBefore != dwKnownCount) {
    CountRecords();
  } else {
    lNumberOfRecords = lRecords;
  }
  return 1;
}

// The fields reach up to byte 56, so lItemSize must be at least that. A wrong stored size is
// refused before any field is changed.
int RecordFile::ReadHeader() {
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(lItemSize), 0);
  if (!GetRecord(0, rec.data())) return 0;
  std::int32_t lStoredSize = static_cast<std::int32_t>(Get32(&rec[16]));
  if (lStoredSize != lItemSize) return SetError(BT_INVALID_INDEX), 0;
  std::int32_t lHead = static_cast<std::int32_t>(Get32(&rec[0]));
  // Without bMultiUser the file holds only a marker in place of the list head, and the real head
  // is in lSavedFirstFree.
  lFirstFree = bMultiUser ? lHead : lSavedFirstFree;
  lNumberFree = static_cast<std::int32_t>(Get32(&rec[4]));
  int1 = static_cast<std::int32_t>(Get32(&rec[8]));
  int2 = static_cast<std::int32_t>(Get32(&rec[12]));
  dwMagic = Get32(&rec[20]);
  dwKeyOrder = Get32(&rec[24]);
  Stamp.dwRecords = Get32(&rec[28]);
  Stamp.qwLength = Get32(&rec[32]) | (static_cast<std::uint64_t>(Get32(&rec[36])) << 32);
  Stamp.llSeconds = static_cast<std::int64_t>(Get32(&rec[40]) | (static_cast<std::uint64_t>(Get32(&rec[44])) << 32));
  Stamp.dwNanoseconds = Get32(&rec[48]);
  dwChangeCount = Get32(&rec[52]);
  if (!bSkipCount) CountRecords();
  // A free list that cannot be right (the open marker seen by another
  // program included) is dropped: its records are lost, never reused twice.
  if (lFirstFree == 0 || lFirstFree < -1 || lFirstFree >= lNumberOfRecords || lNumberFree < 0 ||
      (lFirstFree == -1) != (lNumberFree == 0)) {
    lFirstFree = -1;
    lNumberFree = 0;
    KeepTrueHead();
  }
  return 1;
}

int RecordFile::WriteHeader() {
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(lItemSize), 0);
  std::uint32_t dwHead = static_cast<std::uint32_t>(lFirstFree);
  if (!bMultiUser) {
    lSavedFirstFree = lFirstFree;
    dwHead = culInvalidHeader;
  }
  Put32(&rec[0], dwHead);
  Put32(&rec[4], static_cast<std::uint32_t>(lNumberFree));
  Put32(&rec[8], static_cast<std::uint32_t>(int1));
  Put32(&rec[12], static_cast<std::uint32_t>(int2));
  Put32(&rec[16], static_cast<std::uint32_t>(lItemSize));
  Put32(&rec[20], dwMagic);
  Put32(&rec[24], dwKeyOrder);
  Put32(&rec[28], Stamp.dwRecords);
  Put32(&rec[32], static_cast<std::uint32_t>(Stamp.qwLength));
  Put32(&rec[36], static_cast<std::uint32_t>(Stamp.qwLength >> 32));
  Put32(&rec[40], static_cast<std::uint32_t>(static_cast<std::uint64_t>(Stamp.llSeconds)));
  Put32(&rec[44], static_cast<std::uint32_t>(static_cast<std::uint64_t>(Stamp.llSeconds) >> 32));
  Put32(&rec[48], Stamp.dwNanoseconds);
  // The count moves with each header write, even one that stays in memory, and skips zero when it
  // wraps.
  if (++dwChangeCount == 0) dwChangeCount = 1;
  Put32(&rec[52], dwChangeCount);
  // Spares disk writes: with iFlushHeader at 3 and the counter at 0, three calls raise the counter
  // and the fourth sets the flag, so PutRecord writes to the file. A flag that is already set
  // forces the write at once.
  if (iHeaderAccess < iFlushHeader)
    ++iHeaderAccess;
  else
    SetFreshenHeader(1);
  return PutRecord(0, rec.data());
}

void RecordFile::SetFreshenHeader(int bFresh) {
  bFreshenHeader = static_cast<std::int16_t>(bFresh ? 1 : 0);
  if (bFresh) iHeaderAccess = 0;
}

// Takes the head of the free list, or else the number just past the last record. Neither the
// record nor the header is written here.
int RecordFile::NewRecord(long& rlRecordNumber) {
  if (lFirstFree > 0 && lFirstFree < lNumberOfRecords && lNumberFree > 0) {
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(lItemSize), 0);
    long lCandidate = lFirstFree;
    if (GetRecord(lCandidate, rec.data())) {
      std::int32_t lNext = static_cast<std::int32_t>(Get32(&rec[0]));
      bool bFree = true;  // a free record is zero after its link
      for (std::size_t i = 4; i < rec.size() && bFree; ++i) bFree = rec[i] == 0;
      // The link must agree with the count: -1 only for the last free record. With head 5, two
      // free and a link to 3, the caller gets 5 and the list becomes head 3, one free. A record
      // linked to itself is refused.
      bool bNextOk = lNext == -1 ? lNumberFree == 1
                                 : (lNext > 0 && lNext < lNumberOfRecords && lNext != lCandidate && lNumberFree > 1);
      if (bFree && bNextOk) {
        rlRecordNumber = lCandidate;
        lFirstFree = lNext;
        --lNumberFree;
        KeepTrueHead();
        return 1;
      }
    }
    // Clears the error of a failed read, since appending still serves the caller.
    SetError(0);
  }
  // An empty or unusable free list: a record past the end of the file.
  lFirstFree = -1;
  lNumberFree = 0;
  KeepTrueHead();
  rlRecordNumber = lNumberOfRecords++;
  return 1;
}

// Puts the record at the front of the free list; the header, record 0, can't be freed. The link is
// written before the head moves, so a failed write leaves the list as it was.
int RecordFile::DeleteRecord(long lRecordNumber) {
  if (lRecordNumber <= 0 || lRecordNumber >= lNumberOfRecords) return SetError(SEEK_ERROR), 0;
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(lItemSize), 0);
  Put32(&rec[0], static_cast<std::uint32_t>(lFirstFree));
  if (!PutRecord(lRecordNumber, rec.data())) return 0;
  lFirstFree = static_cast<std::int32_t>(lRecordNumber);
  ++lNumberFree;
  KeepTrueHead();
  WriteHeader();
  return 1;
}

// A negative result from the page means invalid contents, zero a failed read; a closed file counts
// as the latter. Pages bypass the header copy.
int RecordFile::ReadPage(const long lPageNumber, btpage* pPage) {
  ++dwPageReads;
  int iRead = hfFile == NO_FILE ? 0 : pPage->Read(hfFile, lPageNumber, static_cast<unsigned>(lItemSize));
  if (iRead < 0) return SetError(BT_INVALID_INDEX), 0;
  if (iRead == 0) return SetError(READ_ERROR), 0;
  return 1;
}

int RecordFile::WritePage(btpage& crPage, const long lRecordNumber) {
  ++dwPageWrites;
  if (hfFile == NO_FILE || !crPage.Write(hfFile, lRecordNumber, static_cast<unsigned>(lItemSize)))
    return SetError(WRITE_ERROR), 0;
  return 1;
}

// Sets no error itself; callers that need one set it.
int RecordFile::LockFile(int bExclusive, int bWait) {
  if (hfFile == NO_FILE) return 0;
  return platform::LockRegion(hfFile, 0, 0, bExclusive ? platform::LockKind::Exclusive : platform::LockKind::Shared,
                              bWait != 0)
             ? 1
             : 0;
}

int RecordFile::ReOpen() {
  // Must precede ReadHeader, which would otherwise decode the old copy in memory.
  SetFreshenHeader(1);
  File::ReOpen();
  if (hfFile == NO_FILE) return 0;
  if (!LockFile(bLockExclusive, 1)) {
    Close();
    SetError(READ_ERROR);
    return 0;
  }
  if (!ReadHeader()) {
    // Keeps ReadHeader's error across Close.
    unsigned uKeep = uError;
    Close();
    SetError(uKeep);
    return 0;
  }
  return 1;
}

// Changes memory only; the caller must follow it with WriteHeader.
void RecordFile::MarkFresh() {
  dwChangeCount = FreshChangeCount();
  dwMagic = culIndexMagic;
  dwKeyOrder = kKeyOrderVersion;
  Stamp = TableStamp{};
}

int RecordFile::Clear() {
  MarkFresh();
  lFirstFree = -1;
  lNumberOfRecords = 1;
  int1 = 0;
  int2 = 1;
  lNumberFree = 0;
  // Emptied in place: the handle, and the lock it holds, stay. Never
  // through a symbolic link.
  if (platform::IsSymbolicLink(PathName())) return SetError(WRITE_ERROR), 0;
  bool bOpened = false;
  if (hfFile == NO_FILE) {
    File::ReOpen();
    if (hfFile == NO_FILE) return 0;
    bOpened = true;
    if (!LockFile(1, 1)) return SetError(WRITE_ERROR), 0;
  }
  (void)bOpened;
  if (_chsize(hfFile, 0) != 0) return SetError(WRITE_ERROR), 0;
  // Forces the header to disk; the file was just cut to nothing and could otherwise stay without
  // one.
  SetFreshenHeader(1);
  return WriteHeader();
}
