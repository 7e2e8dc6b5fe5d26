// MXB, the xBase table driver: header and descriptors, records, field
// conversions and the driver's messages. The memo file is in mxbmemo.cpp;
// the file layouts are shown in mxb.h.
//
// Foreign and damaged tables are checked before they are used: a header size
// too small for its descriptors and a record size smaller than 1 + the sum of
// the widths are refused; a record count larger than the file holds is cut to
// the records present for reading, and writes to such a table are refused.
#include "storage/mxb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/ansi.h"
#include "platform/byteorder.h"
#include "platform/fileat.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "storage/strtable.h"

namespace {

// Implements the xBase table driver on files addressed by handle and byte offset. ReadHeader or
// WriteHeader must come first, because they set the header size, record size and version that the
// record methods depend on. Record methods then ask ReadCount how many records the file really
// holds, turn a record number into an offset and read or write there, while changes also stamp the
// header with the date. ProcessFieldRead and ProcessFieldWrite convert single fields between
// padded file form and C strings. Failures return 0, mostly after a message box; methods that
// change a table first refuse FoxPro ones.
constexpr std::uint32_t kMaxFields = 255;
constexpr std::uint8_t kDescriptorEnd = 0x0D;
constexpr std::uint8_t kFileEnd = 0x1A;

// Texts added to the general storage strings. A message number with no text in either place is
// shown by Message as "Untrapped MXB error" and its number.
const StringResource kMxbExtraStrings[] = {
    {IDS_MXB_COUNT_TOO_LARGE, "Record count is larger than the file holds; the table cannot be written."},
    {IDS_MXB_MEMO_READ_ONLY, "Memo file is in dBase III format and cannot be written."},
    {IDS_MXB_MEMO_CUT, "Memo is longer than the memo buffer and was cut."},
    {IDS_MXB_MEMO_TOO_LARGE, "Memo is larger than 256 MB and cannot be read or written whole."},
    {IDS_MXB_FOXPRO_READ_ONLY, "FoxPro table and its .FPT memo file are read only; nothing was written."},
    {IDS_MXB_FOXPRO_TYPE, "Field type of this FoxPro table cannot be read."},
    {IDS_MXB_FOXPRO_MEMO_MISSING, "FoxPro memo file is missing:"},
};

// Called at the start of each message method, so the strings are registered before LoadString
// needs them; call_once keeps repeated messages from adding the table again.
void EnsureMxbStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    EnsureStorageStrings();
    platform::AddStringTable(platform::GetProgramInstance(), kMxbExtraStrings,
                             sizeof kMxbExtraStrings / sizeof kMxbExtraStrings[0]);
  });
}

using byteorder::Get16;
using byteorder::Get32;
using byteorder::Put16;
using byteorder::Put32;

// A short read counts as a failure. ReadHeader's descriptor read and ReadRecords call _lreadat
// directly, because there fewer bytes than asked for are acceptable.
inline bool ReadAt(int h, long off, void* p, unsigned n) { return _lreadat(h, off, p, n) == n; }
// The language-driver byte of Windows-1252 ("Windows ANSI").
constexpr std::uint8_t kLanguageDriver1252 = 0x03;
inline bool WriteAt(int h, long off, const void* p, unsigned n) { return _lwriteat(h, off, p, n) == n; }
// The header's date of last change (bytes 1-3) and record count (bytes 4-7), in one write.
bool WriteDateAndCount(int h, std::uint32_t dwCount) {
  std::uint8_t stamp[7];
  M_GetDate(&stamp[0], &stamp[1], &stamp[2]);
  Put32(stamp + 3, dwCount);
  return WriteAt(h, 1, stamp, sizeof stamp);
}

// Time has no letter of its own here, so a time field written as 'C' comes back from AppendField
// as a character field.
char TypeLetter(std::uint32_t dwType) {
  switch (dwType) {
    case FT_NUMERIC: return 'N';
    case FT_LOGICAL: return 'L';
    case FT_DATE: return 'D';
    case FT_MEMO: return 'M';
    default: return 'C';  // character, and time stored as text
  }
}

}  // namespace

// The year is counted from 1900, as in tm_year, so 2024 gives 124. If localtime fails, the result
// is year 0, month 1, day 0.
void M_GetDate(unsigned char* year, unsigned char* month, unsigned char* day) {
  // The date changes rarely; the conversion is cached per second.
  static std::time_t tLast = -1;
  static unsigned char y = 0, m = 0, d = 0;
  std::time_t t = std::time(nullptr);
  if (t != tLast) {
    std::tm tmNow{};
    std::tm* p = std::localtime(&t);
    if (p) tmNow = *p;
    y = static_cast<unsigned char>(tmNow.tm_year);
    m = static_cast<unsigned char>(tmNow.tm_mon + 1);
    d = static_cast<unsigned char>(tmNow.tm_mday);
    tLast = t;
  }
  *year = y;
  *month = m;
  *day = d;
}


