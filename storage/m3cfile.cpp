// M3CFile: reading, checking and writing the .M3C header file of a native table.
#include "storage/m3cfile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/ansi.h"
#include "platform/byteorder.h"
#include "storage/fileutil.h"

namespace {

// Reads, checks and writes the file that describes a native table's fields. One constructor opens
// an existing file and takes the slot size and field count from it, after which BuildList turns
// the field records into a list; the other checks a caller's list, creates the file and writes the
// slot size, after which WriteList adds the records. TLY3FIELDDEF converts single records between
// memory and disk form in both directions, and CheckField holds the rules that reading and writing
// share. Failures are kept in the object, so a caller asks Bad() after construction and GetError()
// for the reason.
void PutI16(std::uint8_t* p, std::int16_t v) { byteorder::Put16(p, static_cast<std::uint16_t>(v)); }
// The cast back to signed turns a stored 0xFFFF into -1, which lets BuildList refuse negative
// sizes and offsets.
std::int16_t GetI16(const std::uint8_t* p) { return static_cast<std::int16_t>(byteorder::Get16(p)); }
using byteorder::Get32;
using byteorder::Put32;

// Looks at n bytes at most, so a member without a terminator is detected without running past its
// end.
bool Terminated(const char* p, std::size_t n) { return std::memchr(p, '\0', n) != nullptr; }

// Largest slot size whose field offsets still fit the signed 16-bit members.
constexpr std::uint32_t kMaxSlotSize = 0x7FFF;

}  // namespace

// A code that is not listed gives null, so test the result before using it as text. The texts are
// literals and must not be freed.
const char* LYC3ErrorText(unsigned uCode) {
  switch (uCode) {
    case LYC3_BAD_HEADER_FILE: return "The table's header file is damaged.";
    case LYC3_BAD_DATA_HEADER: return "The table's data file header is damaged.";
    case LYC3_MEMO_TOO_NARROW: return "A memo field must be at least 4 characters wide.";
    case LYC3_MEMO_SLOT_TOO_HIGH: return "The memo would start beyond slot 9999.";
    case LYC3_PICTURE_TOO_LONG: return "A field picture is longer than 80 characters.";
    case LYC3_NAME_TOO_LONG: return "A field name is longer than 20 characters.";
    case LYC3_RECORD_TOO_LONG: return "The record is too long for the header file.";
    case LYC3_BAD_RECORD_NUMBER: return "Invalid record number";
    case LYC3_NOT_A_DATA_RECORD: return "The slot does not hold a data record.";
    case LYC3_NO_FIELDS: return "The header file holds no field.";
    case LYC3_BAD_FIELD_WIDTH: return "A field is wider than 255 characters.";
    case LYC3_NO_FIELD_NAME: return "A field has no name.";
    case LYC3_ZERO_FIELD_WIDTH: return "A field is 0 characters wide.";
    case LYC3_BAD_INDEX_NAME: return "The index file name of a field is not a plain file name.";
    case BAD_MEMO: return "Memo file is damaged.";
    case READ_ERROR: return "Read error";
    case WRITE_ERROR: return "Write error";
    case SEEK_ERROR: return "Seek error";
    default: return nullptr;
  }
}

// p must have room for 128 bytes. The text members are copied whole with their terminators, and
// the last one ends the record: 47 + 81 = 128.
void TLY3FIELDDEF::Store(std::uint8_t* p) const {
  std::memset(p, 0, M3C_FIELD_RECORD_SIZE);
  p[0] = Filno;
  std::memcpy(p + 1, FldName, M3C_NAME_SIZE);
  std::memcpy(p + 22, IdxName, M3C_INDEX_NAME_SIZE);
  p[37] = static_cast<std::uint8_t>(IdxType);
  PutI16(p + 38, FldKeyno);
  PutI16(p + 40, FldSegno);
  PutI16(p + 42, FldOffset);
  PutI16(p + 44, FldSize);
  p[46] = static_cast<std::uint8_t>(FldType);
  std::memcpy(p + 47, FldPict, M3C_PICTURE_SIZE);
}

