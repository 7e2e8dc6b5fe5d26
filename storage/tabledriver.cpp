// The table driver interface: its defaults, and how the xBase and the native
// driver answer it in terms of their own operations.
#include "storage/tabledriver.h"

#include <cstring>

#include "storage/lyc3.h"
#include "storage/mxb.h"

// ---- defaults, for what only some drivers do ----

int TableDriver::ReadRecords(int, unsigned long, unsigned long* pdwCount, void*, unsigned long*) {
  *pdwCount = 0;
  // The count is zeroed as well as failure returned, so a caller that goes by the count alone sees
  // no records.
  return 0;
}
int TableDriver::AppendRecords(int, void*, unsigned long, unsigned long*) { return 0; }
int TableDriver::UndeleteRecord(int, unsigned long*, unsigned long*, int*) { return 0; }
int TableDriver::MemoFileReadHeader(int, char*) { return 0; }
// Unlike most defaults here this one reports success: a driver without a memo header of its own to
// write has nothing that could fail.
int TableDriver::MemoFileWriteHeader(int, char*) { return 1; }
// Success again, so that deleting a record does not fail with a driver that leaves memo texts in
// place, as the xBase traits say with bFreesMemos false.
int TableDriver::RemoveMemo(int, char*) { return 1; }
int TableDriver::BinaryMemoPointerText(const char*, unsigned, char*) const { return 0; }
int TableDriver::MemoFileMissing(const char*) { return 0; }
char* TableDriver::GetIndexFileName(char*, const char*, const char*) { return nullptr; }

// ---- xBase ----

namespace {
// The values are matched to TableDriverTraits by position. Two flags in the wrong order would
// still compile, so a member added or moved there must be added or moved in both tables here.
constexpr TableDriverTraits kXBaseTraits = {
    "MXB.DLL",  // lpcszDLLName
    32,         // dwHeaderBytes
    true,       // bSeparateMemoFile
    false,      // bHeaderFile
    true,       // bReadsInBlocks
    true,       // bUpdateKeepsHeader
    true,       // bUndeletes
    false,      // bFreesMemos
    true,       // bShowsOwnErrors
    true,       // bBlanksZeroBytes
    true,       // bKeepsCodePage
};
// The 20 header bytes are the same figure as HEADER_SIZE in storerec.h; the two have to agree.
constexpr TableDriverTraits kNativeTraits = {
    "LYC3.DLL",  // lpcszDLLName
    20,          // dwHeaderBytes
    false,       // bSeparateMemoFile
    true,        // bHeaderFile
    false,       // bReadsInBlocks
    false,       // bUpdateKeepsHeader
    false,       // bUndeletes
    true,        // bFreesMemos
    false,       // bShowsOwnErrors
    false,       // bBlanksZeroBytes
    false,       // bKeepsCodePage
};
}  // namespace

MXB::MXB(HWND hWndOwner, OFSTRUCT& Ofs) : TableDriver(kXBaseTraits), OfsDataFile(Ofs), hWnd(hWndOwner) {}

int MXB::ReadTableHeader(int aFileHandle, char*, TFLE** aFieldPointer, unsigned long* aRecordSize,
                         unsigned long* NumRecords) {
  return ReadHeader(aFileHandle, aFieldPointer, aRecordSize, NumRecords);
}

int MXB::WriteTableHeader(int aFileHandle, char*, TFLE** aFieldPointer, unsigned long* aRecordSize,
                          unsigned long* NumRecords) {
  return WriteHeader(aFileHandle, aFieldPointer, aRecordSize, NumRecords);
}

// Record numbers start at 1, directly after the header: with a header of 97 bytes and records of
// 20, record 3 lies at 97 + 2 x 20 = 137. n must not be 0, because n - 1 is unsigned and would
// wrap. The arithmetic is 64-bit so that offsets in large files do not overflow, and a record size
// of 0 still gives a region of one byte.
void MXB::RecordRegion(unsigned long n, std::int64_t* pOffset, std::int64_t* pLength) const {
  *pOffset = static_cast<std::int64_t>(dwHeaderSize) + static_cast<std::int64_t>(n - 1) * dwRecordSize;
  *pLength = dwRecordSize ? dwRecordSize : 1;
}

// This driver's ReadRecord answers only with success or failure, so kNotARecord never comes from
// here.
TableDriver::SlotRead MXB::ReadSlot(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer,
                                    unsigned long* NumRecords, int* aDeleteFlag) {
  return ReadRecord(aFileHandle, aRecordNumber, aRecordBuffer, NumRecords, aDeleteFlag) ? kRecordRead : kReadFailed;
}

int MXB::RemoveRecord(int aFileHandle, unsigned long* aRecordNumber, void*, unsigned long* NumRecords,
                      int* aDeleteFlag) {
  return DeleteRecord(aFileHandle, aRecordNumber, NumRecords, aDeleteFlag);
}

void MXB::FieldRead(char* lpszDest, const char* lpcStored, const TFIELDDEF* pDef) const {
  ProcessFieldRead(lpszDest, lpcStored, pDef->wLength, pDef->dwType);
}

void MXB::FieldReadInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const {
  ProcessFieldRead(lpszField, wLength, dwType);
}

void MXB::FieldWriteInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const {
  ProcessFieldWrite(lpszField, wLength, dwType);
}

// The extra bytes after a field are ignored, as the conversion is given only the field's own
// width; the native driver clears them instead.
void MXB::StoreField(char* lpDest, const char* lpcszText, const TFIELDDEF* pDef, unsigned) const {
  ProcessFieldWrite(lpDest, lpcszText, pDef->wLength, pDef->dwType);
}