// Several limits repeat those enforced by VerifyFieldFormat and must change with them: 10
// characters for a name, 254 for a character field, 20 for a number, and widths of 10, 8 and 1 for
// memo, date and logical.
int MXB::GetFileCaps(TFILECAPS* c) {
  c->dwFieldTypes = 0x1000F;
  c->dwIndexTypes = 0xB;
  c->dwMaxRecordSize = 4000;
  c->dwMaxRecordNumber = 0xFFFFFFFF;
  c->bMaxFieldNameLength = 10;
  c->bMaxFieldPictureLength = 255;
  c->dwMaxFields = 255;
  c->wMinIndexes = 0;
  c->wMaxIndexes = 47;
  c->wMaxIndexFieldLength = 100;
  c->wMaxIndexPhysicalLength = 100;
  c->bMaxNumericLength = 20;
  c->bMinNumericLength = 1;
  c->bMaxFloatLength = 20;
  c->bMinFloatLength = 1;
  c->wMaxCharacterLength = 254;
  c->dwMaxMemoPhysicalLength = 0xFFFFFFFF;
  c->bMemoPtrLength = 10;
  c->bDateLength = 8;
  c->bBooleanLength = 1;
  c->bNumericLength = 0;
  c->byFieldExtraBytes = 0;
  return 1;
}

// ---- messages ---------------------------------------------------------------

void MXB::ErrorMessage() {
  EnsureMxbStrings();
  const char* lpszText = SystemErrorText(OfsDataFile.nErrCode);
  char szFallback[200];
  if (!lpszText) {
    // No open error is kept (a read or write failed on an open file).
    if (LoadString(nullptr, IDS_MXB_ACCESS, szFallback, sizeof szFallback) == 0)
      std::snprintf(szFallback, sizeof szFallback, "Error accessing file");
    lpszText = szFallback;
  }
  std::string text = std::string(lpszText) + " - " + OfsDataFile.szPathName;
  MessageBox(hWnd, text.c_str(), "", MB_OK | MB_ICONHAND);
}

// For conditions the driver finds itself, where no system error code applies; the text ends with
// the data file's path.
void MXB::Message(int iMsg) {
  EnsureMxbStrings();
  char szText[200];
  if (LoadString(nullptr, static_cast<UINT>(iMsg), szText, sizeof szText) == 0)
    std::snprintf(szText, sizeof szText, "Untrapped MXB error %d", iMsg);
  std::string text = std::string(szText) + " - " + OfsDataFile.szPathName;
  MessageBox(hWnd, text.c_str(), "", MB_OK | MB_ICONHAND);
}

// Like Message, but puts detail, such as a field or file name, between the text and the path.
void MXB::MessageWith(int iMsg, const std::string& detail) {
  EnsureMxbStrings();
  char szText[200];
  if (LoadString(nullptr, static_cast<UINT>(iMsg), szText, sizeof szText) == 0)
    std::snprintf(szText, sizeof szText, "Untrapped MXB error %d", iMsg);
  std::string text = std::string(szText) + " " + detail + " - " + OfsDataFile.szPathName;
  MessageBox(hWnd, text.c_str(), "", MB_OK | MB_ICONHAND);
}

// Always returns 0, so a writing method can return this call directly.
int MXB::RefuseFoxProWrite() {
  Message(IDS_MXB_FOXPRO_READ_ONLY);
  return 0;
}

// A null name is shown as empty, because building a std::string from null is not allowed.
int MXB::FoxProMemoMissing(const char* lpcszMemoFile) {
  MessageWith(IDS_MXB_FOXPRO_MEMO_MISSING, lpcszMemoFile ? lpcszMemoFile : "");
  return 0;
}

// ---- header -----------------------------------------------------------------

int MXB::GetNumberofRecords(int aFileHandle, unsigned long* aNumberofRecords) {
  std::uint32_t dwStored = 0, dwHeld = 0;
  if (!ReadCount(aFileHandle, &dwStored, &dwHeld)) return 0;
  *aNumberofRecords = dwHeld;
  return 1;
}