// Overwrites every member before it tests anything. Only the three texts are judged here; type
// letter, width and offset are left to BuildList, which knows what the neighbouring records
// require.
bool TLY3FIELDDEF::Load(const std::uint8_t* p) {
  Filno = p[0];
  std::memcpy(FldName, p + 1, M3C_NAME_SIZE);
  std::memcpy(IdxName, p + 22, M3C_INDEX_NAME_SIZE);
  IdxType = static_cast<char>(p[37]);
  FldKeyno = GetI16(p + 38);
  FldSegno = GetI16(p + 40);
  FldOffset = GetI16(p + 42);
  FldSize = GetI16(p + 44);
  FldType = static_cast<char>(p[46]);
  std::memcpy(FldPict, p + 47, M3C_PICTURE_SIZE);
  return Terminated(FldName, M3C_NAME_SIZE) && Terminated(IdxName, M3C_INDEX_NAME_SIZE) &&
         Terminated(FldPict, M3C_PICTURE_SIZE);
}

// A constructor cannot return a failure, so each early exit sets bBad. Only the file's length and
// slot size are judged here; the field records are read later by BuildList or FindIndexFileName.
M3CFile::M3CFile(const char* lpcszName) {
  char szName[OFS_MAXPATHNAME];
  if (!MakeHeaderFileName(szName, sizeof szName, lpcszName)) {
    ofsHeaderFile.nErrCode = 3;  // path not found: the name does not fit
    bBad = 1;
    return;
  }
  // When the open fails, uError stays 0 and GetError() falls back to the code in ofsHeaderFile.
  hfHeader = static_cast<std::int16_t>(OpenFile(szName, &ofsHeaderFile, OF_READ | OF_SHARE_DENY_NONE));
  if (hfHeader == HFILE_ERROR) {
    bBad = 1;
    return;
  }
  std::uint8_t head[4];
  long lLength = _filelength(hfHeader);
  if (lLength < 4 || _llseek(hfHeader, 0, FILE_BEGIN) != 0 || _lread(hfHeader, head, 4) != 4) {
    bBad = 1;
    uError = LYC3_BAD_HEADER_FILE;
    return;
  }
  dwRecordSize = Get32(head);
  // A file of 388 bytes leaves 384 after the slot size, which is 384 / 128 = 3 fields.
  unsigned long ulBody = static_cast<unsigned long>(lLength) - 4;
  dwNumberofFields = static_cast<std::uint32_t>(ulBody / M3C_FIELD_RECORD_SIZE);
  // Tested before the remainder, so a file of 100 bytes (96 / 128 = 0) is reported as having no
  // field rather than as damaged.
  if (dwNumberofFields == 0) {
    bBad = 1;
    uError = LYC3_NO_FIELDS;
  } else if (ulBody % M3C_FIELD_RECORD_SIZE != 0 || dwRecordSize < HEADER_SIZE || dwRecordSize > kMaxSlotSize) {
    bBad = 1;
    uError = LYC3_BAD_HEADER_FILE;
  }
}

// dwPosition counts from 1, so an unnamed third field becomes "#3". The text is cut to what
// szBadField holds.
void M3CFile::NameBadField(const char* lpcszName, std::uint32_t dwPosition) {
  if (lpcszName != nullptr && lpcszName[0] != 0)
    std::snprintf(szBadField, sizeof szBadField, "%s", lpcszName);
  else
    std::snprintf(szBadField, sizeof szBadField, "#%u", static_cast<unsigned>(dwPosition));
}

M3CFile::M3CFile(const char* lpcszName, const TFLE* pfList) {
  // The list is checked before the file is opened, because OF_CREATE empties an existing file; a
  // refused list leaves the old header file untouched.
  uError = CheckList(pfList, szBadField);
  if (uError != 0) {
    bBad = 1;
    return;
  }
  char szName[OFS_MAXPATHNAME];
  char szNative[OFS_MAXPATHNAME];
  if (!MakeHeaderFileName(szName, sizeof szName, lpcszName) ||
      !platform::NativePath(szName, szNative, sizeof szNative, true)) {
    ofsHeaderFile.nErrCode = 3;
    bBad = 1;
    return;
  }
  // An existing header file spelled in another case is rewritten, not doubled.
  hfHeader = static_cast<std::int16_t>(
      OpenFile(szNative, &ofsHeaderFile, OF_CREATE | OF_WRITE | OF_SHARE_EXCLUSIVE));
  if (hfHeader == HFILE_ERROR) {
    bBad = 1;
    return;
  }
  // CheckList has already held the sum to kMaxSlotSize, so the value written here passes the range
  // test of the reading constructor.
  dwRecordSize = CalculateRecordSize(pfList);
  dwNumberofFields = CountFieldList(pfList);
  std::uint8_t head[4];
  Put32(head, dwRecordSize);
  // Until WriteList has run, the file holds these 4 bytes alone, and a reader would refuse it with
  // LYC3_NO_FIELDS.
  if (_lwrite(hfHeader, head, 4) != 4) {
    bBad = 1;
    uError = WRITE_ERROR;
  }
}

