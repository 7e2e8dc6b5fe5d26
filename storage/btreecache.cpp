// StackRecArray: the page cache of a B+tree (see btreecache.h). A slot is
// chosen for a new page from the empty slots first (from slot 31 down), then
// the unpinned, unchanged slot with the fewest hits (the lower slot on ties).
#include "storage/btreecache.h"

#include <algorithm>

#include "platform/assertbox.h"

namespace {
constexpr const char* kModule = "BTCACHE.CPP";
static_assert(BT_CACHE_PAGES <= 0x10000, "slot numbers are taken as 16-bit numbers in Top");
}  // namespace

StackRecArray::StackRecArray(int bMulti) : bMultiUser(static_cast<std::int16_t>(bMulti)) { Reset(); }

int StackRecArray::FindBucket(long lPageRef) const {
  if (lPageRef <= 0 || lPageRef > INT32_MAX) return -1;
  const auto lPage = static_cast<std::int32_t>(lPageRef);
  for (unsigned b = Home(static_cast<std::uint32_t>(lPage));; b = (b + 1) & (kBuckets - 1)) {
    if (Directory[b].lPageRef == lPage) return static_cast<int>(b);
    if (Directory[b].lPageRef == 0) return -1;
  }
}

// Takes the entry out and moves later entries of its run back, so that every
// entry stays reachable from its home bucket without gaps.
void StackRecArray::RemoveBucket(int iBucket) {
  unsigned hole = static_cast<unsigned>(iBucket);
  for (unsigned b = (hole + 1) & (kBuckets - 1); Directory[b].lPageRef != 0; b = (b + 1) & (kBuckets - 1)) {
    unsigned home = Home(static_cast<std::uint32_t>(Directory[b].lPageRef));
    // The entry may fill the hole when its home is not between the hole
    // (exclusive) and its bucket (inclusive), going round.
    bool bBetween = hole < b ? (home > hole && home <= b) : (home > hole || home <= b);
    if (!bBetween) {
      Directory[hole] = Directory[b];
      hole = b;
    }
  }
  Directory[hole].lPageRef = 0;
  Directory[hole].iCacheIndex = -1;
  --iEntries;
}

void StackRecArray::ClearDirectory() {
  for (auto& d : Directory) {
    d.lPageRef = 0;
    d.iCacheIndex = -1;
  }
  iEntries = 0;
}

btstackrec* StackRecArray::FindPageViaPageRef(long lPageRef) {
  int b = FindBucket(lPageRef);
  if (b < 0) return nullptr;
  btstackrec* p = &btpagestk[Directory[b].iCacheIndex];
  if (p->uNumAccesses < 0xFFFF) ++p->uNumAccesses;
  return p;
}

int StackRecArray::Top(long lPageRef) { return Top(lPageRef, nullptr); }

int StackRecArray::Top(long lPageRef, int* piChanged) {
  // One pass over the slots without branches on what they hold: the highest
  // empty slot, and the smallest of (changed, hits, slot number) over the
  // unpinned slots: the least used unchanged slot (the lower one on ties)
  // when there is one, else the least used changed slot.
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  int iEmpty = -1;
  std::uint64_t uBest = kNone;
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    const btstackrec& r = btpagestk[i];
    iEmpty = r.page.pageref == 0 ? i : iEmpty;
    const std::uint64_t uPinned = 0u - static_cast<std::uint64_t>(r.page.bInUse != 0);  // all ones when pinned
    const std::uint64_t v = (static_cast<std::uint64_t>(r.updated != 0) << 32) |
                            (static_cast<std::uint64_t>(r.uNumAccesses) << 16) | static_cast<std::uint64_t>(i);
    uBest = std::min(uBest, v | uPinned);
  }
  if (iEmpty >= 0) {
    if (btpagestk[iEmpty].page.bInUse) Assert("ASSERT(!btpagestk[iIndex].page.bInUse) failed", __LINE__, kModule);
    Insert(lPageRef, iEmpty);
    return iEmpty;
  }
  const int iSlot = static_cast<int>(uBest & 0xFFFFu);
  if (uBest == kNone || (uBest >> 32) != 0) {  // every slot pinned, or changed
    if (piChanged) *piChanged = uBest == kNone ? -1 : iSlot;
    return -1;
  }
  return Take(iSlot, lPageRef);
}

int StackRecArray::Take(int iIndex, long lPageRef) {
  int b = FindBucket(btpagestk[iIndex].page.pageref);
  if (b >= 0) RemoveBucket(b);
  btpagestk[iIndex].page.pageref = 0;
  Insert(lPageRef, iIndex);
  return iIndex;
}

void StackRecArray::Insert(long lPageRef, int iCacheIndex) {
  if (lPageRef <= 0 || lPageRef > INT32_MAX || iEntries >= BT_CACHE_PAGES) return;
  const auto lPage = static_cast<std::int32_t>(lPageRef);
  unsigned b = Home(static_cast<std::uint32_t>(lPage));
  for (; Directory[b].lPageRef != 0; b = (b + 1) & (kBuckets - 1))
    if (Directory[b].lPageRef == lPage) return;
  Directory[b].lPageRef = lPage;
  Directory[b].iCacheIndex = static_cast<std::int16_t>(iCacheIndex);
  ++iEntries;
}

void StackRecArray::Delete(long lPageRef) {
  int b = FindBucket(lPageRef);
  if (b < 0) return;
  btstackrec& r = btpagestk[Directory[b].iCacheIndex];
  RemoveBucket(b);
  r.page.pageref = 0;
  r.page.bInUse = 0;
  r.updated = 0;
}

void StackRecArray::UpdatePage(long lPageNumber, int bFreshen) {
  btstackrec* p = FindPageViaPageRef(lPageNumber);
  if (p) p->updated = static_cast<std::int16_t>(bFreshen ? 1 : 0);
}

void StackRecArray::FlushUnusedPages() {
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    btstackrec& r = btpagestk[i];
    if (r.page.pageref != 0 && r.page.bInUse) continue;
    r.page.pageref = 0;
    r.page.bInUse = 0;
    r.updated = 0;
    r.uNumAccesses = 0;
  }
  ClearDirectory();
  for (int i = 0; i < BT_CACHE_PAGES; ++i)
    if (btpagestk[i].page.pageref != 0) Insert(btpagestk[i].page.pageref, i);
}

int StackRecArray::LeastUsedChanged() const {
  int iIndex = -1;
  unsigned uLeast = 0x10000;
  for (int i = BT_CACHE_PAGES - 1; i >= 0; --i) {
    const btstackrec& r = btpagestk[i];
    if (r.page.pageref == 0 || r.page.bInUse || !r.updated) continue;
    if (r.uNumAccesses <= uLeast) {
      uLeast = r.uNumAccesses;
      iIndex = i;
    }
  }
  return iIndex;
}

void StackRecArray::Reset() {
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    btstackrec& r = btpagestk[i];
    r.page.Clear();
    r.page.pageref = 0;
    r.page.bInUse = 0;
    r.updated = 0;
    r.uNumAccesses = 0;
  }
  ClearDirectory();
}