// d points to one 32-byte descriptor: name in bytes 0-10, type in 11, width in 16, decimals in 17.
// Returns 1 if the field can be used, else shows the reason and returns 0. byVersion must already
// belong to this file, since the accepted types and memo widths depend on it.
int MXB::VerifyFieldFormat(const std::uint8_t* d) {
  std::size_t nName = strnlen(reinterpret_cast<const char*>(d), 11);
  if (nName == 0) return Message(IDS_MXB_NAME_TOO_SHORT), 0;
  if (nName > 10) return Message(IDS_MXB_NAME_TOO_LONG), 0;
  // Reached when the name ends earlier but byte 10 still holds something: a zero at byte 3 does
  // not excuse a nonzero byte 10.
  if (d[10] != 0) return Message(IDS_MXB_NAME_NOT_NULL_ENDED), 0;
  char cType = static_cast<char>(d[11]);
  // Lower-case type letters are accepted; AppendField lists both cases for the same reason.
  if (cType >= 'a' && cType <= 'z') cType = static_cast<char>(cType - 'a' + 'A');
  unsigned wWidth = d[16], bDec = d[17];
  unsigned wMin = 1, wMax = 254;
  if (IsFoxPro()) {
    // FoxPro's T is a binary date and time, and its other types (I B Y G P
    // V Q W, the hidden _NullFlags) are binary too: refused by name.
    bool bKnown = cType == 'C' || cType == 'N' || cType == 'F' || cType == 'D' || cType == 'L' || cType == 'M';
    if (!bKnown) {
      char szType[8];
      // A letter outside printable ASCII is shown as hex, so the message stays readable.
      if (d[11] >= 0x20 && d[11] < 0x7F)
        std::snprintf(szType, sizeof szType, "'%c'", static_cast<char>(d[11]));
      else
        std::snprintf(szType, sizeof szType, "0x%02X", d[11]);
      std::string name(reinterpret_cast<const char*>(d), nName);
      MessageWith(IDS_MXB_FOXPRO_TYPE, "(field " + name + ", type " + szType + ")");
      return 0;
    }
    // Visual FoxPro memo pointers are 4 bytes wide.
    if (cType == 'M' && wWidth == 4 && IsVisualFoxProVersion(byVersion)) {
      if (bDec != 0) return Message(IDS_MXB_PICTURE_INVALID), 0;
      return 1;
    }
  }
  switch (cType) {
    case 'C': case 'T': wMin = 1; wMax = 254; break;
    case 'D': wMin = 8; wMax = 8; break;
    // With decimals there must be room for one digit and the point: 2 decimals need at least width
    // 4, as in "0.00".
    case 'N': case 'F': wMin = bDec ? bDec + 2 : 1; wMax = 20; break;
    case 'L': wMin = 1; wMax = 1; break;
    case 'M': wMin = 10; wMax = 10; break;
    default: return Message(IDS_MXB_INVALID_TYPE), 0;
  }
  if (wWidth < wMin) return Message(IDS_MXB_PICTURE_TOO_SMALL), 0;
  if (wWidth > wMax) return Message(IDS_MXB_PICTURE_TOO_LONG), 0;
  if (bDec != 0 && cType != 'N' && cType != 'F') return Message(IDS_MXB_PICTURE_INVALID), 0;
  return 1;
}

// Adds one verified descriptor to the circular list. The checks come before the allocations, so a
// refused descriptor leaves the list as it was. dwOffset is stored as given; the caller must have
// summed the widths of the earlier fields.
int MXB::AppendField(TFLE** ppList, const std::uint8_t* d, std::uint32_t dwOffset, int* pbMemo, int* pbIndexed) {
  // The list is circular, so the head's prev is the last field and numbering goes on from it.
  std::uint32_t dwNumber = *ppList ? (*ppList)->prev->FieldDef->dwNumber + 1 : 1;
  if (dwNumber > kMaxFields) return 0;
  if (!VerifyFieldFormat(d)) return 0;

  // Ten bytes are copied and the eleventh set to zero, so the name is terminated whatever its
  // length.
  char szName[11];
  std::memcpy(szName, d, 10);
  szName[10] = 0;
  unsigned wWidth = d[16], bDec = d[17];
  char szPicture[32];
  TFIELDDEF* pDef = new TFIELDDEF;
  pDef->dwNumber = dwNumber;
  pDef->wLength = static_cast<std::uint16_t>(wWidth);
  pDef->bDecimalPlaces = static_cast<std::uint8_t>(bDec);
  // Byte 31 counts as an index mark only when it is exactly 1; other values are read as not
  // indexed.
  pDef->bIndexed = d[31] == 1;
  switch (d[11]) {
    case 'C': case 'c':
      pDef->dwType = FT_CHAR;
      std::snprintf(szPicture, sizeof szPicture, "%uX", wWidth);
      break;
    case 'D': case 'd':
      pDef->dwType = FT_DATE;
      std::snprintf(szPicture, sizeof szPicture, "##/##/####");
      break;
    case 'L': case 'l':
      pDef->dwType = FT_LOGICAL;
      std::snprintf(szPicture, sizeof szPicture, "L");
      break;
    case 'M': case 'm':
      pDef->dwType = FT_MEMO;
      std::snprintf(szPicture, sizeof szPicture, "10M");
      break;
    case 'T': case 't':
      // Read as a four-character time; the stored width still places the
      // fields after it (the caller passes offsets from the stored widths).
      pDef->dwType = FT_CHAR;
      pDef->wLength = 4;
      std::snprintf(szPicture, sizeof szPicture, "##:##");
      break;
    default:  // N, F
      pDef->dwType = FT_NUMERIC;
      // Width 8 with 2 decimals gives the picture "8#.2#", and without decimals "8#". The width is
      // the whole stored width, point included.
      if (bDec)
        std::snprintf(szPicture, sizeof szPicture, "%u#.%u#", wWidth, bDec);
      else
        std::snprintf(szPicture, sizeof szPicture, "%u#", wWidth);
      break;
  }
  pDef->SetName(szName);
  pDef->SetPicture(szPicture);

  TFLE* pEntry = new TFLE;
  pEntry->FieldDef = pDef;
  pEntry->lpOffset = dwOffset;
  AppendFieldEntry(ppList, pEntry);
  if (pbMemo) *pbMemo = pDef->dwType == FT_MEMO;
  if (pbIndexed) *pbIndexed = pDef->bIndexed != 0;
  return 1;
}

