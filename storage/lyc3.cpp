// LYC3: records, deleted list and memo chains of a native table's data file.
#include "storage/lyc3.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "picture/picture.h"
#include "platform/assertbox.h"
#include "platform/byteorder.h"
#include "platform/fileio.h"
#include "storage/dllutil.h"

using byteorder::Get32;
using byteorder::Put32;

namespace {

constexpr const char* kFile = "LYC3.CPP";

// Header block offsets.
constexpr unsigned kDeletedHead = 0;
constexpr unsigned kDeletedCount = 4;
// The count includes slot 0, so it is also the number of the next slot to append: with 5 slots in
// use, the records are 1 to 4 and a new one goes to slot 5.
constexpr unsigned kSlotCount = 12;
constexpr unsigned kSlotSize = 16;

// The status of a deleted slot is a link, so it has no fixed value of its own; whatever is neither
// of the two live codes counts as deleted, the end-of-list mark included. A link of 0 cannot
// occur, because slot 0 is the header block, which leaves 0 free to mean a data record.
bool IsDeletedStatus(std::uint32_t dwStatus) {
  return dwStatus != LYC3_DATA_RECORD && dwStatus != LYC3_MEMO_STATUS;
}

// The slot number a memo pointer text names (decimal digits after optional blanks); 0 for none.
unsigned long ParsePointer(const char* lpsz) {
  if (lpsz == nullptr) return 0;
  while (*lpsz == ' ') ++lpsz;
  unsigned long n = 0;
  // Reading stops at the first character that is not a digit, so "12  " gives 12, while a blank or
  // empty text gives 0, which no chain can start at.
  for (; *lpsz >= '0' && *lpsz <= '9'; ++lpsz) {
    n = n * 10 + static_cast<unsigned long>(*lpsz - '0');
    if (n > 0xFFFFFFFFul) return 0xFFFFFFFFul;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

namespace lyc3 {

void CreateHeader(unsigned char* HeaderBuf, const unsigned long cdwRecordSize, unsigned long dwNumRecords) {
  std::memset(HeaderBuf, 0, MAX(cdwRecordSize, HEADER_SIZE));
  Put32(HeaderBuf + kDeletedHead, LYC3_END_OF_LIST);
  // One is added for the header block itself, so an empty table stores 1 and a stored 0 can be
  // taken as damage by the readers.
  Put32(HeaderBuf + kSlotCount, static_cast<std::uint32_t>(dwNumRecords + 1));
  Put32(HeaderBuf + kSlotSize, static_cast<std::uint32_t>(cdwRecordSize));
}

// A failed read gives 0 and a short one the bytes that were read, so callers compare the result
// with cb instead of testing for an error value.
unsigned Read(int iFile, unsigned long dwOffset, void* pBuffer, unsigned cb) {
  if (_llseek(iFile, static_cast<long>(dwOffset), FILE_BEGIN) != static_cast<long>(dwOffset)) return 0;
  UINT n = _lread(iFile, pBuffer, cb);
  return n == static_cast<UINT>(-1) ? 0 : n;
}

unsigned Write(int iFile, unsigned long dwOffset, const void* pBuffer, unsigned cb) {
  if (_llseek(iFile, static_cast<long>(dwOffset), FILE_BEGIN) != static_cast<long>(dwOffset)) return 0;
  UINT n = _lwrite(iFile, pBuffer, cb);
  return n == static_cast<UINT>(-1) ? 0 : n;
}

int AddRecordToHeader(const int iFile) {
  std::uint8_t count[4];
  if (Read(iFile, kSlotCount, count, 4) != 4) return 0;
  std::uint32_t n = Get32(count);
  // One more would wrap the count to 0, which the header check treats as a damaged table.
  if (n == 0xFFFFFFFF) return 0;
  Put32(count, n + 1);
  return Write(iFile, kSlotCount, count, 4) == 4 ? 1 : 0;
}

void MakeBlocksFromBuffer(FStringArray& Blocks, const char* buffer, int iBlockSize, int iNumBlocks) {
  if (buffer == nullptr || iBlockSize <= 0) return;
  std::size_t len = std::strlen(buffer);
  // The smaller of iNumBlocks and the array's own count ends the loop, so the array may hold fewer
  // strings than the caller asked to fill.
  for (int i = 0; i < iNumBlocks && i < Blocks.Count(); ++i) {
    char* pOut = Blocks[i];
    if (pOut == nullptr) return;
    std::size_t start = static_cast<std::size_t>(i) * static_cast<std::size_t>(iBlockSize);
    std::size_t take = 0;
    // With 250 characters, a block size of 100 and 3 blocks, the pieces are 100, 100 and 50 long.
    // A block that starts at or past the end of the text gets length 0 and becomes an empty
    // string.
    if (start < len) take = (i == iNumBlocks - 1) ? len - start : static_cast<std::size_t>(iBlockSize);
    if (start + take > len) take = len - start;
    // The last block takes the whole remainder, which can be more than one string holds; the cap
    // keeps the copy and its terminator within the Size() + 1 bytes allocated.
    if (take > static_cast<std::size_t>(Blocks.Size())) take = static_cast<std::size_t>(Blocks.Size());
    if (take > 0) std::memcpy(pOut, buffer + start, take);
    pOut[take] = '\0';
  }
}

}  // namespace lyc3


// ---------------------------------------------------------------------------
// FStringArray

FStringArray::FStringArray(int iCount, int iSize) {
  // Both numbers are kept as 16-bit signed values, hence the 0x7FFF limit. A refused request
  // leaves the pointer null, which is what Bad() reports, so callers test Bad() before they use
  // the strings.
  if (iCount <= 0 || iSize < 0 || iCount > 0x7FFF || iSize > 0x7FFF) return;
  lplpszString = new (std::nothrow) char*[static_cast<std::size_t>(iCount)];
  if (lplpszString == nullptr) return;
  for (int i = 0; i < iCount; ++i) {
    // The parentheses zero the memory, so each string is empty until it is filled; the extra byte
    // is for the terminator.
    lplpszString[i] = new (std::nothrow) char[static_cast<std::size_t>(iSize) + 1]();
    if (lplpszString[i] == nullptr) {
      // Only the strings before i exist at this point. They are freed and the pointer is reset, so
      // the object ends up Bad() and the destructor has nothing left to release.
      for (int j = 0; j < i; ++j) delete[] lplpszString[j];
      delete[] lplpszString;
      lplpszString = nullptr;
      return;
    }
  }
  // The sizes are set only after every allocation has worked; a Bad() array keeps a count of 0,
  // and any index into it fails the range check.
  iStrings = static_cast<std::int16_t>(iCount);
  iStringSize = static_cast<std::int16_t>(iSize);
}

FStringArray::~FStringArray() {
  if (lplpszString == nullptr) return;
  for (int i = 0; i < iStrings; ++i) delete[] lplpszString[i];
  delete[] lplpszString;
}

char* FStringArray::operator[](int iSubScript) {
  if (!LY_ASSERT(iSubScript >= 0, kFile)) return nullptr;
  if (!LY_ASSERT(iSubScript < iStrings, kFile)) return nullptr;
  return lplpszString[iSubScript];
}

// ---------------------------------------------------------------------------
// LYC3: header

bool LYC3::ReadHeaderBlock(int iFile, std::uint8_t* pHeader) {
  // This also catches a driver whose RecordSize is still 0 because no header has been read yet.
  // Methods that get past this check can subtract the 8 bytes of memo overhead from RecordSize
  // without wrapping below zero.
  if (RecordSize < HEADER_SIZE) {
    myErrorCode = LYC3_BAD_DATA_HEADER;
    return false;
  }
  if (lyc3::Read(iFile, 0, pHeader, HEADER_SIZE) != HEADER_SIZE) {
    myErrorCode = READ_ERROR;
    return false;
  }
  // The stored slot size must equal RecordSize, or every slot offset would be computed wrongly. A
  // nonzero slot count lets callers subtract 1 for the header block without wrapping.
  if (Get32(pHeader + kSlotSize) != RecordSize || Get32(pHeader + kSlotCount) == 0) {
    myErrorCode = LYC3_BAD_DATA_HEADER;
    return false;
  }
  return true;
}

// Reads just the first 4 bytes of a slot. The caller checks dwSlot against the slot count
// beforehand; here only a failed or short read is noticed.
bool LYC3::ReadStatus(int iFile, std::uint32_t dwSlot, std::uint32_t* pdwStatus) {
  std::uint8_t status[4];
  if (lyc3::Read(iFile, static_cast<unsigned long>(dwSlot) * RecordSize, status, 4) != 4) {
    myErrorCode = READ_ERROR;
    return false;
  }
  *pdwStatus = Get32(status);
  return true;
}

// Takes the field list and slot size from the header file, then checks the data file's header
// block against them. RecordSize is set only when both agree, and the record and memo methods
// depend on it, so this has to succeed before they are called. On success the field list passes to
// the caller through aFieldPointer, or is destroyed here if that is null.
int LYC3::ReadHeader(int iFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* dwRecordSize,
                     unsigned long* dwNumRecords) {
  myErrorCode = 0;
  szBadField[0] = 0;
  M3CFile header(lpszFileName);
  if (header.Bad()) return Fail(static_cast<std::uint16_t>(header.GetError()));
  TFLE* pList = header.BuildList();
  if (pList == nullptr) {
    std::memcpy(szBadField, header.BadField(), sizeof szBadField);
    return Fail(static_cast<std::uint16_t>(header.GetError()));
  }

  const std::uint32_t dwSlot = header.GetRecordSize();
  std::uint8_t block[HEADER_SIZE];
  unsigned n = lyc3::Read(iFileHandle, 0, block, HEADER_SIZE);
  std::uint32_t dwRecords = 0;
  // A read of 0 bytes can also mean a failed seek or read, so the file length is checked too;
  // otherwise a read error could cause a new header to be written over an existing table.
  if (n == 0 && _filelength(iFileHandle) == 0) {
    // A new, empty data file: give it its header block.
    std::vector<unsigned char> full(dwSlot, 0);
    lyc3::CreateHeader(full.data(), dwSlot, 0);
    if (lyc3::Write(iFileHandle, 0, full.data(), dwSlot) != dwSlot) {
      DestroyFieldList(&pList);
      return Fail(WRITE_ERROR);
    }
  } else if (n < HEADER_SIZE || Get32(block + kSlotSize) != dwSlot || Get32(block + kSlotCount) == 0) {
    // A short header block, or one whose slot size disagrees with the header file.
    DestroyFieldList(&pList);
    return Fail(LYC3_BAD_DATA_HEADER);
  } else {
    // The header block's own slot is taken off; the check above has already refused a count of 0.
    dwRecords = Get32(block + kSlotCount) - 1;
  }
  RecordSize = dwSlot;
  if (dwRecordSize != nullptr) *dwRecordSize = dwSlot;
  if (dwNumRecords != nullptr) *dwNumRecords = dwRecords;
  if (aFieldPointer != nullptr)
    *aFieldPointer = pList;
  else
    DestroyFieldList(&pList);
  return 1;
}

// With a field list, the header file is written first and supplies the slot size; without one, the
// size passed in dwRecordSize is used. The size actually used is handed back through dwRecordSize.
// RecordSize is left as it was.
int LYC3::WriteHeader(int iFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* dwRecordSize,
                      unsigned long* dwNumRecords) {
  myErrorCode = 0;
  szBadField[0] = 0;
  unsigned long dwSlot = dwRecordSize != nullptr ? *dwRecordSize : 0;
  if (aFieldPointer != nullptr && *aFieldPointer != nullptr) {
    M3CFile header(lpszFileName, *aFieldPointer);
    if (header.Bad()) {
      std::memcpy(szBadField, header.BadField(), sizeof szBadField);
      return Fail(static_cast<std::uint16_t>(header.GetError()));
    }
    if (!header.WriteList(*aFieldPointer)) return Fail(static_cast<std::uint16_t>(header.GetError()));
    dwSlot = header.GetRecordSize();
  }
  // The header block has to fit into slot 0, so a size of 12, for example, is raised to 20.
  dwSlot = lyc3::MAX(dwSlot, HEADER_SIZE);
  if (dwRecordSize != nullptr) *dwRecordSize = dwSlot;
  unsigned long dwRecords = dwNumRecords != nullptr ? *dwNumRecords : 0;
  // The block stores records + 1, and this value would wrap to 0, the mark of a damaged header.
  if (dwRecords >= 0xFFFFFFFFul) return Fail(LYC3_BAD_RECORD_NUMBER);
  std::vector<unsigned char> block(dwSlot, 0);
  lyc3::CreateHeader(block.data(), dwSlot, dwRecords);
  if (lyc3::Write(iFileHandle, 0, block.data(), static_cast<unsigned>(dwSlot)) != dwSlot) return Fail(WRITE_ERROR);
  return 1;
}

// Fills in fixed limits without looking at a file. Two of them mirror the slot layout: the
// 4-character memo pointer is why chains start at slot 9999 or below, and the one extra byte per
// field is the zero byte that may follow its text.
int LYC3::GetFileCaps(TFILECAPS* aFileCaps) {
  if (aFileCaps == nullptr) return 0;
  TFILECAPS& c = *aFileCaps;
  c.dwFieldTypes = 0x10003;
  c.dwIndexTypes = 0x3;
  c.dwMaxRecordSize = 4000;
  c.dwMaxRecordNumber = 0xFFFFFFFF;
  c.bMaxFieldNameLength = 20;
  c.bMaxFieldPictureLength = 255;
  c.dwMaxFields = 255;
  c.wMinIndexes = 1;
  c.wMaxIndexes = 16;
  c.wMaxIndexFieldLength = 254;
  c.wMaxIndexPhysicalLength = 40;
  c.bMaxNumericLength = 254;
  c.bMinNumericLength = 1;
  c.bMaxFloatLength = 0;
  c.bMinFloatLength = 0;
  c.wMaxCharacterLength = 254;
  c.dwMaxMemoPhysicalLength = 4096;
  c.bMemoPtrLength = 4;
  c.bDateLength = 8;
  c.bBooleanLength = 1;
  c.bNumericLength = 0;
  c.byFieldExtraBytes = 1;
  return 1;
}

int LYC3::GetNumberofRecords(int iFileHandle, unsigned long* dwNumberofRecords) {
  std::uint8_t count[4];
  if (lyc3::Read(iFileHandle, kSlotCount, count, 4) != 4) return Fail(READ_ERROR);
  std::uint32_t n = Get32(count);
  // A stored 0 is reported as no records, since subtracting 1 would give 4294967295.
  if (dwNumberofRecords != nullptr) *dwNumberofRecords = n == 0 ? 0 : n - 1;
  return 1;
}

// ---------------------------------------------------------------------------
// LYC3: records

int LYC3::ReadRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                     int* aDeleteFlag) {
  myErrorCode = 0;
  unsigned long dwCount = 0;
  if (RecordSize < HEADER_SIZE || aRecordNumber == nullptr || aRecordBuffer == nullptr) {
    myErrorCode = LYC3_BAD_DATA_HEADER;
    return 1;
  }
  if (!GetNumberofRecords(aFileHandle, &dwCount)) return 1;
  if (NumRecords != nullptr) *NumRecords = dwCount;
  if (*aRecordNumber == 0 || *aRecordNumber > dwCount) {
    myErrorCode = LYC3_BAD_RECORD_NUMBER;
    return 1;
  }
  // The whole slot goes into the buffer, status word included, so the buffer needs RecordSize
  // bytes and the fields start at offset 4.
  if (lyc3::Read(aFileHandle, *aRecordNumber * RecordSize, aRecordBuffer, RecordSize) != RecordSize) {
    myErrorCode = READ_ERROR;
    return 1;
  }
  std::uint32_t dwStatus = Get32(aRecordBuffer);
  if (aDeleteFlag != nullptr) *aDeleteFlag = IsDeletedStatus(dwStatus) ? 1 : 0;
  return dwStatus == LYC3_MEMO_STATUS ? MEMO_RECORD : SUCCESS;
}

// Takes the head of the deleted list if there is one and otherwise appends a slot. The header
// changes are made in memory first and reach the file only after the record has been written.
int LYC3::AddNewRecord(const int iFile, unsigned long* dwRecordNumber, void* pRecordBuffer) {
  myErrorCode = 0;
  std::uint8_t header[HEADER_SIZE];
  if (pRecordBuffer == nullptr || !ReadHeaderBlock(iFile, header)) return Fail(myErrorCode != 0 ? myErrorCode : static_cast<std::uint16_t>(BAD_POINTER));
  std::uint32_t dwHead = Get32(header + kDeletedHead);
  std::uint32_t dwDeleted = Get32(header + kDeletedCount);
  std::uint32_t dwCount = Get32(header + kSlotCount);
  std::uint32_t dwNew;
  if (dwHead == LYC3_END_OF_LIST) {
    if (dwCount == 0xFFFFFFFF) return Fail(LYC3_BAD_RECORD_NUMBER);
    // The count includes the header block, so it is exactly the number of the first slot past the
    // end.
    dwNew = dwCount;
    Put32(header + kSlotCount, dwCount + 1);
  } else {
    // Reuse the head of the deleted list, but only a slot that really is deleted.
    std::uint32_t dwNext = 0;
    if (dwHead == 0 || dwHead >= dwCount) return Fail(LYC3_BAD_DATA_HEADER);
    if (!ReadStatus(iFile, dwHead, &dwNext)) return 0;
    // dwNext is the head slot's status and thereby the link to the slot after it. It becomes the
    // new list head, so it must be the end mark or a slot inside the file; a live slot here means
    // the list is damaged, and reusing it would overwrite a record or memo.
    if (!IsDeletedStatus(dwNext) || (dwNext != LYC3_END_OF_LIST && (dwNext == 0 || dwNext >= dwCount)))
      return Fail(LYC3_BAD_DATA_HEADER);
    dwNew = dwHead;
    // If the head is slot 7 and its status is 3, the record goes to slot 7 and slot 3 becomes the
    // head.
    Put32(header + kDeletedHead, dwNext);
    Put32(header + kDeletedCount, dwDeleted > 0 ? dwDeleted - 1 : 0);
  }
  // The record first: a failed header write then leaves no counted slot unwritten.
  Put32(pRecordBuffer, LYC3_DATA_RECORD);
  // The status word is put into the caller's own buffer, so its first 4 bytes are overwritten and
  // must not hold field data.
  if (lyc3::Write(iFile, static_cast<unsigned long>(dwNew) * RecordSize, pRecordBuffer, RecordSize) != RecordSize)
    return Fail(WRITE_ERROR);
  if (lyc3::Write(iFile, 0, header, HEADER_SIZE) != HEADER_SIZE) return Fail(WRITE_ERROR);
  if (dwRecordNumber != nullptr) *dwRecordNumber = dwNew;
  return 1;
}

int LYC3::UpdateRecord(const int iFile, unsigned long dwRecordNumber, void* pRecordBuffer) {
  myErrorCode = 0;
  std::uint8_t header[HEADER_SIZE];
  if (pRecordBuffer == nullptr || !ReadHeaderBlock(iFile, header)) return Fail(myErrorCode != 0 ? myErrorCode : static_cast<std::uint16_t>(BAD_POINTER));
  // ReadHeaderBlock has refused a count of 0, so the subtraction cannot wrap. Slot 0 is excluded
  // because it is the header block.
  if (dwRecordNumber == 0 || dwRecordNumber > Get32(header + kSlotCount) - 1) return Fail(LYC3_BAD_RECORD_NUMBER);
  // A deleted slot stays on the deleted list and a memo slot in its chain: neither is overwritten.
  std::uint32_t dwStatus = 0;
  if (!ReadStatus(iFile, static_cast<std::uint32_t>(dwRecordNumber), &dwStatus)) return 0;
  if (dwStatus != LYC3_DATA_RECORD) return Fail(LYC3_NOT_A_DATA_RECORD);
  Put32(pRecordBuffer, LYC3_DATA_RECORD);
  if (lyc3::Write(iFile, dwRecordNumber * RecordSize, pRecordBuffer, RecordSize) != RecordSize)
    return Fail(WRITE_ERROR);
  return 1;
}

// Record number 0 means a new record, whose number is returned through aRecordNumber; any other
// number rewrites that record in place.
int LYC3::WriteRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                      int* aDeleteFlag) {
  if (aRecordNumber == nullptr) return Fail(LYC3_BAD_RECORD_NUMBER);
  int iResult = *aRecordNumber != 0 ? UpdateRecord(aFileHandle, *aRecordNumber, aRecordBuffer)
                                    : AddNewRecord(aFileHandle, aRecordNumber, aRecordBuffer);
  // Reading the count below can fail and set its own error, which would hide the outcome of the
  // write, so the code is kept and put back afterwards.
  std::uint16_t uError = myErrorCode;
  if (NumRecords != nullptr) GetNumberofRecords(aFileHandle, NumRecords);
  if (aDeleteFlag != nullptr) *aDeleteFlag = 0;
  myErrorCode = uError;
  return iResult;
}

// Puts a slot at the front of the deleted list. Memo slots are accepted as well as data records,
// because RemoveChain frees its chain through this method.
int LYC3::DeleteRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                       int* aDeleteFlag) {
  myErrorCode = 0;
  std::uint8_t header[HEADER_SIZE];
  if (aRecordNumber == nullptr || aRecordBuffer == nullptr) return Fail(BAD_POINTER);
  if (!ReadHeaderBlock(aFileHandle, header)) return 0;
  unsigned long n = *aRecordNumber;
  std::uint32_t dwCount = Get32(header + kSlotCount);
  if (n == 0 || n > dwCount - 1 || (NumRecords != nullptr && n > *NumRecords)) return Fail(LYC3_BAD_RECORD_NUMBER);
  // The head goes into the slot as its status: one that names no slot (the memo status among
  // them) would make the deleted slot look like something else.
  std::uint32_t dwHead = Get32(header + kDeletedHead);
  if (dwHead != LYC3_END_OF_LIST && (dwHead == 0 || dwHead >= dwCount)) return Fail(LYC3_BAD_DATA_HEADER);
  std::uint32_t dwStatus = 0;
  if (!ReadStatus(aFileHandle, static_cast<std::uint32_t>(n), &dwStatus)) return 0;
  if (IsDeletedStatus(dwStatus)) {
    // Already on the deleted list: linking it in again would make the list loop.
    if (aDeleteFlag != nullptr) *aDeleteFlag = 1;
    return 1;
  }
  auto* pSlot = static_cast<std::uint8_t*>(aRecordBuffer);
  // The old contents are wiped completely, so no text of the deleted record or memo remains in the
  // slot.
  std::memset(pSlot, 0, RecordSize);
  // The old head is copied in its stored byte order and becomes this slot's link. Deleting slot 7
  // while the head is 3 gives slot 7 the status 3 and makes 7 the new head; on an empty list the
  // slot receives the end mark.
  std::memcpy(pSlot, header + kDeletedHead, 4);
  pSlot[8] = 1;
  pSlot[12] = 2;
  pSlot[16] = 25;
  pSlot[17] = 4;
  Put32(header + kDeletedHead, static_cast<std::uint32_t>(n));
  Put32(header + kDeletedCount, Get32(header + kDeletedCount) + 1);
  // The slot is written before the header, so the head on disk does not name a slot that still
  // lacks its link.
  if (lyc3::Write(aFileHandle, n * RecordSize, pSlot, RecordSize) != RecordSize) return Fail(WRITE_ERROR);
  if (lyc3::Write(aFileHandle, 0, header, HEADER_SIZE) != HEADER_SIZE) return Fail(WRITE_ERROR);
  if (aDeleteFlag != nullptr) *aDeleteFlag = 1;
  return 1;
}

