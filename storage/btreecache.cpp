// StackRecArray: the page cache of a B+tree (see btreecache.h). A slot is
// chosen for a new page from the empty slots first (from slot 31 down), then
// the unpinned, unchanged slot with the fewest hits (the lower slot on ties).
#include "storage/btreecache.h"

#include "platform/assertbox.h"

namespace {
constexpr const char* kModule = "BTCACHE.CPP";
constexpr std::int32_t kUnused = 1100000000;
}  // namespace

StackRecArray::StackRecArray(int bMulti) : bMultiUser(static_cast<std::int16_t>(bMulti)) { Reset(); }

int StackRecArray::FindEntry(long lPageRef) const {
  if (lPageRef < PageRefArray[0].lPageRef || lPageRef > PageRefArray[BT_CACHE_PAGES - 1].lPageRef) return -1;
  int lo = 0, hi = BT_CACHE_PAGES - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    long v = PageRefArray[mid].lPageRef;
    if (v == lPageRef) return PageRefArray[mid].iCacheIndex >= 0 ? mid : -1;
    if (v < lPageRef)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

btstackrec* StackRecArray::FindPageViaPageRef(long lPageRef) {
  int iPos = FindEntry(lPageRef);
  if (iPos < 0) return nullptr;
  btstackrec* p = &btpagestk[PageRefArray[iPos].iCacheIndex];
  if (p->uNumAccesses < 0xFFFF) ++p->uNumAccesses;
  return p;
}

int StackRecArray::Top(long lPageRef) {
  int iIndex = -1;
  for (int i = BT_CACHE_PAGES - 1; i >= 0; --i) {
    if (btpagestk[i].page.pageref == 0) {
      if (btpagestk[i].page.bInUse) Assert("ASSERT(!btpagestk[iIndex].page.bInUse) failed", __LINE__, kModule);
      iIndex = i;
      break;
    }
  }
  if (iIndex >= 0) {
    Insert(lPageRef, iIndex);
    return iIndex;
  }
  unsigned uLeast = 0x10000;
  for (int i = BT_CACHE_PAGES - 1; i >= 0; --i) {
    const btstackrec& r = btpagestk[i];
    if (r.page.bInUse || r.updated) continue;
    if (r.uNumAccesses <= uLeast) {
      uLeast = r.uNumAccesses;
      iIndex = i;
    }
  }
  if (iIndex < 0) return -1;
  int iPos = FindEntry(btpagestk[iIndex].page.pageref);
  if (iPos >= 0) RemoveEntryAt(iPos);
  btpagestk[iIndex].page.pageref = 0;
  Insert(lPageRef, iIndex);
  return iIndex;
}

// The directory is the entries of the cached pages, ascending, followed by
// unused entries 1100000000 + position (which keep every real page before
// them, however the cache was filled).
void StackRecArray::Insert(long lPageRef, int iCacheIndex) {
  int n = 0;
  while (n < BT_CACHE_PAGES && PageRefArray[n].iCacheIndex >= 0) ++n;
  int iPos = 0;
  while (iPos < n && PageRefArray[iPos].lPageRef < lPageRef) ++iPos;
  if (iPos < n && PageRefArray[iPos].lPageRef == lPageRef) return;
  if (n == BT_CACHE_PAGES) return;
  for (int i = n; i > iPos; --i) PageRefArray[i] = PageRefArray[i - 1];
  PageRefArray[iPos].lPageRef = static_cast<std::int32_t>(lPageRef);
  PageRefArray[iPos].iCacheIndex = static_cast<std::int16_t>(iCacheIndex);
}

void StackRecArray::RemoveEntryAt(int iPos) {
  for (int i = iPos; i < BT_CACHE_PAGES - 1; ++i) PageRefArray[i] = PageRefArray[i + 1];
  for (int i = BT_CACHE_PAGES - 1; i >= 0 && (i == BT_CACHE_PAGES - 1 || PageRefArray[i].iCacheIndex < 0); --i) {
    PageRefArray[i].lPageRef = kUnused + i;
    PageRefArray[i].iCacheIndex = -1;
  }
}

void StackRecArray::Delete(long lPageRef) {
  int iPos = FindEntry(lPageRef);
  if (iPos < 0) return;
  btstackrec& r = btpagestk[PageRefArray[iPos].iCacheIndex];
  RemoveEntryAt(iPos);
  r.page.pageref = 0;
  r.page.bInUse = 0;
  r.updated = 0;
}

void StackRecArray::UpdatePage(long lPageNumber, int bFreshen) {
  btstackrec* p = FindPageViaPageRef(lPageNumber);
  if (p) p->updated = static_cast<std::int16_t>(bFreshen ? 1 : 0);
}

void StackRecArray::FlushUnusedPages() {
  int n = 0;
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    btstackrec& r = btpagestk[i];
    if (r.page.pageref != 0 && r.page.bInUse) continue;
    r.page.pageref = 0;
    r.page.bInUse = 0;
    r.updated = 0;
    r.uNumAccesses = 0;
  }
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    PageRefArray[i].lPageRef = kUnused + i;
    PageRefArray[i].iCacheIndex = -1;
  }
  for (int i = 0; i < BT_CACHE_PAGES; ++i)
    if (btpagestk[i].page.pageref != 0) {
      Insert(btpagestk[i].page.pageref, i);
      ++n;
    }
  (void)n;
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
    PageRefArray[i].lPageRef = kUnused + i;
    PageRefArray[i].iCacheIndex = -1;
  }
}