// Reads and checks the header, then publishes the sizes to the object. If a check refuses the
// table, the earlier sizes stay, but byVersion is already replaced and fields appended so far
// remain in *aFieldPointer for the caller.
int MXB::ReadHeader(int aFileHandle, TFLE** aFieldPointer, unsigned long* aRecordSize, unsigned long* NumRecords) {
  *NumRecords = 0;
  std::uint8_t hdr[32];
  if (!ReadAt(aFileHandle, 0, hdr, sizeof hdr)) return ErrorMessage(), 0;
  // Set before the descriptors are walked, because VerifyFieldFormat uses it to choose its rules.
  byVersion = hdr[0];
  std::uint32_t dwHeader = Get16(hdr + 8);
  std::uint32_t dwRecord = Get16(hdr + 10);
  std::uint32_t dwCount = Get32(hdr + 4);

  // All descriptors a table can have, and the terminator, in one read.
  std::vector<std::uint8_t> desc(32 * (kMaxFields + 1) + 1, 0);
  // A small table ends before the buffer is full, so a short read is normal here; only -1 is an
  // error.
  UINT got = _lreadat(aFileHandle, 32, desc.data(), static_cast<UINT>(desc.size()));
  if (got == static_cast<UINT>(-1)) return ErrorMessage(), 0;

  // Offsets start at 1 because byte 0 of a record is its delete mark.
  std::uint32_t nFields = 0, dwOffset = 1;
  for (std::size_t pos = 0; pos + 32 <= got; pos += 32) {
    const std::uint8_t* d = desc.data() + pos;
    if (d[0] == kDescriptorEnd) break;
    if (nFields == kMaxFields) return 0;  // more fields than a table can have
    if (!AppendField(aFieldPointer, d, dwOffset, nullptr, nullptr)) return 0;
    // Uses the stored width, not the list's: a 'T' field stored 8 wide appears as 4 but still
    // moves the next field by 8.
    dwOffset += d[16];
    ++nFields;
  }

  // The header must hold its descriptors and the terminator; a record must
  // hold its fields. Extra bytes after the fields are kept as they are.
  if (dwHeader < 33 + 32 * nFields) return Message(IDS_MXB_HEADER_SMALL), 0;
  if (dwRecord < dwOffset) return Message(IDS_MXB_RECORD_SIZE_SMALL), 0;

  // These must be set before ReadCount, which divides by the record size and subtracts the header
  // size.
  dwHeaderSize = dwHeader;
  dwRecordSize = dwRecord;
  dwFieldBytes = dwOffset;
  // Any count known from an earlier file would be wrong here; 0 makes ReadCount measure this one
  // unless its count is 0 too.
  dwKnownHeld = 0;
  *aRecordSize = dwRecord;

  std::uint32_t dwStored = 0, dwHeld = 0;
  (void)dwCount;
  if (!ReadCount(aFileHandle, &dwStored, &dwHeld)) return 0;
  *NumRecords = dwHeld;
  return 1;
}