unsigned long LYC3::ByteOffsetToRecordNumber(unsigned long* anOffset) {
  if (anOffset == nullptr || RecordSize == 0) return 0;
  // An offset inside a slot rounds down to that slot: with 100-byte slots, offset 250 gives 2. An
  // offset within the header block gives 0, which is not a record.
  return *anOffset / RecordSize;
}

unsigned long LYC3::RecordNumberToByteOffset(unsigned long* aRecordNumber) {
  if (aRecordNumber == nullptr) return 0;
  return *aRecordNumber * RecordSize;
}

char* LYC3::ProcessFieldRead(char* lpszField, unsigned wLength, unsigned long dwFieldType) {
  if (lpszField == nullptr) return lpszField;
  if (dwFieldType & FT_NUMERIC) {
    RemoveLeadingSpaces(lpszField, wLength);
    return lpszField;
  }
  lpszField[wLength] = '\0';
  // Trailing blanks and zero bytes are cleared from the end, but the loop stops before the first
  // character. "AB  " becomes "AB", while a field of blanks only keeps one blank.
  for (unsigned i = wLength; i > 1; --i) {
    char& c = lpszField[i - 1];
    if (c != ' ' && c != '\0') break;
    c = '\0';
  }
  return lpszField;
}

char* LYC3::ProcessFieldWrite(char* lpszField, unsigned wLength, unsigned long dwType) {
  // A field of width 0 or 1 is left as it is, with neither padding nor alignment.
  if (lpszField == nullptr || wLength <= 1) return lpszField;
  if (dwType & FT_NUMERIC)
    JustifyRight(lpszField, wLength);
  else
    Pad(lpszField, wLength);
  return lpszField;
}