int MXB::MakeMemoFileName(char* lpszName, std::size_t cbName) const {
  if (IsFoxPro()) return GetFoxProMemoFileName(lpszName, cbName);
  GetMemoFileName(lpszName);
  return 1;
}

int MXB::ReadMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) {
  // A memo longer than the buffer is kept whole beside it.
  int ok = ReadMemo(aFileHandle, m->MemoBuffer, MemoDataIndexStr, MAX_MEMO, 0);
  // MemoWasCut speaks of the read just made, so it must be asked before any other memo operation.
  // When the text was cut, the result of the second read decides, and a failure there fails the
  // whole call even though the buffer holds the beginning of the text.
  if (ok && MemoWasCut()) ok = ReadWholeMemo(aFileHandle, MemoDataIndexStr, m->FullText);
  return ok;
}

int MXB::WriteMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) {
  // FullText goes first because the buffer then holds only the first MAX_MEMO - 1 characters;
  // writing the buffer would cut the stored memo short.
  if (!m->FullText.empty()) return WriteMemo(aFileHandle, m->FullText.data(), MemoDataIndexStr, m->FullText.size());
  return WriteMemo(aFileHandle, m->MemoBuffer, MemoDataIndexStr);
}

int MXB::MemoFileMissing(const char* lpcszMemoFile) {
  // Returning 0 leaves the report of the open error to the caller; only a missing FoxPro memo file
  // is shown here.
  if (!IsFoxPro()) return 0;
  FoxProMemoMissing(lpcszMemoFile);
  return 1;
}

// ---- native ----

LYC3::LYC3() : TableDriver(kNativeTraits) {}

// The path is passed on, unlike in the xBase driver, because the fields are described in a header
// file beside the table.
int LYC3::ReadTableHeader(int aFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* aRecordSize,
                          unsigned long* NumRecords) {
  return ReadHeader(aFileHandle, lpszFileName, aFieldPointer, aRecordSize, NumRecords);
}

int LYC3::WriteTableHeader(int aFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* aRecordSize,
                           unsigned long* NumRecords) {
  return WriteHeader(aFileHandle, lpszFileName, aFieldPointer, aRecordSize, NumRecords);
}

// There is no separate header term: the header occupies the start of slot 0, and record n begins n
// whole records into the file. With records of 50 bytes, record 3 lies at 150.
void LYC3::RecordRegion(unsigned long n, std::int64_t* pOffset, std::int64_t* pLength) const {
  *pOffset = static_cast<std::int64_t>(n) * RecordSize;
  *pLength = RecordSize ? RecordSize : 1;
}

TableDriver::SlotRead LYC3::ReadSlot(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer,
                                     unsigned long* NumRecords, int* aDeleteFlag) {
  const int code = ReadRecord(aFileHandle, aRecordNumber, aRecordBuffer, NumRecords, aDeleteFlag);
  // The native ReadRecord returns an error code, so zero is success here, the reverse of the xBase
  // driver. MEMO_RECORD is kept apart from real errors because the slot was read but holds memo
  // text, which lets a caller pass over it.
  if (code == SUCCESS) return kRecordRead;
  return code == MEMO_RECORD ? kNotARecord : kReadFailed;
}

int LYC3::RemoveRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                       int* aDeleteFlag) {
  return DeleteRecord(aFileHandle, aRecordNumber, aRecordBuffer, NumRecords, aDeleteFlag);
}

void LYC3::FieldRead(char* lpszDest, const char* lpcStored, const TFIELDDEF* pDef) const {
  // One byte more than the field's width is copied, so both the stored field and the destination
  // need wLength + 1 bytes. The conversion then works on the copy and leaves the record untouched.
  std::memcpy(lpszDest, lpcStored, pDef->wLength + 1u);
  ProcessFieldRead(lpszDest, pDef->wLength, pDef->dwType);
}

void LYC3::FieldReadInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const {
  ProcessFieldRead(lpszField, wLength, dwType);
}

void LYC3::FieldWriteInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const {
  ProcessFieldWrite(lpszField, wLength, dwType);
}

void LYC3::StoreField(char* lpDest, const char* lpcszText, const TFIELDDEF* pDef, unsigned cbExtra) const {
  const unsigned room = pDef->wLength + cbExtra;
  // Text longer than the field is cut at wLength, and a text that fills the field needs no
  // terminating zero. For "ABC" in a field of 10 with 1 extra byte, n is 3 and room is 11, so 8
  // zero bytes follow and nothing of an earlier, longer value remains.
  const std::size_t n = strnlen(lpcszText, pDef->wLength);
  std::memcpy(lpDest, lpcszText, n);
  std::memset(lpDest + n, 0, room - n);  // the field's own bytes, the terminating byte included
  // The conversion works in place, so it must come after the text and its zero fill are in the
  // record.
  ProcessFieldWrite(lpDest, pDef->wLength, pDef->dwType);
}

// The memos live in the table file: its name is the memo file's.
int LYC3::MakeMemoFileName(char*, std::size_t) const { return 1; }

// Only an exact 1 counts as success, since a plain truth test would take an error code such as
// 1001 for a good read.
int LYC3::ReadMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) {
  // the native driver gives 1 for success and an error code otherwise
  return ReadMemo(aFileHandle, m->MemoBuffer, MemoDataIndexStr) == 1 ? 1 : 0;
}

// Only MemoBuffer is written; this driver's ReadMemoText does not fill FullText either.
int LYC3::WriteMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) {
  return WriteMemo(aFileHandle, m->MemoBuffer, MemoDataIndexStr);
}
