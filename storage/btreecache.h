// StackRecArray: the page cache of a B+tree, BT_CACHE_PAGES slots (32) with a
// directory from the cached page numbers to their slots (a small hash table:
// a lookup or a change of it costs the same whatever the number of slots).
//
// Invariants: every non-empty slot (page.pageref != 0) has exactly one
// directory entry; a directory entry names a page number above 0 and one
// slot, and no page number is entered twice; an empty slot is never pinned. A
// slot that is pinned (page.bInUse) or updated (differs from disk) is never
// chosen for another page.
#pragma once

#include <cstdint>

#include "storage/btreepage.h"

// The fields the choice of a slot reads (updated, uNumAccesses, and the page's
// bInUse and pageref) come first, so that it reads one cache line a slot.
struct btstackrec {
  std::int16_t updated = 0;
  std::uint16_t uNumAccesses = 0;
  btpage page;
};

class StackRecArray {
 public:
  std::int16_t bMultiUser;
  btstackrec btpagestk[BT_CACHE_PAGES];

  explicit StackRecArray(int bMultiUser);

  btstackrec* FindPageViaPageRef(long lPageRef);
  // A slot for a page about to be loaded, entered in the directory; -1 when
  // every slot is pinned or updated.
  int Top(long lPageRef);
  // Top, and when it gives -1, the slot LeastUsedChanged gives, in *piChanged,
  // from the same pass over the slots.
  int Top(long lPageRef, int* piChanged);
  // Gives slot iIndex (not pinned, not updated) to the page, entered in the
  // directory in place of the slot's page: what Top does with the slot it chose.
  int Take(int iIndex, long lPageRef);
  // Enters the page in the directory for the slot, unless the page is there
  // already or the directory is full.
  void Insert(long lPageRef, int iCacheIndex);
  void Delete(long lPageRef);
  void UpdatePage(long lPageNumber, int bFreshen);
  void FlushUnusedPages();
  // The unpinned changed slot with the fewest hits (the lower slot on ties),
  // -1 when every slot is pinned or unchanged.
  int LeastUsedChanged() const;
  void Reset();

 private:
  // Open addressing with linear probing in a power of two of at least twice
  // the slots; an empty bucket holds page 0.
  static constexpr int kBucketBits = [] {
    int n = 1;
    while ((1 << n) < 2 * BT_CACHE_PAGES) ++n;
    return n;
  }();
  static constexpr int kBuckets = 1 << kBucketBits;
  struct Bucket {
    std::int32_t lPageRef;
    std::int16_t iCacheIndex;
  };
  Bucket Directory[kBuckets];
  int iEntries = 0;

  static unsigned Home(std::uint32_t uPage) {
    return static_cast<unsigned>((uPage * 0x9E3779B1u) >> (32 - kBucketBits));
  }
  // The bucket of the page, -1 when it is not entered.
  int FindBucket(long lPageRef) const;
  void RemoveBucket(int iBucket);
  void ClearDirectory();
};