// ---------------------------------------------------------------------------
// LYC3: memos

int LYC3::ReadMemoRecord(const int iFile, char* lpszRecord, unsigned long dwRecordNumber) {
  if (lpszRecord == nullptr || RecordSize < HEADER_SIZE) return 0;
  return lyc3::Read(iFile, dwRecordNumber * RecordSize, lpszRecord, RecordSize) == RecordSize ? 1 : 0;
}

// dwOffset is a byte offset, not a slot number. The count grows by one afterwards, so the offset
// should be that of the first slot past the end; otherwise the count would take in a slot that was
// not written.
int LYC3::WriteMemoRecord(const int iFile, const char* lpszBlock, const unsigned long dwOffset,
                          const unsigned long dwNext) {
  if (RecordSize < HEADER_SIZE) return 0;
  std::vector<char> slot(RecordSize, ' ');
  Put32(slot.data(), LYC3_MEMO_STATUS);
  // Each memo slot gives up 8 bytes: 4 for the status in front and 4 for the link at the end.
  const std::size_t cbChunk = RecordSize - 8;
  std::size_t len = lpszBlock != nullptr ? strnlen(lpszBlock, cbChunk) : 0;
  if (len > 0) std::memcpy(slot.data() + 4, lpszBlock, len);
  Put32(slot.data() + RecordSize - 4, static_cast<std::uint32_t>(dwNext));
  // The slot before the count: a failed write leaves no counted slot missing.
  if (lyc3::Write(iFile, dwOffset, slot.data(), RecordSize) != RecordSize) return 0;
  return lyc3::AddRecordToHeader(iFile);
}

