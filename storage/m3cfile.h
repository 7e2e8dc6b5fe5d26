// M3CFile: the header file (.M3C) of a native table, beside its data file.
//
// Layout (numbers least significant byte first):
//   0    4  slot size R of the data file
//   4  128  one field record (TLY3FIELDDEF) per field, in field order:
//        0   1  Filno      0
//        1  21  FldName    name, upper case, zero-terminated (at most 20 characters)
//       22  15  IdxName    index file name, zero-terminated (written empty)
//       37   1  IdxType    'D'
//       38   2  FldKeyno   field number (1, 2, ...) when indexed, else 0 (signed)
//       40   2  FldSegno   0 (signed)
//       42   2  FldOffset  offset in the record: 4, then previous + previous size + 1 (signed)
//       44   2  FldSize    field width (signed)
//       46   1  FldType    'N' numeric, 'M' memo, 'C' everything else
//       47  81  FldPict    picture, zero-terminated, at most 80 characters;
//                          "##/##/####" for dates, "##:##" for times
//   number of fields = (file length - 4) / 128
//
// R = 4 + the sum of (width + 1) over the fields, but at least 20 (HEADER_SIZE),
// so that the data file's 20-byte header block never overlaps record 1; the
// bytes beyond the fields of such a short slot are unused.
//
// A header file is accepted only when it adds up: whole 128-byte records, at
// least one, every name and picture terminated, type letters C/N/M, and every
// field one the writer would write (a name, a width of 1-255, a memo at least
// 4 wide), offsets consecutive from 4, and R as above. Anything else is
// damaged; BadField() names the field that was refused.
// An M3CFile lives for one driver operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fileio.h"
#include "storage/storerec.h"

constexpr std::size_t M3C_FIELD_RECORD_SIZE = 128;
constexpr std::size_t M3C_NAME_SIZE = 21;
constexpr std::size_t M3C_INDEX_NAME_SIZE = 15;
constexpr std::size_t M3C_PICTURE_SIZE = 81;

// Reasons a header file or a field list is refused (kept by M3CFile and LYC3).
enum : std::uint16_t {
  LYC3_BAD_HEADER_FILE = 30020,      // "The table's header file is damaged."
  LYC3_BAD_DATA_HEADER = 30021,      // "The table's data file header is damaged."
  LYC3_MEMO_TOO_NARROW = 30022,      // "A memo field must be at least 4 characters wide."
  LYC3_MEMO_SLOT_TOO_HIGH = 30023,   // "The memo would start beyond slot 9999."
  LYC3_PICTURE_TOO_LONG = 30024,     // "A field picture is longer than 80 characters."
  LYC3_NAME_TOO_LONG = 30025,        // "A field name is longer than 20 characters."
  LYC3_RECORD_TOO_LONG = 30026,      // "The record is too long for the header file."
  LYC3_BAD_RECORD_NUMBER = 30027,    // "Invalid record number"
  LYC3_NOT_A_DATA_RECORD = 30028,    // "The slot does not hold a data record."
  LYC3_NO_FIELDS = 30029,            // "The header file holds no field."
  LYC3_BAD_FIELD_WIDTH = 30030,      // "A field is wider than 255 characters."
  LYC3_NO_FIELD_NAME = 30031,        // "A field has no name."
  LYC3_ZERO_FIELD_WIDTH = 30032,     // "A field is 0 characters wide."
  LYC3_BAD_INDEX_NAME = 30033,       // "The index file name of a field is not a plain file name."
};

// The text of a native-driver error code (above, BAD_MEMO, READ_ERROR,
// WRITE_ERROR, SEEK_ERROR), else null.
const char* LYC3ErrorText(unsigned uCode);

struct TLY3FIELDDEF {
  std::uint8_t Filno = 0;
  char FldName[M3C_NAME_SIZE] = {};
  char IdxName[M3C_INDEX_NAME_SIZE] = {};
  char IdxType = 'D';
  std::int16_t FldKeyno = 0;
  std::int16_t FldSegno = 0;
  std::int16_t FldOffset = 0;
  std::int16_t FldSize = 0;
  char FldType = 'C';
  char FldPict[M3C_PICTURE_SIZE] = {};

  void Store(std::uint8_t* pOut) const;  // 128 bytes
  // False when a name or picture is not terminated inside its member.
  bool Load(const std::uint8_t* pIn);
};

class M3CFile {
 public:
  // For reading: opens NAME.M3C of the data file lpcszName, reads R and the field count.
  explicit M3CFile(const char* lpcszName);
  // For writing: checks the list, then creates (empties) the header file and writes R.
  M3CFile(const char* lpcszName, const TFLE* pfList);
  ~M3CFile();
  M3CFile(const M3CFile&) = delete;
  M3CFile& operator=(const M3CFile&) = delete;

  // A new circular field list from the field records; null when a record
  // cannot be read or the records do not add up (then GetError() says why).
  TFLE* BuildList();
  char* FindIndexFileName(char* lpszIndexFile, const char* lpcszField);
  int Bad() const { return bBad; }
  // The open error code of the header file, or the reason it was refused.
  unsigned GetError() const { return uError != 0 ? uError : ofsHeaderFile.nErrCode; }
  std::uint32_t GetRecordSize() const { return dwRecordSize; }
  std::uint32_t GetNumberofFields() const { return dwNumberofFields; }
  int WriteList(const TFLE* FirstField);

  static void AdjustTypeAndPicture(std::uint32_t dwStdType, char* pcType, char* lpszPicture,
                                   std::size_t cchPicture);
  // NAME.M3C beside lpcszFileName; false when it does not fit.
  static bool MakeHeaderFileName(char* lpszHeaderName, std::size_t cchHeaderName, const char* lpcszFileName);
  // R for the list: 4 + sum of (wLength + 1), at least HEADER_SIZE.
  static std::uint32_t CalculateRecordSize(const TFLE* pfList);
  // 0 when the list can be written, else the reason (LYC3_* code); the
  // refused field's name (or "#n" for an unnamed n-th field) goes to
  // lpszBadField when given (M3C_NAME_SIZE bytes).
  static std::uint16_t CheckList(const TFLE* pfList, char* lpszBadField = nullptr);
  // The same rules for one field: name, type code, width, picture.
  static std::uint16_t CheckField(const char* lpcszName, std::uint32_t dwType, unsigned wLength,
                                  const char* lpcszPicture);
  // The field a refused list or header file was refused for ("" when none).
  const char* BadField() const { return szBadField; }

 private:
  std::uint32_t dwNumberofFields = 0;
  std::uint32_t dwRecordSize = 0;
  OFSTRUCT ofsHeaderFile;
  std::int16_t hfHeader = HFILE_ERROR;
  std::int16_t bBad = 0;
  std::uint16_t uError = 0;
  char szBadField[M3C_NAME_SIZE] = {};

  bool ReadFieldRecord(std::uint32_t dwIndex, TLY3FIELDDEF& rec);
  void NameBadField(const char* lpcszName, std::uint32_t dwPosition);
};
