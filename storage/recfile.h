// RecordFile: the paged record file under a B+tree. Record n of lItemSize
// bytes lies at n x lItemSize; record 0 is the header, every other record a
// page (btreepage.h) or a free record.
//
// Header, record 0 (first 20 bytes; the rest zero; LSB first):
//   0  4  first free record, -1 when none ("QOTH" while the file is open in
//         single-user mode; the true value is then kept in memory)
//   4  4  number of free records
//   8  4  root page of the tree (0: empty tree)
//  12  4  1
//  16  4  record size
// A free record is zero except its first 4 bytes, the next free record.
//
// Invariants: lNumberOfRecords is past every record the file holds (an
// existing file's length sets it), so a new record never overwrites a live
// one; every number on the free list lies in 1 .. lNumberOfRecords - 1.
// Header writes in single-user mode mostly stay in memory (pIndexHeader).
//
// Locks (see data/tablelock.h for the whole protocol): every open of the file
// takes a lock on the whole file through its own handle before the header is
// read, shared unless bLockExclusive is set; closing the handle releases it.
#pragma once

#include <cstdint>

#include "storage/btreepage.h"
#include "storage/file.h"

// The index file is damaged: its record size does not fit its key size, a
// page reference points outside the file, a page holds more than 36 items or
// the pages form a loop. The index must be rebuilt.
constexpr std::uint16_t BT_INVALID_INDEX = 7019;
// The index file was left open in single-user mode (its header shows "QOTH").
constexpr std::uint16_t BT_INDEX_OPEN = 7018;

class RecordFile : public File {
 public:
  std::int32_t lFirstFree = -1;
  std::int32_t lNumberFree = 0;
  std::int32_t int1 = 0;
  std::int32_t int2 = 1;
  std::int32_t lItemSize = 0;
  std::int32_t lNumberOfRecords = 1;
  std::int16_t bMultiUser = 1;
  std::int16_t iFlushHeader = 32766;
  std::int32_t lSavedFirstFree = -1;
  std::uint8_t* pIndexHeader = nullptr;
  std::int16_t bFreshenHeader = 1;
  std::int16_t iHeaderAccess = 0;
  // The kind of lock the next open takes (exclusive for an operation that
  // writes the file).
  std::int16_t bLockExclusive = 0;

  RecordFile(const char* szFileName, unsigned wReclen, unsigned uFlags);
  ~RecordFile() override;

  int GetRecord(long lRecordNumber, void* buffer);
  int PutRecord(long lRecordNumber, void* buffer);
  int ReadHeader();
  int WriteHeader();
  void SetFreshenHeader(int bFresh);
  int NewRecord(long& rlRecordNumber);
  int DeleteRecord(long lRecordNumber);
  int ReadPage(const long lPageNumber, btpage* pPage);
  int WritePage(btpage& crPage, const long lRecordNumber);
  int ReOpen();
  int Clear();
  // Takes the lock on the whole file through the open handle; bWait: sleep
  // until it is granted. False when it was not granted (or no file is open).
  int LockFile(int bExclusive, int bWait);

  int IsOpen() const { return hfFile != NO_FILE; }
  // Page reads and writes that went to the file (for measurements).
  unsigned long dwPageReads = 0;
  unsigned long dwPageWrites = 0;

 private:
  // lNumberOfRecords from the file's length (at least 1).
  void CountRecords();
  // While the disk header carries the open marker, lSavedFirstFree is the
  // true head of the free list: it follows every change of lFirstFree, so
  // that a close (or a header read) never brings back a head already used.
  void KeepTrueHead() {
    if (!bMultiUser) lSavedFirstFree = lFirstFree;
  }
};