// Stores the text as a new chain, then frees the chain the pointer text named before. The pointer
// is replaced only after the new slots are counted, so on an earlier failure it still names the
// old memo.
int LYC3::WriteMemo(int iFile, void* pMemoBuffer, char* lpszMemoDataIndexStr) {
  myErrorCode = 0;
  if (!LY_ASSERT(lpszMemoDataIndexStr != NULL, kFile)) return Fail(BAD_POINTER);
  std::uint8_t header[HEADER_SIZE];
  if (!ReadHeaderBlock(iFile, header)) return 0;
  const char* pszText = pMemoBuffer != nullptr ? static_cast<const char*>(pMemoBuffer) : "";
  // Text beyond MAX_MEMO characters is dropped without an error.
  const std::size_t len = strnlen(pszText, MAX_MEMO);
  const std::size_t cbChunk = RecordSize - 8;
  // With 108-byte slots a chunk holds 100 characters: 250 characters need 3 chunks, and so do 200,
  // the last being all blanks. An empty memo still takes one slot, so its pointer is not 0.
  const std::size_t nChunks = len / cbChunk + 1;
  const std::uint32_t dwCount = Get32(header + kSlotCount);
  // The new chain is appended; its first chunk is written last, into the highest slot.
  const unsigned long dwFirst = static_cast<unsigned long>(dwCount) + nChunks - 1;
  if (dwFirst > LYC3_MAX_MEMO_SLOT) return Fail(LYC3_MEMO_SLOT_TOO_HIGH);

  FStringArray blocks(static_cast<int>(nChunks), static_cast<int>(cbChunk));
  if (blocks.Bad()) return Fail(BAD_MEMO_BUFFER);
  // MakeBlocksFromBuffer finds the length with strlen, so it gets a terminated copy that ends
  // where the MAX_MEMO limit cut the text.
  std::vector<char> text(pszText, pszText + len);
  text.push_back('\0');
  lyc3::MakeBlocksFromBuffer(blocks, text.data(), static_cast<int>(cbChunk), static_cast<int>(nChunks));

  // The whole chain in one write, the last chunk in the lowest new slot and
  // the first in the highest; then the count takes all of them in at once.
  // The slots are on the disk before the count names them, and a write that
  // fails leaves none of them counted.
  if (RecordSize < HEADER_SIZE) return Fail(WRITE_ERROR);
  // Filling with blanks up front supplies the padding behind a chunk shorter than its space.
  std::vector<char> slots(nChunks * RecordSize, ' ');
  unsigned long dwNext = 0;
  // With 3 chunks and a count of 5, chunk 2 goes to slot 5 with link 0, chunk 1 to slot 6 with
  // link 5, and chunk 0 to slot 7 with link 6. The memo pointer is then 7, the value of dwFirst.
  for (std::size_t k = 0; k < nChunks; ++k) {
    const char* pChunk = blocks[static_cast<int>(nChunks - 1 - k)];
    char* pSlot = slots.data() + k * RecordSize;
    Put32(pSlot, LYC3_MEMO_STATUS);
    std::size_t n = pChunk != nullptr ? strnlen(pChunk, cbChunk) : 0;
    if (n > 0) std::memcpy(pSlot + 4, pChunk, n);
    Put32(pSlot + RecordSize - 4, static_cast<std::uint32_t>(dwNext));
    dwNext = dwCount + k;
  }
  if (lyc3::Write(iFile, static_cast<unsigned long>(dwCount) * RecordSize, slots.data(),
                  static_cast<unsigned>(slots.size())) != slots.size())
    return Fail(WRITE_ERROR);
  std::uint8_t count[4];
  if (lyc3::Read(iFile, kSlotCount, count, 4) != 4) return Fail(WRITE_ERROR);
  const std::uint32_t dwStored = Get32(count);
  // Adding the new slots must not wrap the 32-bit count.
  if (dwStored > 0xFFFFFFFFu - nChunks) return Fail(WRITE_ERROR);
  Put32(count, static_cast<std::uint32_t>(dwStored + nChunks));
  if (lyc3::Write(iFile, kSlotCount, count, 4) != 4) return Fail(WRITE_ERROR);
  // The old chain goes only once the new one is safely stored, and only among
  // the slots that were there before: a damaged old chain never reaches the new one.
  unsigned long dwOld = ParsePointer(lpszMemoDataIndexStr);
  // The limit of 9999 checked above means at most 4 digits, which fit the 5 bytes with the
  // terminator.
  std::snprintf(lpszMemoDataIndexStr, 5, "%lu", dwFirst);
  if (dwOld != 0) {
    RemoveChain(iFile, dwOld, dwCount > 0 ? dwCount - 1 : 0);
    // The new memo is already stored and named by the pointer, so trouble with freeing the old
    // chain does not turn the call into a failure; slots that could not be freed just stay in use.
    myErrorCode = 0;
  }
  return 1;
}