// The handle belongs to this object alone, since copying is deleted; it is closed only if an open
// succeeded.
M3CFile::~M3CFile() {
  if (hfHeader != HFILE_ERROR) _lclose(hfHeader);
}

// dwIndex counts from 0 and must be below dwNumberofFields. A failure sets uError but not bBad,
// and tells an unreadable record (READ_ERROR) from one with an unterminated text
// (LYC3_BAD_HEADER_FILE).
bool M3CFile::ReadFieldRecord(std::uint32_t dwIndex, TLY3FIELDDEF& rec) {
  std::uint8_t raw[M3C_FIELD_RECORD_SIZE];
  // Index 2 gives 4 + 2 * 128 = 260.
  long lOffset = 4 + static_cast<long>(dwIndex) * static_cast<long>(M3C_FIELD_RECORD_SIZE);
  if (_llseek(hfHeader, lOffset, FILE_BEGIN) != lOffset ||
      _lread(hfHeader, raw, M3C_FIELD_RECORD_SIZE) != M3C_FIELD_RECORD_SIZE) {
    uError = READ_ERROR;
    return false;
  }
  if (!rec.Load(raw)) {
    uError = LYC3_BAD_HEADER_FILE;
    return false;
  }
  return true;
}

// The caller owns the returned list. On a failure the part already built is destroyed, so no
// partial list gets out.
TFLE* M3CFile::BuildList() {
  if (bBad) return nullptr;
  TFLE* pHead = nullptr;
  // Offset the next record must carry. Widths 10 and 5 require offsets 4 and 15 and leave 21 here,
  // which is then the slot size.
  std::uint32_t dwExpected = 4;
  for (std::uint32_t i = 0; i < dwNumberofFields; ++i) {
    TLY3FIELDDEF rec;
    std::uint32_t dwType = 0;
    bool bOk = ReadFieldRecord(i, rec);
    if (bOk) {
      switch (rec.FldType) {
        case 'C': dwType = FT_CHAR; break;
        case 'N': dwType = FT_NUMERIC; break;
        case 'M': dwType = FT_MEMO; break;
        default: bOk = false; break;
      }
      if (rec.FldSize < 0 || rec.FldSize > MAXFIELDLENGTH || rec.FldOffset < 0 ||
          static_cast<std::uint32_t>(rec.FldOffset) != dwExpected)
        bOk = false;
      // A reason already set by ReadFieldRecord, such as READ_ERROR, is kept.
      if (!bOk && uError == 0) uError = LYC3_BAD_HEADER_FILE;
      // A field the writer would refuse is refused when read, too.
      if (bOk) {
        std::uint16_t uWhy = CheckField(rec.FldName, dwType, static_cast<unsigned>(rec.FldSize), rec.FldPict);
        if (uWhy != 0) {
          bOk = false;
          uError = uWhy;
        }
      }
      if (!bOk) NameBadField(rec.FldName, i + 1);
    }
    TFLE* pEntry = nullptr;
    TFIELDDEF* pDef = nullptr;
    if (bOk) {
      pEntry = new (std::nothrow) TFLE;
      pDef = new (std::nothrow) TFIELDDEF;
      bOk = pEntry != nullptr && pDef != nullptr;
    }
    if (!bOk) {
      // pDef is not linked to pEntry yet, so each is freed by itself; deleting a null pointer does
      // nothing.
      delete pDef;
      delete pEntry;
      DestroyFieldList(&pHead);
      return nullptr;
    }
    pDef->SetName(rec.FldName);
    pDef->SetPicture(rec.FldPict);
    pDef->dwNumber = i + 1;
    pDef->dwType = dwType;
    pDef->wLength = static_cast<std::uint16_t>(rec.FldSize);
    pDef->bDecimalPlaces = 0;
    // The file has no separate index flag; a positive key number is what marks the field as
    // indexed.
    pDef->bIndexed = rec.FldKeyno > 0 ? 1 : 0;
    pEntry->FieldDef = pDef;
    pEntry->lpOffset = static_cast<std::uint32_t>(rec.FldOffset);
    AppendFieldEntry(&pHead, pEntry);
    dwExpected += static_cast<std::uint32_t>(rec.FldSize) + 1;
  }
  // The slot holds the fields exactly, or is the 20-byte minimum.
  std::uint32_t dwSlot = dwExpected < HEADER_SIZE ? HEADER_SIZE : dwExpected;
  // One field 5 wide ends at 4 + 6 = 10, so the stored slot size must be the minimum of 20. Any
  // difference would place records of the data file wrongly.
  if (dwSlot != dwRecordSize) {
    uError = LYC3_BAD_HEADER_FILE;
    DestroyFieldList(&pHead);
    return nullptr;
  }
  return pHead;
}