// Builds the whole header in memory and writes it over the start of the file, then takes over its
// sizes. It also stores each field's new offset in the list. Records already in the file are not
// moved.
int MXB::WriteHeader(int aFileHandle, TFLE** aFieldPointer, unsigned long* aRecordSize, unsigned long* NumRecords) {
  if (IsFoxPro()) return RefuseFoxProWrite();  // would make it a dBase table
  // Walk the list once: count, widths, memo.
  std::uint32_t nFields = 0, dwRecord = 1;
  bool bMemo = false;
  TFLE* pHead = *aFieldPointer;
  // Ends at a null link or back at the head. The count limit stops the walk at the 256th field,
  // which is then refused.
  for (TFLE* p = pHead; p && nFields <= kMaxFields;) {
    ++nFields;
    dwRecord += p->FieldDef->wLength;
    if (p->FieldDef->dwType == FT_MEMO) bMemo = true;
    p = p->next;
    if (p == pHead) break;
  }
  if (nFields > kMaxFields) return Message(IDS_MXB_UNTRAPPED), 0;

  unsigned char y, m, d;
  M_GetDate(&y, &m, &d);
  long lLength = _filelength(aFileHandle);
  if (lLength < 0) return ErrorMessage(), 0;
  // A file shorter than the fixed part has no usable header, so it is treated as new and the
  // caller's count is reset.
  if (lLength < 32) *NumRecords = 0;
  std::uint32_t dwCount = static_cast<std::uint32_t>(*NumRecords);

  std::uint32_t dwHeader = 33 + 32 * nFields;
  // One byte more than the header, for the end-of-file mark of an empty table.
  std::vector<std::uint8_t> buf(dwHeader + 1, 0);
  buf[0] = bMemo ? 0x8B : 0x03;
  buf[1] = y;
  buf[2] = m;
  buf[3] = d;
  Put32(&buf[4], dwCount);
  Put16(&buf[8], dwHeader);
  Put16(&buf[10], dwRecord);
  // Byte 14 goes out as 1 and is cleared by the second write below, so a run that stops between
  // the two leaves the mark in the file.
  buf[14] = 1;
  // Byte 29 names the code page: Windows-1252 for a new table; a header
  // written again over an existing one keeps what it said.
  buf[29] = kLanguageDriver1252;
  if (lLength >= 32) {
    std::uint8_t b = 0;
    if (ReadAt(aFileHandle, 29, &b, 1)) buf[29] = b;
  }
  Put16(&buf[30], 56 * nFields + 33);

  std::uint32_t dwOffset = 1;
  std::uint8_t* pd = &buf[32];
  TFLE* p = pHead;
  for (std::uint32_t i = 0; i < nFields; ++i, p = p->next, pd += 32) {
    const TFIELDDEF* f = p->FieldDef;
    if (f->lpszName) {
      // strncpy into a zeroed buffer pads short names with zeros and cuts long ones to 10
      // characters; byte 10 of the descriptor stays 0, as VerifyFieldFormat demands.
      char szName[11] = {0};
      std::strncpy(szName, f->lpszName, 10);
      AnsiUpperBuff(szName, 10);
      std::memcpy(pd, szName, 10);
    }
    pd[11] = static_cast<std::uint8_t>(TypeLetter(f->dwType));
    pd[16] = static_cast<std::uint8_t>(f->wLength);
    pd[17] = f->bDecimalPlaces;
    pd[31] = f->bIndexed ? 1 : 0;
    p->lpOffset = dwOffset;
    dwOffset += f->wLength;
  }
  *pd = kDescriptorEnd;
  std::size_t nWrite = dwHeader;
  // Written only for an empty table. With records present, this byte is the delete mark of record
  // 1 and must not be overwritten.
  if (dwCount == 0) buf[nWrite++] = kFileEnd;

  if (!WriteAt(aFileHandle, 0, buf.data(), static_cast<unsigned>(nWrite))) return ErrorMessage(), 0;
  std::uint8_t zero = 0;
  if (!WriteAt(aFileHandle, 14, &zero, 1)) return ErrorMessage(), 0;

  *aRecordSize = dwRecord;
  dwRecordSize = dwRecord;
  dwHeaderSize = dwHeader;
  // Headers written here leave no extra bytes after the fields, so both sizes are equal.
  dwFieldBytes = dwRecord;
  dwKnownHeld = 0;
  byVersion = buf[0];
  return 1;
}

// ---- records ----------------------------------------------------------------

long MXB::RecordNumberToByteOffset(unsigned long dwRecordNumber) const {
  return static_cast<long>(dwHeaderSize + (dwRecordNumber - 1) * static_cast<unsigned long>(dwRecordSize));
}

