// Index records: segment arrays and the index record's clean-up.
#include "indexrec.h"

#include <cstring>

#include "data/querykeys.h"
#include "platform/assertbox.h"
#include "storage/btree.h"

// Manages what index records own: a segment array frees its elements, and an index record frees
// its segment array, tree and in-memory keys. The last two can also be dropped earlier, as each
// pointer is nulled after the delete.
SegmentArray::SegmentArray(int iNumSegments)
    : Array(iNumSegments > 0 ? new SegmentInfo[iNumSegments] : nullptr), iSegments(iNumSegments > 0 ? iNumSegments : 0) {}

SegmentArray::~SegmentArray() { delete[] Array; }

int SegmentArray::Add(int iIndex, const char* lpcszFieldName, int iSize) {
  if (!LY_ASSERT(iIndex < iSegments, "SEGMENTS.CPP")) return 0;
  if (iIndex < 0) return 0;
  std::strncpy(Array[iIndex].szFieldName, lpcszFieldName ? lpcszFieldName : "", sizeof Array[iIndex].szFieldName - 1);
  // strncpy writes no zero when the name fills its count, so 49 characters are kept.
  Array[iIndex].szFieldName[sizeof Array[iIndex].szFieldName - 1] = 0;
  Array[iIndex].iSize = iSize;
  return 1;
}

TINDEXREC::~TINDEXREC() {
  delete pSegmentArray;
  CloseTree();
  DropMemoryKeys();
}

void TINDEXREC::DropMemoryKeys() {
  delete pMemory;
  pMemory = nullptr;
}

void TINDEXREC::CloseTree() {
  delete pxIndex;
  pxIndex = nullptr;
}