// The comparison is case-sensitive and WriteList stores names in upper case, so pass the name that
// way. Null means no such indexed field, an empty file name or a failed read. Headers written by
// WriteList carry no index file name and give null.
char* M3CFile::FindIndexFileName(char* lpszIndexFile, const char* lpcszField) {
  if (bBad || lpszIndexFile == nullptr || lpcszField == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < dwNumberofFields; ++i) {
    TLY3FIELDDEF rec;
    if (!ReadFieldRecord(i, rec)) return nullptr;
    if (rec.FldKeyno > 0 && std::strcmp(rec.FldName, lpcszField) == 0) {
      if (rec.IdxName[0] == '\0') return nullptr;
      // Load has made sure of the terminator, so at most M3C_INDEX_NAME_SIZE bytes are copied;
      // lpszIndexFile must hold that many.
      std::memcpy(lpszIndexFile, rec.IdxName, std::strlen(rec.IdxName) + 1);
      return lpszIndexFile;
    }
  }
  return nullptr;
}

// Pass the list the constructor checked: the narrowing casts below rely on its limits. Returns 1
// when all records are written, else 0.
int M3CFile::WriteList(const TFLE* FirstField) {
  if (bBad || FirstField == nullptr) return 0;
  std::uint32_t dwOffset = 4;
  // Cannot overflow for a checked list: each field takes at least 2 bytes of the slot, so (32767 -
  // 4) / 2 = 16381 is the highest number.
  std::int16_t iNumber = 1;
  const TFLE* p = FirstField;
  if (_llseek(hfHeader, 4, FILE_BEGIN) != 4) return 0;
  do {
    const TFIELDDEF* pDef = p->FieldDef;
    if (pDef == nullptr) return 0;
    TLY3FIELDDEF rec;
    const char* pszName = pDef->lpszName != nullptr ? pDef->lpszName : "";
    // rec starts zeroed on each pass, so copying one byte less than the member leaves a
    // terminator.
    std::strncpy(rec.FldName, pszName, M3C_NAME_SIZE - 1);
    AnsiUpper(rec.FldName);
    rec.FldKeyno = pDef->bIndexed ? iNumber : 0;
    rec.FldOffset = static_cast<std::int16_t>(dwOffset);
    rec.FldSize = static_cast<std::int16_t>(pDef->wLength);
    std::strncpy(rec.FldPict, pDef->lpszPicture != nullptr ? pDef->lpszPicture : "", M3C_PICTURE_SIZE - 1);
    // Must follow the copy of the picture, because dates and times replace it with their fixed
    // one.
    AdjustTypeAndPicture(pDef->dwType, &rec.FldType, rec.FldPict, sizeof rec.FldPict);
    std::uint8_t raw[M3C_FIELD_RECORD_SIZE];
    rec.Store(raw);
    if (_lwrite(hfHeader, raw, M3C_FIELD_RECORD_SIZE) != M3C_FIELD_RECORD_SIZE) {
      uError = WRITE_ERROR;
      return 0;
    }
    dwOffset += static_cast<std::uint32_t>(pDef->wLength) + 1;
    ++iNumber;
    p = p->next;
  } while (p != nullptr && p != FirstField);
  return 1;
}

// The fixed picture is stored only if it fits with its terminator, 11 bytes for a date; otherwise
// the picture stays as it was.
void M3CFile::AdjustTypeAndPicture(std::uint32_t dwStdType, char* pcType, char* lpszPicture,
                                   std::size_t cchPicture) {
  const char* pszFixed = nullptr;
  if (dwStdType == FT_NUMERIC) {
    *pcType = 'N';
  } else if (dwStdType == FT_MEMO) {
    *pcType = 'M';
  } else {
    *pcType = 'C';
    if (dwStdType == FT_DATE) pszFixed = "##/##/####";
    if (dwStdType == FT_TIME) pszFixed = "##:##";
  }
  if (pszFixed != nullptr && lpszPicture != nullptr && cchPicture > std::strlen(pszFixed))
    std::memcpy(lpszPicture, pszFixed, std::strlen(pszFixed) + 1);
}

