// RecordFile: the paged record file under a B+tree. Record n of lItemSize
// bytes lies at n x lItemSize; record 0 is the header, every other record a
// page (btreepage.h) or a free record.
//
// Header, record 0 (LSB first; the rest of the record zero):
//   0  4  first free record, -1 when none ("QOTH" while the file is open in
//         single-user mode; the true value is then kept in memory)
//   4  4  number of free records
//   8  4  root page of the tree (0: empty tree)
//  12  4  1
//  16  4  record size
// Bytes 20 and up are this engine's own; other programs of the format leave
// them zero, and a file without the magic below is not known to be in our
// key order or in step with its table:
//  20  4  magic, the ASCII bytes "LYIX"
//  24  4  key-order version the pages were written in (kKeyOrderVersion, btree.h)
//  28  4  the table's record count      \  the table as it was when the
//  32  8  the table file's length        } index last held exactly its keys
//  40  8  its last data change, seconds  } (TableStamp; all zero: never)
//  48  4  ... and nanoseconds           /
//  52  4  change count: moved on by every header write, so that a program
//         that keeps the file open between operations sees at the next one
//         whether anyone wrote the file since (0: not kept, by a file of an
//         older build or of another program: always taken as changed). A file
//         made or emptied starts from an unpredictable count, so that a
//         count seen before cannot come back by chance.
// A file made or emptied here gets the magic, the current version and a zero
// stamp; an existing file keeps the magic and version it was read with.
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

// What an index file records of its table (header bytes 28-51): enough that
// a change made by a program that does not keep our indexes shows.
struct TableStamp {
  std::uint32_t dwRecords = 0;
  std::uint64_t qwLength = 0;
  std::int64_t llSeconds = 0;
  std::uint32_t dwNanoseconds = 0;

  bool IsSet() const { return qwLength != 0 || dwRecords != 0 || llSeconds != 0 || dwNanoseconds != 0; }
  bool operator==(const TableStamp&) const = default;
};

// The header's magic, "LYIX" read as a 32-bit number.
constexpr std::uint32_t culIndexMagic = 0x5849594C;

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
  // Header bytes 20-51 as read (or as set for a new or emptied file).
  std::uint32_t dwMagic = 0;
  std::uint32_t dwKeyOrder = 0;
  TableStamp Stamp;
  std::uint32_t dwChangeCount = 0;
  // The kind of lock the next open takes (exclusive for an operation that
  // writes the file).
  std::int16_t bLockExclusive = 0;
  // ReadHeader leaves lNumberOfRecords alone (RereadHeader).
  bool bSkipCount = false;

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
  // The magic, the current key-order version and a zero stamp: the header of
  // a file made or emptied here.
  void MarkFresh();
  // The header as the file has it now, the length of the file taken only
  // when the change count moved (bKnownCount: the count the caller last saw).
  int RereadHeader(std::uint32_t dwKnownCount);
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
