// Index records of the data engine: TINDEXREC (one B+tree index of a table,
// with its key filter and key segments), the index list entry TINDEX and the
// segment description of composed keys.
//
// Invariants: KeyLength <= MaxKeySize; a TINDEXREC owns its tree and its
// segment array and frees both; the index list is in field order and ends at
// a null next.
#pragma once

#include <cstdint>

#include "platform/fileio.h"
#include "storage/btreepage.h"
#include "storage/storerec.h"

class BPlusTree;
class QueryKeys;
struct TINDEXREC;

// Every key buffer holds the longest key (MaxKeySize), its zero and one spare byte.
constexpr int KEY_BUFFER_SIZE = static_cast<int>(MaxKeySize) + 2;
constexpr int INDEX_PATH_SIZE = OFS_MAXPATHNAME;

using KEYFILT = void (*)(const TINDEXREC* pRec, char* lpKey);

struct SegmentInfo {
  char szFieldName[50] = {0};
  int iSize = 0;
};

struct SegmentArray {
  SegmentInfo* Array = nullptr;
  int iSegments = 0;
  int bUsedAsKeySize = 0;

  explicit SegmentArray(int iNumSegments);
  ~SegmentArray();
  SegmentArray(const SegmentArray&) = delete;
  SegmentArray& operator=(const SegmentArray&) = delete;
  // Fills element iIndex; an index at or beyond iSegments fails its check.
  int Add(int iIndex, const char* lpcszFieldName, int iSize);
};

struct TINDEXREC {
  BPlusTree* pxIndex = nullptr;
  // A query table's keys while they are few enough to be held in memory
  // (pxIndex is then null). Owned.
  QueryKeys* pMemory = nullptr;
  KEYFILT KeyFunc = nullptr;
  SegmentArray* pSegmentArray = nullptr;
  char FileName[INDEX_PATH_SIZE] = {0};
  std::uint8_t byFieldNumber = 255;
  std::uint8_t KeyLength = 0;
  int bUnique = 0;
  IndexTypes itIndexType = CHAR_INDEX;

  TINDEXREC() = default;
  ~TINDEXREC();
  TINDEXREC(const TINDEXREC&) = delete;
  TINDEXREC& operator=(const TINDEXREC&) = delete;
  // Destroys the tree (which closes its file).
  void CloseTree();
  // Whether there are keys to walk: a tree, or keys in memory.
  bool HasKeys() const { return pxIndex != nullptr || pMemory != nullptr; }
  // Frees the keys held in memory.
  void DropMemoryKeys();
};

struct TINDEX {
  TINDEXREC IndexRec;
  TINDEX* next = nullptr;
  TINDEX* prev = nullptr;
};
