// Records and codes shared by the table drivers and the data engine: size
// constants, error codes, field type codes, index key types, the field
// definition TFIELDDEF, the circular field list TFLE, the memo buffer TMEMO and
// the driver capability record TFILECAPS.
//
// Field list invariant: the list is circular and doubly linked; the head is
// field 1, head->prev is the last field, the last field's next is the head, and
// a list of one entry points to itself both ways.
//
// Field type codes: the in-record types are single bits of the low word (a test
// of the mask 0x1F tells whether a field lives in the record); the memo type is
// in the high word.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint16_t MAX_MEMO = 0x7FFF;
constexpr std::uint16_t HEADER_SIZE = 20;
constexpr std::uint16_t MAXFIELDLENGTH = 255;

// Error codes (unsigned 16-bit; zero is success).
enum : std::uint16_t {
  SUCCESS = 0,
  NO_ERROR = 0,
  READ_ERROR = 1001,
  WRITE_ERROR = 1002,
  SEEK_ERROR = 1003,
  BAD_POINTER = 3000,
  BAD_MEMO_BUFFER = 30001,
  MEMO_TOO_SHORT = 30002,
  BAD_MEMO_FORMAT = 30003,
  MEMO_RECORD = 30004,
  BAD_MEMO = 30005,
};

// Field type codes.
constexpr std::uint32_t FT_CHAR = 0x1;
constexpr std::uint32_t FT_NUMERIC = 0x2;
constexpr std::uint32_t FT_LOGICAL = 0x4;
constexpr std::uint32_t FT_DATE = 0x8;
constexpr std::uint32_t FT_TIME = 0x10;
constexpr std::uint32_t FT_MEMO = 0x10000;
constexpr std::uint32_t FT_INRECORD_MASK = 0x1F;
// Types whose index keys compare as numbers.
constexpr std::uint32_t FT_NUMERIC_KEY_MASK = FT_NUMERIC | FT_DATE | FT_TIME;

enum IndexTypes : std::int16_t { CHAR_INDEX = 10, NUMERIC_INDEX = 11, NO_INDEX = 12 };

// The definition of one field. Owns its name and picture.
struct TFIELDDEF {
  char* lpszName = nullptr;
  std::uint32_t dwNumber = 0;
  std::uint32_t dwType = 0;
  char* lpszPicture = nullptr;
  std::uint16_t wLength = 0;
  std::uint8_t bDecimalPlaces = 0;
  std::int16_t bIndexed = 0;

  TFIELDDEF() = default;
  // Copies every member and duplicates the name and the picture.
  TFIELDDEF(const TFIELDDEF& other);
  TFIELDDEF& operator=(const TFIELDDEF& other);
  ~TFIELDDEF();

  // Replace the owned texts (a copy of the argument; null clears).
  void SetName(const char* lpcszName);
  void SetPicture(const char* lpcszPicture);
};

// One entry of a table's field list. Owns its definition.
struct TFLE {
  TFIELDDEF* FieldDef = nullptr;
  std::uint32_t lpOffset = 0;
  TFLE* next = nullptr;
  TFLE* prev = nullptr;

  TFLE() = default;
  TFLE(const TFLE&) = delete;
  TFLE& operator=(const TFLE&) = delete;
  ~TFLE();
};

// Appends pEntry at the end of the circular list headed by *ppHead (which may be null).
void AppendFieldEntry(TFLE** ppHead, TFLE* pEntry);
// Destroys every entry of a circular list and sets *ppHead to null.
void DestroyFieldList(TFLE** ppHead);
// Number of entries of a circular list (0 for null).
std::uint32_t CountFieldList(const TFLE* pHead);

// One memo buffer of a table: current text and the text as last read from disk.
// A stored memo longer than the buffer fills the buffer with its first
// MAX_MEMO - 1 characters and is kept whole in FullText; FullText is emptied
// whenever the buffer is given a text of its own, so that while it holds
// something it is the memo's true text.
struct TMEMO {
  char* MemoName = nullptr;
  char* MemoBuffer = nullptr;      // MAX_MEMO bytes
  char* lpszBufferCopy = nullptr;  // MAX_MEMO bytes
  TMEMO* next = nullptr;
  std::string FullText;

  TMEMO();
  TMEMO(const TMEMO&) = delete;
  TMEMO& operator=(const TMEMO&) = delete;
  ~TMEMO();
};

// What the memo pointer text of a record (at most cchMax characters, ended
// early by a zero byte) says: blanks and digits, right-aligned as the drivers
// write it, or blank.
enum class MemoPointer { None, Memo, Damaged };
// None: blank or zero; Memo: names block or slot *pdwValue (non-zero);
// Damaged: anything else (a sign, a stray byte, digits apart, too large).
MemoPointer ParseMemoPointer(const char* lpcsz, std::size_t cchMax, std::uint32_t* pdwValue);

// What a table driver can store.
struct TFILECAPS {
  std::uint32_t dwFieldTypes;
  std::uint32_t dwIndexTypes;
  std::uint32_t dwMaxRecordSize;
  std::uint32_t dwMaxRecordNumber;
  std::uint8_t bMaxFieldNameLength;
  std::uint8_t bMaxFieldPictureLength;
  std::uint32_t dwMaxFields;
  std::uint16_t wMinIndexes;
  std::uint16_t wMaxIndexes;
  std::uint16_t wMaxIndexFieldLength;
  std::uint16_t wMaxIndexPhysicalLength;
  std::uint8_t bMaxNumericLength;
  std::uint8_t bMinNumericLength;
  std::uint8_t bMaxFloatLength;
  std::uint8_t bMinFloatLength;
  std::uint16_t wMaxCharacterLength;
  std::uint32_t dwMaxMemoPhysicalLength;
  std::uint8_t bMemoPtrLength;
  std::uint8_t bDateLength;
  std::uint8_t bBooleanLength;
  std::uint8_t bNumericLength;
  std::uint8_t byFieldExtraBytes;
};
