// LYC3: the table driver for native tables. A native table is a data file of
// fixed slots and the header file NAME.M3C beside it (see m3cfile.h). Memo
// texts live in the data file itself, as chains of memo records. The driver
// never opens or closes the data file: every operation gets an open handle.
//
// Data file (numbers least significant byte first). Slot n lies at n x R;
// slot 0 is the header block, so data records are numbered from 1.
//   header block, 20 bytes of data in a block of R bytes (R >= 20), rest zero:
//      0  4  head of the deleted list, 0xFFFFFFFF when empty
//      4  4  number of deleted slots
//      8  4  0
//     12  4  slots in use, the header included (records + 1)
//     16  4  slot size R
//   every other slot starts with a 32-bit status word:
//     0           data record: the fields in order from offset 4, each taking
//                 its width + 1 bytes (a zero byte may end the text)
//     0xFFFFFFFE  memo record: bytes 4 .. R-5 a chunk of text padded with
//                 spaces, bytes R-4 .. R-1 the slot of the next chunk (0: last)
//     other       deleted: the status is the next slot of the deleted list
//                 (0xFFFFFFFF ends it); byte 8 = 1, 12 = 2, 16 = 25, 17 = 4,
//                 all other bytes 0
//
// A memo of length L is cut into L / (R-8) + 1 chunks, written last chunk
// first, each appended at the end of the file and pointing at the one written
// before it; so the chain runs in text order through descending slots. The
// record keeps 4 characters of the first slot's number, so a chain must start
// at slot 9999 or below. Memo records never reuse deleted slots; deleted
// slots are reused by new data records.
//
// Invariants kept by the operations: the header and slot 0 are never written
// as a record; a slot joins the deleted list only when it is not on it; a
// reused slot must be a deleted one; a memo chain is followed at most as far
// as the buffer and the file allow. Failures leave a reason in GetError().
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/m3cfile.h"
#include "storage/storerec.h"
#include "storage/tabledriver.h"

constexpr std::uint32_t LYC3_DATA_RECORD = 0;
constexpr std::uint32_t LYC3_MEMO_STATUS = 0xFFFFFFFE;
constexpr std::uint32_t LYC3_END_OF_LIST = 0xFFFFFFFF;
// Highest slot a memo chain may start at (4 characters in the record).
constexpr std::uint32_t LYC3_MAX_MEMO_SLOT = 9999;

// A fixed number of zero-filled strings of one length, for the memo chunks.
class FStringArray {
 public:
  FStringArray(int iCount, int iSize);
  ~FStringArray();
  FStringArray(const FStringArray&) = delete;
  FStringArray& operator=(const FStringArray&) = delete;
  // The string at iSubScript (iStringSize + 1 bytes); null, after the check
  // box, for an index out of range.
  char* operator[](int iSubScript);
  int Count() const { return iStrings; }
  int Size() const { return iStringSize; }
  bool Bad() const { return lplpszString == nullptr; }

 private:
  char** lplpszString = nullptr;
  std::int16_t iStrings = 0;
  std::int16_t iStringSize = 0;
};

class LYC3 : public TableDriver {
 public:
  std::uint32_t RecordSize = 0;

  LYC3();