// Returns the header's count and the number of whole records the file holds, the smaller of count
// and length. The header is read on every call, so records added by others are seen, while the
// file length is asked for only when the count exceeds dwKnownHeld. Methods that meet a short read
// set dwKnownHeld to 0 to force a new look.
int MXB::ReadCount(int aFileHandle, std::uint32_t* pdwStored, std::uint32_t* pdwHeld) {
  if (dwRecordSize == 0) return Message(IDS_MXB_RECORD_SIZE_SMALL), 0;
  std::uint8_t b[4];
  if (!ReadAt(aFileHandle, 4, b, 4)) return ErrorMessage(), 0;
  *pdwStored = Get32(b);
  if (*pdwStored > dwKnownHeld) {
    // More records than last seen: look at the file's length again.
    long lLength = _filelength(aFileHandle);
    if (lLength < 0) return ErrorMessage(), 0;
    // A file of 630 bytes with a header of 129 has 501 data bytes; at 50 a record that is 10, and
    // the division drops the end mark. A stored count of 12 is then given as 10.
    unsigned long lData = static_cast<unsigned long>(lLength) > dwHeaderSize ? lLength - dwHeaderSize : 0;
    unsigned long lHeld = lData / dwRecordSize;
    dwKnownHeld = lHeld > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<std::uint32_t>(lHeld);
  }
  *pdwHeld = std::min(*pdwStored, dwKnownHeld);
  return 1;
}

// Used when a record changes in place and the count stays the same.
int MXB::WriteDate(int aFileHandle) {
  unsigned char date[3];
  M_GetDate(&date[0], &date[1], &date[2]);
  if (!WriteAt(aFileHandle, 1, date, 3)) return ErrorMessage(), 0;
  return 1;
}

// aRecordBuffer must hold dwRecordSize bytes. A record marked as deleted is read like the others
// and reported through aDeleteFlag. NumRecords is updated even when the number lies past the end,
// so a caller can tell the end of the table from a failed read.
int MXB::ReadRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                    int* aDeleteFlag) {
  if (*aRecordNumber == 0) return Message(IDS_MXB_RECORD_NUMBER_SMALL), 0;
  std::uint32_t dwStored, dwHeld;
  if (!ReadCount(aFileHandle, &dwStored, &dwHeld)) return 0;
  *NumRecords = dwHeld;
  if (*aRecordNumber > dwHeld) return 0;  // the end of the table: no message
  auto* p = static_cast<std::uint8_t*>(aRecordBuffer);
  if (!ReadAt(aFileHandle, RecordNumberToByteOffset(*aRecordNumber), p, dwRecordSize)) {
    dwKnownHeld = 0;  // the file got shorter
    return 0;
  }
  *aDeleteFlag = p[0] == '*';
  return 1;
}

// Reads consecutive records in one go. *pdwCount brings in the number wanted and takes out the
// number read, and the buffer must hold all the records wanted. Each record keeps its delete mark
// in its first byte.
int MXB::ReadRecords(int aFileHandle, unsigned long dwFirst, unsigned long* pdwCount, void* aBuffer,
                     unsigned long* NumRecords) {
  unsigned long dwWant = *pdwCount;
  *pdwCount = 0;
  if (dwFirst == 0) return Message(IDS_MXB_RECORD_NUMBER_SMALL), 0;
  std::uint32_t dwStored, dwHeld;
  if (!ReadCount(aFileHandle, &dwStored, &dwHeld)) return 0;
  *NumRecords = dwHeld;
  if (dwFirst > dwHeld) return 0;
  // With 10 records held, starting at 8 and wanting 5 gives 10 - 8 + 1 = 3.
  unsigned long n = std::min<unsigned long>(dwWant, dwHeld - dwFirst + 1);
  UINT cb = static_cast<UINT>(n * dwRecordSize);
  UINT got = _lreadat(aFileHandle, RecordNumberToByteOffset(dwFirst), aBuffer, cb);
  if (got == static_cast<UINT>(-1)) return ErrorMessage(), 0;
  *pdwCount = got / dwRecordSize;
  if (*pdwCount < n) dwKnownHeld = 0;  // the file got shorter
  return *pdwCount > 0;
}

