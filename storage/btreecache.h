// StackRecArray: the page cache of a B+tree, 32 slots with a directory of
// the cached page numbers sorted ascending for binary search.
//
// Invariants: every non-empty slot (page.pageref != 0) has exactly one
// directory entry; unused directory entries hold 1100000000 + their position
// and slot -1, so they sort after every real page; an empty slot is never
// pinned. A slot that is pinned (page.bInUse) or updated (differs from disk)
// is never chosen for another page.
#pragma once

#include <cstdint>

#include "storage/btreepage.h"

struct btstackrec {
  std::int16_t updated = 0;
  btpage page;
  std::uint16_t uNumAccesses = 0;
};

struct PageRefEntry {
  std::int32_t lPageRef;
  std::int16_t iCacheIndex;
};

class StackRecArray {
 public:
  std::int16_t bMultiUser;
  btstackrec btpagestk[BT_CACHE_PAGES];
  PageRefEntry PageRefArray[BT_CACHE_PAGES];

  explicit StackRecArray(int bMultiUser);

  btstackrec* FindPageViaPageRef(long lPageRef);
  // A slot for a page about to be loaded, entered in the directory; -1 when
  // every slot is pinned or updated.
  int Top(long lPageRef);
  void Insert(long lPageRef, int iCacheIndex);
  void Delete(long lPageRef);
  void UpdatePage(long lPageNumber, int bFreshen);
  void FlushUnusedPages();
  // The unpinned changed slot with the fewest hits (the lower slot on ties),
  // -1 when every slot is pinned or unchanged.
  int LeastUsedChanged() const;
  void Reset();

 private:
  int FindEntry(long lPageRef) const;
  void RemoveEntryAt(int iPos);
};