  int ReadHeader(int iFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* dwRecordSize,
                 unsigned long* dwNumRecords);
  int WriteHeader(int iFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* dwRecordSize,
                  unsigned long* dwNumRecords);
  int GetFileCaps(TFILECAPS* aFileCaps) override;
  int GetNumberofRecords(int iFileHandle, unsigned long* dwNumberofRecords) override;
  // SUCCESS, MEMO_RECORD, or 1 for a record that cannot be read.
  int ReadRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                 int* aDeleteFlag);
  int AddNewRecord(const int iFile, unsigned long* dwRecordNumber, void* pRecordBuffer);
  int UpdateRecord(const int iFile, unsigned long dwRecordNumber, void* pRecordBuffer);
  int WriteRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                  int* aDeleteFlag) override;
  // aRecordBuffer (R bytes) receives the deleted slot's image.
  int DeleteRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                   int* aDeleteFlag);
  unsigned long ByteOffsetToRecordNumber(unsigned long* anOffset);
  unsigned long RecordNumberToByteOffset(unsigned long* aRecordNumber);
  // In place; lpszField holds wLength + 1 bytes.
  static char* ProcessFieldRead(char* lpszField, unsigned wLength, unsigned long dwFieldType);
  static char* ProcessFieldWrite(char* lpszField, unsigned wLength, unsigned long dwType);

  int RemoveMemo(int iFile, char* lpszMemoDataIndexStr) override;
  // lpMemoBuffer holds cbBuffer bytes; the text read is at most cbBuffer - 1
  // characters. 1, or BAD_MEMO for a chain that is damaged, loops, points
  // outside the file or is longer than the buffer.
  int ReadMemo(int iFile, void* lpMemoBuffer, char* lpszMemoDataIndexStr, unsigned long cbBuffer = MAX_MEMO);
  // lpszMemoDataIndexStr holds at least 5 bytes (4 digits and the terminator);
  // on success it names the new chain's first slot.
  int WriteMemo(int iFile, void* pMemoBuffer, char* lpszMemoDataIndexStr);
  // lpszIndexFile holds at least M3C_INDEX_NAME_SIZE bytes.
  char* GetIndexFileName(char* lpszIndexFile, const char* lpcszDataFile, const char* lpcszField) override;
  int ReadMemoRecord(const int iFile, char* lpszRecord, unsigned long dwRecordNumber);
  int WriteMemoRecord(const int iFile, const char* lpszBlock, const unsigned long dwOffset,
                      const unsigned long dwNext);

  // The reason of the last failure (0 after success): an LYC3_* code,
  // BAD_MEMO, READ_ERROR, WRITE_ERROR or the open error of the header file.
  unsigned GetError() const override { return myErrorCode; }
  // The field a header file or field list was refused for ("" when none).
  const char* BadField() const override { return szBadField; }

  // The table driver interface (storage/tabledriver.cpp).
  int ReadTableHeader(int aFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* aRecordSize,
                      unsigned long* NumRecords) override;
  int WriteTableHeader(int aFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* aRecordSize,
                       unsigned long* NumRecords) override;
  void RecordRegion(unsigned long n, std::int64_t* pOffset, std::int64_t* pLength) const override;
  SlotRead ReadSlot(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                    int* aDeleteFlag) override;
  int RemoveRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                   int* aDeleteFlag) override;
  void FieldRead(char* lpszDest, const char* lpcStored, const TFIELDDEF* pDef) const override;
  void FieldReadInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const override;
  void FieldWriteInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const override;
  void StoreField(char* lpDest, const char* lpcszText, const TFIELDDEF* pDef, unsigned cbExtra) const override;
  int MakeMemoFileName(char* lpszName, std::size_t cbName) const override;
  int ReadMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) override;
  int WriteMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) override;

 private:
  std::uint16_t myErrorCode = 0;
  char szBadField[M3C_NAME_SIZE] = {};

  int Fail(std::uint16_t uCode) {
    myErrorCode = uCode;
    return 0;
  }
  // Reads and checks the 20 header bytes.
  bool ReadHeaderBlock(int iFile, std::uint8_t* pHeader);
  bool ReadStatus(int iFile, std::uint32_t dwSlot, std::uint32_t* pdwStatus);
  // Deletes the memo chain from dwFirst on, touching no slot above dwLastSlot.
  int RemoveChain(int iFile, unsigned long dwFirst, unsigned long dwLastSlot);
};

// Free functions of the driver.
namespace lyc3 {

// Fills a header block of max(cdwRecordSize, 20) bytes.
void CreateHeader(unsigned char* HeaderBuf, const unsigned long cdwRecordSize, unsigned long dwNumRecords);
// Adds 1 to the slot count; 1 when it was read and written back.
int AddRecordToHeader(const int iFile);
// Cuts buffer into iNumBlocks pieces of iBlockSize characters (the last takes the rest).
void MakeBlocksFromBuffer(FStringArray& Blocks, const char* buffer, int iBlockSize, int iNumBlocks);
// Seek to dwOffset, then read or write cb bytes; the count transferred (0 on a failed seek).
unsigned Read(int iFile, unsigned long dwOffset, void* pBuffer, unsigned cb);
unsigned Write(int iFile, unsigned long dwOffset, const void* pBuffer, unsigned cb);
inline unsigned long MAX(unsigned long a, unsigned long b) { return a > b ? a : b; }


}  // namespace lyc3