// Record number 0 appends and receives the new number; any other number overwrites that record.
// The caller's buffer is changed: its delete mark is normalized and zero bytes in the fields
// become blanks.
int MXB::WriteRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                     int* aDeleteFlag) {
  if (IsFoxPro()) return RefuseFoxProWrite();
  std::uint32_t dwStored, dwHeld;
  if (!ReadCount(aFileHandle, &dwStored, &dwHeld)) return 0;
  // Appending goes to the place after the stored count, so with missing records it would leave a
  // gap in the file.
  if (dwStored > dwHeld) return Message(IDS_MXB_COUNT_TOO_LARGE), 0;
  *NumRecords = dwStored;
  if (*aRecordNumber > dwStored) return Message(IDS_MXB_INVALID_RECORD), 0;

  auto* p = static_cast<std::uint8_t*>(aRecordBuffer);
  if (p[0] != '*') p[0] = ' ';
  // Plain xBase holds no zero byte inside a field: unset bytes become blanks.
  std::uint32_t dwFields = std::min(dwFieldBytes, dwRecordSize);
  for (std::uint32_t i = 1; i < dwFields; ++i)
    if (p[i] == 0) p[i] = ' ';

  if (*aRecordNumber != 0) {
    if (!WriteAt(aFileHandle, RecordNumberToByteOffset(*aRecordNumber), p, dwRecordSize)) return ErrorMessage(), 0;
    if (!WriteDate(aFileHandle)) return 0;
  } else {
    std::uint32_t dwNew = dwStored + 1;
    // The record and the new end-of-file mark go out in one write. The record begins where the old
    // mark stood and replaces it.
    vRecord.resize(dwRecordSize + 1);
    std::memcpy(vRecord.data(), p, dwRecordSize);
    vRecord[dwRecordSize] = static_cast<char>(kFileEnd);
    if (!WriteAt(aFileHandle, RecordNumberToByteOffset(dwNew), vRecord.data(), dwRecordSize + 1))
      return ErrorMessage(), 0;
    // The count follows the data, so a failed record write leaves a header that does not count it.
    if (!WriteDateAndCount(aFileHandle, dwNew)) return ErrorMessage(), 0;
    dwKnownHeld = dwNew;
    *aRecordNumber = dwNew;
    *NumRecords = dwNew;
  }
  *aDeleteFlag = p[0] == '*';
  return 1;
}

// Appends records laid end to end with one data write and one header write, instead of a pair for
// each. As in WriteRecord, the caller's buffer is cleaned in place. An empty batch succeeds
// without touching the file.
int MXB::AppendRecords(int aFileHandle, void* aRecords, unsigned long dwCount, unsigned long* NumRecords) {
  if (IsFoxPro()) return RefuseFoxProWrite();
  std::uint32_t dwStored, dwHeld;
  if (!ReadCount(aFileHandle, &dwStored, &dwHeld)) return 0;
  if (dwStored > dwHeld) return Message(IDS_MXB_COUNT_TOO_LARGE), 0;
  *NumRecords = dwStored;
  if (dwCount == 0) return 1;
  // Written as a subtraction so that the test itself cannot overflow; the sum of both counts must
  // fit the header's 32 bits.
  if (dwCount > 0xFFFFFFFFul - dwStored) return Message(IDS_MXB_INVALID_RECORD), 0;
  auto* p = static_cast<std::uint8_t*>(aRecords);
  const std::uint32_t dwFields = std::min(dwFieldBytes, dwRecordSize);
  vRecord.resize(static_cast<std::size_t>(dwCount) * dwRecordSize + 1);
  for (unsigned long r = 0; r < dwCount; ++r) {
    std::uint8_t* q = p + static_cast<std::size_t>(r) * dwRecordSize;
    if (q[0] != '*') q[0] = ' ';
    for (std::uint32_t i = 1; i < dwFields; ++i)
      if (q[i] == 0) q[i] = ' ';
  }
  std::memcpy(vRecord.data(), p, static_cast<std::size_t>(dwCount) * dwRecordSize);
  vRecord[static_cast<std::size_t>(dwCount) * dwRecordSize] = static_cast<char>(kFileEnd);
  if (!WriteAt(aFileHandle, RecordNumberToByteOffset(dwStored + 1), vRecord.data(),
               static_cast<unsigned>(vRecord.size())))
    return ErrorMessage(), 0;
  const std::uint32_t dwNew = dwStored + static_cast<std::uint32_t>(dwCount);
  if (!WriteDateAndCount(aFileHandle, dwNew)) return ErrorMessage(), 0;
  dwKnownHeld = dwNew;
  *NumRecords = dwNew;
  return 1;
}

// Writes just the mark byte and the date. The fields stay in the file, which is what lets
// UndeleteRecord bring the record back. Deleting a record that is already marked succeeds again.
int MXB::DeleteRecord(int aFileHandle, unsigned long* aRecordNumber, unsigned long* NumRecords, int* aDeleteFlag) {
  if (IsFoxPro()) return RefuseFoxProWrite();
  if (*aRecordNumber == 0) return Message(IDS_MXB_RECORD_NUMBER_SMALL), 0;
  std::uint32_t dwStored, dwHeld;
  if (!ReadCount(aFileHandle, &dwStored, &dwHeld)) return 0;
  *NumRecords = dwHeld;
  if (*aRecordNumber > dwHeld) return Message(IDS_MXB_INVALID_RECORD), 0;
  std::uint8_t c = '*';
  if (!WriteAt(aFileHandle, RecordNumberToByteOffset(*aRecordNumber), &c, 1)) return ErrorMessage(), 0;
  if (!WriteDate(aFileHandle)) return 0;
  *aDeleteFlag = 1;
  return 1;
}