// Follows the links from the first slot and joins the chunks in the caller's buffer. On damage the
// buffer is left as an empty string, so no partial text gets out. BAD_MEMO replaces any more
// specific code that ReadHeaderBlock has set.
int LYC3::ReadMemo(int iFile, void* lpMemoBuffer, char* lpszMemoDataIndexStr, unsigned long cbBuffer) {
  myErrorCode = 0;
  if (lpMemoBuffer == nullptr || cbBuffer == 0) {
    myErrorCode = BAD_MEMO;
    return BAD_MEMO;
  }
  char* pOut = static_cast<char*>(lpMemoBuffer);
  pOut[0] = '\0';
  unsigned long dwRecordNumber = ParsePointer(lpszMemoDataIndexStr);
  std::uint8_t header[HEADER_SIZE];
  if (!LY_ASSERT(dwRecordNumber != 0, kFile) || !ReadHeaderBlock(iFile, header)) {
    myErrorCode = BAD_MEMO;
    return BAD_MEMO;
  }
  const std::uint32_t dwCount = Get32(header + kSlotCount);
  const std::size_t cbChunk = RecordSize - 8;
  // One byte of the buffer is kept for the terminator.
  const std::size_t cbText = cbBuffer - 1;
  // A chain of our making never holds more chunks than its text needs (one more when it ends on a boundary).
  const std::size_t nMaxChunks = cbText / cbChunk + 1;
  // A chain of our making runs down from its first slot through the slots
  // below it: the slots are read a run at a time, as many as the chain can
  // still have (at most kMemoRun), ending at the slot wanted.
  constexpr std::size_t kMemoRun = 64;
  std::vector<char> run;
  unsigned long dwRunLow = 0, dwRunEnd = 0;  // the slots held: dwRunLow .. dwRunEnd - 1
  std::size_t len = 0;
  std::size_t nChunks = 0;
  bool bOk = true;
  while (dwRecordNumber != 0) {
    // The slot must lie inside the file, and the chunk limit also ends a chain that loops. With a
    // 256-byte buffer and 100-character chunks, at most 255 / 100 + 1 = 3 slots are followed.
    if (dwRecordNumber >= dwCount || ++nChunks > nMaxChunks || RecordSize < HEADER_SIZE) {
      bOk = false;
      break;
    }
    // A link to a slot outside the run held, as in a chain that does not descend step by step,
    // just causes another read; such a chain is still read correctly.
    if (dwRecordNumber < dwRunLow || dwRecordNumber >= dwRunEnd) {
      // nChunks already counts the current slot, hence the + 1. When slot 7 is wanted and 3 chunks
      // are still possible, slots 5 to 7 are read at once. Near the start of the file the run
      // begins at slot 1, leaving out the header block.
      const unsigned long dwWant = static_cast<unsigned long>(std::min(nMaxChunks - nChunks + 1, kMemoRun));
      dwRunLow = dwRecordNumber >= dwWant ? dwRecordNumber + 1 - dwWant : 1;
      dwRunEnd = dwRecordNumber + 1;
      run.resize((dwRunEnd - dwRunLow) * RecordSize);
      if (lyc3::Read(iFile, dwRunLow * RecordSize, run.data(), static_cast<unsigned>(run.size())) != run.size()) {
        bOk = false;
        break;
      }
    }
    const char* pSlot = run.data() + (dwRecordNumber - dwRunLow) * RecordSize;
    // A link into a data record or a deleted slot shows that the chain is damaged, and nothing of
    // that slot is copied.
    if (Get32(pSlot) != LYC3_MEMO_STATUS) {
      bOk = false;
      break;
    }
    const char* pChunk = pSlot + 4;
    std::size_t take = cbChunk;
    // With room for 255 characters and 200 already copied, the third 100-character chunk gives 55,
    // and its other 45 must be blanks; anything else would be text lost without notice.
    if (len + take > cbText) {
      // Only the space padding of the last chunk may fall beyond the buffer.
      take = cbText - len;
      for (std::size_t i = take; i < cbChunk; ++i)
        if (pChunk[i] != ' ') bOk = false;
      if (!bOk) break;
    }
    std::memcpy(pOut + len, pChunk, take);
    len += take;
    dwRecordNumber = Get32(pSlot + RecordSize - 4);
  }
  pOut[len] = '\0';
  if (!bOk) {
    pOut[0] = '\0';
    myErrorCode = BAD_MEMO;
    return BAD_MEMO;
  }
  removetrailing(pOut);
  return 1;
}

