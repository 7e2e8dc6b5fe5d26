// The storage layer's string table: the MS-DOS system error texts (ids 1 to
// 88) and the xBase driver messages (ids 20000 to 20020). Every program that
// carries the data engine merges it into its own table.
#pragma once

#include <cstddef>

#include "platform/resources.h"

// Driver message ids.
enum : unsigned {
  IDS_MXB_INVALID_HANDLE = 20000,
  IDS_MXB_BAD_LSEEK = 20001,
  IDS_MXB_DISK_FULL = 20002,
  IDS_MXB_NULL_FIELD = 20003,
  IDS_MXB_UNTRAPPED = 20004,
  IDS_MXB_NAME_TOO_SHORT = 20005,
  IDS_MXB_NAME_TOO_LONG = 20006,
  IDS_MXB_NAME_NOT_NULL_ENDED = 20007,
  IDS_MXB_INVALID_TYPE = 20008,
  IDS_MXB_PICTURE_TOO_SMALL = 20009,
  IDS_MXB_PICTURE_TOO_LONG = 20010,
  IDS_MXB_PICTURE_INVALID = 20011,
  IDS_MXB_RECORD_SIZE_SMALL = 20012,
  IDS_MXB_RECORD_NUMBER_SMALL = 20013,
  IDS_MXB_INVALID_RECORD = 20014,
  IDS_MXB_HEADER_SMALL = 20015,
  IDS_MXB_ACCESS = 20016,
  IDS_MXB_NULL_MEMO = 20017,
  IDS_MXB_MEMO_DAMAGED = 20018,
  IDS_MXB_MEMO_SMALL = 20019,
  IDS_MXB_BAD_NAME = 20020,
};

extern const StringResource kStorageStrings[];
extern const std::size_t kStorageStringCount;

// Adds the storage table to a module (the program's when hInst is null).
void AddStorageStrings(HINSTANCE hInst = nullptr);
// Makes sure the program's module carries the storage table; cheap after the first call.
void EnsureStorageStrings();
// The system error text of an MS-DOS code, or null when the table has none.
const char* SystemErrorText(unsigned uCode);