int MXB::UndeleteRecord(int aFileHandle, unsigned long* aRecordNumber, unsigned long* NumRecords, int* aDeleteFlag) {
  if (IsFoxPro()) return RefuseFoxProWrite();
  if (*aRecordNumber == 0) return Message(IDS_MXB_RECORD_NUMBER_SMALL), 0;
  std::uint32_t dwStored, dwHeld;
  if (!ReadCount(aFileHandle, &dwStored, &dwHeld)) return 0;
  *NumRecords = dwHeld;
  if (*aRecordNumber > dwHeld) return Message(IDS_MXB_INVALID_RECORD), 0;
  // A blank is the mark of a live record, the same one WriteRecord puts in place of anything but
  // '*'.
  std::uint8_t c = ' ';
  if (!WriteAt(aFileHandle, RecordNumberToByteOffset(*aRecordNumber), &c, 1)) return ErrorMessage(), 0;
  if (!WriteDate(aFileHandle)) return 0;
  *aDeleteFlag = 0;
  return 1;
}

// ---- field conversions ------------------------------------------------------
// Numbers (type exactly FT_NUMERIC) are right-aligned, everything else
// left-aligned. Reading a number drops its leading blanks; reading any other
// field drops trailing blanks and zero bytes but keeps the first character,
// so a field of blanks reads as one blank.

char* MXB::ProcessFieldRead(char* aField, const char* lpcszData, unsigned aLength, unsigned long dwFieldType) {
  if (dwFieldType == FT_NUMERIC) {
    unsigned i = 0;
    while (i < aLength && lpcszData[i] == ' ') ++i;
    unsigned n = 0;
    while (i + n < aLength && lpcszData[i + n] != 0) ++n;
    // memmove, because the shorter overload passes the same buffer as source and target.
    std::memmove(aField, lpcszData + i, n);
    aField[n] = 0;
  } else {
    unsigned n = aLength;
    while (n > 1 && (lpcszData[n - 1] == ' ' || lpcszData[n - 1] == 0)) --n;
    std::memmove(aField, lpcszData, n);
    aField[n] = 0;
  }
  return aField;
}

char* MXB::ProcessFieldRead(char* aField, unsigned aLength, unsigned long dwFieldType) {
  // Writes one byte past the field, so the buffer must have room for aLength + 1.
  aField[aLength] = 0;
  return ProcessFieldRead(aField, aField, aLength, dwFieldType);
}

// Fills exactly aLength bytes and adds no terminator, so it can write straight into a record. The
// source must not overlap aField. In a width of 5, "42" becomes "   42" as a number and "42   " as
// text; longer data is cut on the right.
char* MXB::ProcessFieldWrite(char* aField, const char* lpcszData, unsigned aLength, unsigned long dwFieldType) {
  if (aLength == 0) return aField;
  if (aLength == 1) {
    aField[0] = lpcszData[0] ? lpcszData[0] : ' ';
    return aField;
  }
  unsigned n = static_cast<unsigned>(strnlen(lpcszData, aLength));
  if (dwFieldType == FT_NUMERIC) {
    std::memset(aField, ' ', aLength - n);
    std::memcpy(aField + (aLength - n), lpcszData, n);
  } else {
    std::memcpy(aField, lpcszData, n);
    std::memset(aField + n, ' ', aLength - n);
  }
  return aField;
}

// Pads text already in the buffer. Unlike the other overload it adds a terminator, so a width
// above 1 needs aLength + 1 bytes; widths 0 and 1 return the buffer untouched.
char* MXB::ProcessFieldWrite(char* aField, unsigned aLength, unsigned long dwFieldType) {
  if (aLength <= 1) return aField;
  unsigned n = static_cast<unsigned>(strnlen(aField, aLength));
  if (dwFieldType == FT_NUMERIC) {
    // The move must come before the fill, or the blanks would overwrite the digits still standing
    // at the front.
    std::memmove(aField + (aLength - n), aField, n);
    std::memset(aField, ' ', aLength - n);
  } else {
    std::memset(aField + n, ' ', aLength - n);
  }
  aField[aLength] = 0;
  return aField;
}

// Changes the name in place by replacing its last character, so "CUST.DBF" becomes "CUST.DBT" and
// the length stays the same. Names of fewer than two characters are left alone.
void MXB::GetMemoFileName(char* aFileName) {
  std::size_t n = std::strlen(aFileName);
  if (n > 1) aFileName[n - 1] = 'T';
}