int LYC3::RemoveMemo(int iFile, char* lpszMemoDataIndexStr) {
  myErrorCode = 0;
  unsigned long dwRecordNumber = ParsePointer(lpszMemoDataIndexStr);
  if (!LY_ASSERT(dwRecordNumber != 0, kFile)) return Fail(BAD_MEMO);
  // The highest possible limit leaves only the table's own record count to bound the chain.
  return RemoveChain(iFile, dwRecordNumber, 0xFFFFFFFFul);
}

// Frees a chain slot by slot, checking before each deletion that the slot is a memo slot within
// the limit. A failure part way leaves the slots before it deleted.
int LYC3::RemoveChain(int iFile, unsigned long dwRecordNumber, unsigned long dwLastSlot) {
  std::uint8_t header[HEADER_SIZE];
  if (!ReadHeaderBlock(iFile, header)) return 0;
  unsigned long dwRecords = Get32(header + kSlotCount) - 1;
  const unsigned long dwLimit = std::min(dwRecords, dwLastSlot);
  std::vector<char> slot(RecordSize);
  // Each step deletes a memo slot, so a looping chain meets a non-memo slot at the latest after dwRecords steps.
  for (unsigned long dwSteps = 0; dwSteps <= dwRecords; ++dwSteps) {
    if (dwRecordNumber > dwLimit || !ReadMemoRecord(iFile, slot.data(), dwRecordNumber)) return Fail(BAD_MEMO);
    if (Get32(slot.data()) != LYC3_MEMO_STATUS) return Fail(BAD_MEMO);
    // The link has to be taken before the deletion, because DeleteRecord fills the same buffer
    // with the deleted slot's image.
    unsigned long dwNext = Get32(slot.data() + RecordSize - 4);
    int iDeleted = 0;
    if (!DeleteRecord(iFile, &dwRecordNumber, slot.data(), &dwRecords, &iDeleted)) return 0;
    if (dwNext == 0) return 1;
    dwRecordNumber = dwNext;
  }
  return Fail(BAD_MEMO);
}

char* LYC3::GetIndexFileName(char* lpszIndexFile, const char* lpcszDataFile, const char* lpcszField) {
  myErrorCode = 0;
  M3CFile header(lpcszDataFile);
  if (header.Bad()) return nullptr;
  char* name = header.FindIndexFileName(lpszIndexFile, lpcszField);
  // A name read from the file is only a name: it lives beside the table, and
  // one with a directory part (or none at all) is refused.
  if (name != nullptr && (std::strpbrk(name, "/\\:") != nullptr || std::strcmp(name, ".") == 0 ||
                          std::strcmp(name, "..") == 0)) {
    // The refused name is wiped from the caller's buffer as well, so it cannot be used by a caller
    // that ignores the null result; szBadField receives the field it belonged to.
    lpszIndexFile[0] = 0;
    std::snprintf(szBadField, sizeof szBadField, "%s", lpcszField);
    return Fail(LYC3_BAD_INDEX_NAME), nullptr;
  }
  return name;
}