bool M3CFile::MakeHeaderFileName(char* lpszHeaderName, std::size_t cchHeaderName, const char* lpcszFileName) {
  if (lpszHeaderName == nullptr || cchHeaderName == 0 || lpcszFileName == nullptr) return false;
  if (!RemoveExt(lpszHeaderName, cchHeaderName, lpcszFileName)) return false;
  std::size_t len = std::strlen(lpszHeaderName);
  // The 5 bytes are ".M3C" and its terminator: a base name of 4 characters needs a buffer of 9.
  if (len + 5 > cchHeaderName) return false;
  std::memcpy(lpszHeaderName + len, ".M3C", 5);
  return true;
}

// Must agree with the sum in BuildList, or a file written here would be refused when read. Widths
// 10 and 20 give 4 + 11 + 21 = 36; a null list gives the minimum.
std::uint32_t M3CFile::CalculateRecordSize(const TFLE* pfList) {
  std::uint32_t dwSize = 4;
  const TFLE* p = pfList;
  if (p != nullptr) {
    do {
      if (p->FieldDef != nullptr) dwSize += static_cast<std::uint32_t>(p->FieldDef->wLength) + 1;
      p = p->next;
    } while (p != nullptr && p != pfList);
  }
  return dwSize < HEADER_SIZE ? HEADER_SIZE : dwSize;
}

// The first rule broken decides the code. A memo of width 0 is therefore reported as zero width,
// and one of width 3 as too narrow.
std::uint16_t M3CFile::CheckField(const char* lpcszName, std::uint32_t dwType, unsigned wLength,
                                   const char* lpcszPicture) {
  if (lpcszName == nullptr || lpcszName[0] == 0) return LYC3_NO_FIELD_NAME;
  if (std::strlen(lpcszName) > M3C_NAME_SIZE - 1) return LYC3_NAME_TOO_LONG;
  // Dates and times get their fixed pictures, so only the others are measured.
  if (dwType != FT_DATE && dwType != FT_TIME && lpcszPicture != nullptr &&
      std::strlen(lpcszPicture) > M3C_PICTURE_SIZE - 1)
    return LYC3_PICTURE_TOO_LONG;
  if (wLength == 0) return LYC3_ZERO_FIELD_WIDTH;
  if (wLength > MAXFIELDLENGTH) return LYC3_BAD_FIELD_WIDTH;
  if (dwType == FT_MEMO && wLength < 4) return LYC3_MEMO_TOO_NARROW;
  return 0;
}

// Stops at the first refused field and leaves lpszBadField alone when the list is accepted. The
// walk ends at a null link or back at the head.
std::uint16_t M3CFile::CheckList(const TFLE* pfList, char* lpszBadField) {
  if (pfList == nullptr) return LYC3_NO_FIELDS;
  std::uint32_t dwSize = 4;
  std::uint32_t dwPosition = 0;
  const TFLE* p = pfList;
  do {
    const TFIELDDEF* pDef = p->FieldDef;
    ++dwPosition;
    std::uint16_t uWhy = pDef == nullptr ? static_cast<std::uint16_t>(LYC3_BAD_HEADER_FILE)
                                         : CheckField(pDef->lpszName, pDef->dwType, pDef->wLength, pDef->lpszPicture);
    if (uWhy == 0) {
      dwSize += static_cast<std::uint32_t>(pDef->wLength) + 1;
      // With fields 255 wide, 127 of them give 4 + 127 * 256 = 32516 and fit; the 128th brings
      // 32772 and is the field named.
      if (dwSize > kMaxSlotSize) uWhy = LYC3_RECORD_TOO_LONG;
    }
    if (uWhy != 0) {
      if (lpszBadField != nullptr) {
        const char* name = pDef != nullptr ? pDef->lpszName : nullptr;
        if (name != nullptr && name[0] != 0)
          std::snprintf(lpszBadField, M3C_NAME_SIZE, "%s", name);
        else
          std::snprintf(lpszBadField, M3C_NAME_SIZE, "#%u", static_cast<unsigned>(dwPosition));
      }
      return uWhy;
    }
    p = p->next;
  } while (p != nullptr && p != pfList);
  return 0;
}
