// BPlusTree: insertion with page splits, deletion with borrowing and merging,
// searches and the cursor, over the record file and page cache (btree.h).
//
// Items are numbered from 1 in the algorithms below (E(p, i) is item i of
// page p); position 0 stands for the page's first child (bckwpageref).
// Insertion pins the page it inserts into and the new page of a split;
// deletion pins the parent and the two siblings it balances, so a cache
// flush in between never takes a page from under the algorithm.
#include "storage/btree.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/byteorder.h"
#include "platform/fileat.h"
#include "platform/filelock.h"
#include "storage/btreecheck.h"
#include "storage/compare.h"

namespace {

constexpr const char* kModule = "BTREE.CPP";
constexpr int kOrder = BT_ORDER;            // n
constexpr int kItems = BT_PAGE_ITEMS;       // 2n
// Pages kept for searches beyond the page cache (multi-user mode): enough
// for every inner page of a million keys and the leaves of some ten thousand.
constexpr unsigned kKeptInnerPages = 1536;
constexpr unsigned kKeptLeaves = 512;

inline btitem& E(btpage* p, int i) { return p->itemarray[i - 1]; }
inline const btitem& E(const btpage* p, int i) { return p->itemarray[i - 1]; }

inline void ClearItem(btitem& it) {
  it.dwNumber = 0;
  it.pageref = 0;
  std::memset(it.lpszKey, 0, sizeof it.lpszKey);
}

// Empties the item slots after the page's last item.
void ClearTail(btpage* p) {
  for (int i = p->itemsonpage; i < kItems; ++i) ClearItem(p->itemarray[i]);
}

}  // namespace

// ---- construction and closing -----------------------------------------------

BPlusTree::BPlusTree(const char* cszName, const unsigned wKeySize, const IndexTypes Type, const int bAllowDuplicates,
                     const int bCreateNew, int bMuser)
    : bAllowDupes(static_cast<std::int16_t>(bAllowDuplicates)),
      IndexType(Type),
      wMaxKeySize(static_cast<std::uint16_t>(wKeySize)),
      bMultiUser(static_cast<std::int16_t>(bMuser ? 1 : 0)),
      TreeFile(cszName, BtRecordSize(wKeySize), bCreateNew ? (OF_CREATE | OF_READWRITE) : OF_READWRITE),
      PageCache(bMuser) {
  unsigned uFileError = TreeFile.GetError();
  if (TreeFile.Bad() || uFileError) {
    uError = static_cast<std::uint16_t>(uFileError ? uFileError : BT_INVALID_INDEX);
    if (TreeFile.IsOpen()) TreeFile.Close();
    return;
  }
  uError = 0;
  if (wKeySize == 0 || wKeySize > MaxKeyLen) {
    uError = BT_INVALID_INDEX;
    TreeFile.Close();
    return;
  }
  TreeFile.bMultiUser = bMultiUser;
  pp = 0;
  rr = TreeFile.int1;
  if (rr < 0 || rr >= TreeFile.lNumberOfRecords) {
    uError = BT_INVALID_INDEX;
    TreeFile.Close();
    return;
  }
  bUsable = true;
  if (!bMultiUser && !TreeFile.LockFile(1, 0)) {
    // Another handle uses the file: it is shared, so this tree works in
    // multi-user mode and never sets the marker.
    bSingleRefused = 1;
    bMultiUser = 1;
    TreeFile.bMultiUser = 1;
    PageCache.bMultiUser = 1;
  }
  if (bMultiUser) {
    // Under the shared lock: a marker that stands now was left by a program
    // that ended without closing the index (a holder of the marker keeps an
    // exclusive lock): the index is to be rebuilt.
    std::uint8_t head[4] = {0, 0, 0, 0};
    if (_lreadat(TreeFile, 0, head, 4) == 4 && head[0] == 'Q' && head[1] == 'O' && head[2] == 'T' && head[3] == 'H') {
      uError = BT_INDEX_OPEN;
      bUsable = false;
    }
    TreeFile.iFlushHeader = 0;
    TreeFile.Close();
    return;
  }
  // Single user, alone with the file (the exclusive lock is kept until the
  // marker is taken away): mark the header on disk while the file is open.
  std::uint8_t* pRec = new std::uint8_t[TreeFile.lItemSize];
  TreeFile.SetFreshenHeader(1);
  int bRead = TreeFile.GetRecord(0, pRec);
  std::uint32_t dwHead = byteorder::Get32(pRec);
  delete[] pRec;
  if (!bRead) {
    FileError(READ_ERROR);
    return;
  }
  if (dwHead == culInvalidHeader) {
    // Left open (or open in another program): the index is to be rebuilt,
    // and this tree neither reads nor writes it.
    uError = BT_INDEX_OPEN;
    bUsable = false;
    return;
  }
  TreeFile.lSavedFirstFree = TreeFile.lFirstFree;
  TreeFile.SetFreshenHeader(1);
  if (!TreeFile.WriteHeader()) WriteFailed();
}

BPlusTree::~BPlusTree() {
  if (!bMultiUser) {
    // A clean close writes the true header; a file that showed the open
    // marker, or any other error, is only closed (another program may hold
    // it, or the index is to be rebuilt).
    bMultiUser = 1;
    TreeFile.bMultiUser = 1;
    TreeFile.iFlushHeader = 0;
    if (uError == 0 && bUsable) {
      TreeFile.lFirstFree = TreeFile.lSavedFirstFree;
      CloseAndSave();
    }
  }
  if (TreeFile.IsOpen()) TreeFile.Close();
}

int BPlusTree::FileError(unsigned uFallback) {
  unsigned u = TreeFile.GetError();
  uError = static_cast<std::uint16_t>(u ? u : uFallback);
  return 0;
}

int BPlusTree::WriteFailed() {
  // The pages in memory no longer match the file: none of them may reach it
  // later (a single-user file keeps its open marker and is rebuilt when next
  // opened), and every further operation of this tree fails.
  bUsable = false;
  return FileError(WRITE_ERROR);
}

int BPlusTree::MarkForChange(bool bAgain) {
  // A change in multi-user mode shows the open marker from its first page
  // write to its header write: a program stopped in between (a kill, a failed
  // write) leaves the marker, and the index is rebuilt instead of misread.
  if (!bMultiUser || (bOpMarked && !bAgain)) return 1;
  std::uint8_t mark[4];
  for (int i = 0; i < 4; ++i) mark[i] = static_cast<std::uint8_t>(culInvalidHeader >> (8 * i));
  if (_lwriteat(TreeFile, 0, mark, 4) != 4) return WriteFailed();
  bOpMarked = true;
  return 1;
}

int BPlusTree::PutPage(btpage& rPage, long lPageNumber) {
  if (!MarkForChange(false)) return 0;
  return TreeFile.WritePage(rPage, lPageNumber);
}

int BPlusTree::Damaged() {
  uError = BT_INVALID_INDEX;
  return 0;
}

int BPlusTree::ReOpen(int bWrite) {
  if (!bUsable) return 0;
  if (!bMultiUser) return 1;
  if (bQuietOp) return 1;  // a quiet read: the lock only for a page it misses (GetPage)
  bOpMarked = false;
  bOpWrites = bWrite != 0;
  bool bKept = false;
  if (TreeFile.IsOpen()) {
    // The handle of the last operation, held without a lock since: usable if
    // the name still gives its file (a rebuild may have put another in place).
    if (TreeFile.LockFile(bWrite, 1) && NameGivesKeptFile()) {
      bKept = true;
    } else {
      ForgetWatch();
      TreeFile.Close();
    }
  }
  if (bKept) {
    if (!TreeFile.RereadHeader(bCacheValid ? dwCacheCount : 0)) {
      unsigned uKeep = TreeFile.GetError();
      DropHandle();
      uError = static_cast<std::uint16_t>(uKeep ? uKeep : static_cast<unsigned>(READ_ERROR));
      return 0;
    }
  } else {
    TreeFile.bLockExclusive = static_cast<std::int16_t>(bWrite ? 1 : 0);
    bCacheValid = false;
    ForgetWatch();
    if (!TreeFile.ReOpen()) return FileError(READ_ERROR);
    if (!platform::FileIdentity(static_cast<int>(TreeFile), &qwKeptDevice, &qwKeptFile)) qwKeptDevice = qwKeptFile = 0;
  }
  // Pages kept from an earlier operation are used only while the change
  // count shows that nobody wrote the file since (a file without a count is
  // always taken as changed); else none of them is written back or used, and
  // the cursor finds its place again from the item it last gave.
  const std::uint32_t dwNow = TreeFile.dwChangeCount;
  if (!(bCacheValid && dwNow != 0 && dwNow == dwCacheCount)) {
    PageCache.Reset();
    DropKeptPages();
    LoseCursor();
  }
  if (bWrite) DropKeptPages();
  bCacheValid = false;
  bCacheTrusted = true;
  const std::uint8_t* h = TreeFile.pIndexHeader;
  if (h[0] == 'Q' && h[1] == 'O' && h[2] == 'T' && h[3] == 'H') {
    // Under the lock nobody holds the marker: a program stopped in the middle
    // of a change (or left the index open). The index must be rebuilt.
    uError = BT_INDEX_OPEN;
    DropHandle();
    return 0;
  }
  rr = TreeFile.int1;
  if (rr < 0 || rr >= TreeFile.lNumberOfRecords) {
    Damaged();
    DropHandle();
    return 0;
  }
  return 1;
}

bool BPlusTree::NameGivesKeptFile() {
  // The name as opened, once; when that does not show the file this handle
  // was opened on, the name as an open of it would find it.
  struct stat st{};
  if ((qwKeptDevice != 0 || qwKeptFile != 0) && stat(TreeFile.PathName(), &st) == 0 &&
      static_cast<std::uint64_t>(st.st_dev) == qwKeptDevice && static_cast<std::uint64_t>(st.st_ino) == qwKeptFile)
    return true;
  return platform::SameFileAsPath(static_cast<int>(TreeFile), TreeFile.PathName());
}

void BPlusTree::Close() {
  if (!bMultiUser || !TreeFile.IsOpen() || bQuietOp) return;
  // The handle and the pages stay for the next operation; the lock goes. The
  // pages are known to match the file as of the count now in its header.
  bool bWritesLeft = false;
  for (auto& slot : PageCache.btpagestk) bWritesLeft = bWritesLeft || (slot.page.pageref != 0 && slot.updated);
  bCacheValid = uError == 0 && bUsable && !bWritesLeft && !bOpMarked;
  dwCacheCount = TreeFile.dwChangeCount;
  bCacheTrusted = false;
  // A reading operation that found the pages current: from now on (still
  // under the lock, so nothing wrote the file since the header was read) the
  // watch tells whether they still are. After a write the next reading
  // operation takes the whole way first.
  bWatchHolds = false;
  if (bCacheValid && !bOpWrites) {
    const int h = static_cast<int>(TreeFile);
    if (iWatchedHandle != h) {
      iWatchedHandle = h;
      Watch.Watch(h);
    }
    bWatchHolds = Watch.Watching() && Watch.Reset();
  }
  // (Every operation holds the lock here, as does a tree that comes back from
  // single-user mode.)
  if (!platform::UnlockRegion(static_cast<int>(TreeFile), 0, 0)) DropHandle();
}

const btpage* BPlusTree::KeptPage(long lPageNumber) const {
  if (KeptPages.empty()) return nullptr;
  auto it = KeptPages.find(static_cast<std::int32_t>(lPageNumber));
  return it == KeptPages.end() ? nullptr : &it->second;
}

void BPlusTree::DropKeptPages() {
  KeptPages.clear();
  uKeptInner = uKeptLeaves = 0;
}

void BPlusTree::ForgetWatch() {
  Watch.Stop();
  iWatchedHandle = -1;
  bWatchHolds = false;
}

bool BPlusTree::QuietReady() {
  return bUsable && uError == 0 && TreeFile.IsOpen() && bCacheValid && bWatchHolds && !Watch.MayHaveChangedChecked();
}

template <class Body>
int BPlusTree::ReadOperation(Body body) {
  if (!bMultiUser) return body();
  if (!QuietReady()) {
    if (pQuietOnly) {
      *pQuietOnly = true;
      return 0;
    }
    return body();
  }
  CursorState saved;
  std::memcpy(saved.path, path, sizeof path);
  saved.pp = pp;
  std::memcpy(saved.lpszLastKey, lpszLastKey, sizeof lpszLastKey);
  saved.dwLastNumber = dwLastNumber;
  saved.bHaveLast = bHaveLast;
  saved.bCursorLost = bCursorLost;
  saved.uError = uError;
  bQuietOp = true;
  bQuietLocked = false;
  bQuietFailed = false;
  bCacheTrusted = true;
  const int r = body();
  const bool bLocked = bQuietLocked;
  bQuietOp = false;
  bQuietLocked = false;
  bCacheTrusted = false;
  const bool bUnlocked = !bLocked || platform::UnlockRegion(static_cast<int>(TreeFile), 0, 0);
  if (!bQuietFailed && uError == 0 && bUnlocked) {
    ++dwQuietOps;
    if (bLocked) ++dwQuietLockedOps;
    return r;
  }
  // Something was written (or failed): the cursor as it was, and the
  // operation the whole way (or not at all here).
  std::memcpy(path, saved.path, sizeof path);
  pp = saved.pp;
  std::memcpy(lpszLastKey, saved.lpszLastKey, sizeof lpszLastKey);
  dwLastNumber = saved.dwLastNumber;
  bHaveLast = saved.bHaveLast;
  bCursorLost = saved.bCursorLost;
  uError = saved.uError;
  bWatchHolds = false;
  if (!bUnlocked) DropHandle();
  if (pQuietOnly) {
    *pQuietOnly = true;
    return 0;
  }
  return body();
}

void BPlusTree::DropHandle() {
  ForgetWatch();
  DropKeptPages();
  if (TreeFile.IsOpen()) TreeFile.Close();
  bCacheValid = false;
  bCacheTrusted = false;
}

int BPlusTree::Flush() {
  if (!bUsable) return 0;
  if (!TreeFile.IsOpen()) return uError == 0;  // nothing held: all is on disk
  TreeFile.SetFreshenHeader(1);
  return StoreIndexHeader();
}

int BPlusTree::CloseAndSave() {
  int bOk = StoreIndexHeader();
  Close();
  return bOk;
}

int BPlusTree::StoreIndexHeader() {
  if (!TreeFile.IsOpen()) return 0;
  TreeFile.int1 = rr;
  int bOk = 1;
  bool bChanged = false;
  for (auto& slot : PageCache.btpagestk) bChanged = bChanged || (slot.page.pageref != 0 && slot.updated);
  if (bChanged && !MarkForChange(false)) return 0;
  // The pages first, the header (root, free list, and in single-user mode the
  // end of the open marker) only once they are all on disk: a failed page
  // write then leaves the old header, or the marker that has the index rebuilt.
  for (auto& slot : PageCache.btpagestk) {
    if (slot.page.pageref != 0 && slot.updated) {
      if (!PutPage(slot.page, slot.page.pageref)) {
        bOk = WriteFailed();
        continue;
      }
      slot.updated = 0;
    }
  }
  if (bOk && bStampPending && bMultiUser) {
    // The change of the table this header write completes (MoveTableStamp).
    if (!bStampBroken && TreeFile.Stamp == PendingBefore) TreeFile.Stamp = PendingAfter;
    bStampPending = false;
  }
  if (bOk && !TreeFile.WriteHeader()) bOk = WriteFailed();
  if (bOk) bOpMarked = false;  // the true header is back: a later page write marks it again
  return bOk;
}

// ---- keys -------------------------------------------------------------------

void BPlusTree::FormatKey(const char* lpcszKey, char* lpszOut) const {
  std::memset(lpszOut, 0, MaxKeyLen + 1);
  std::size_t n = lpcszKey ? strnlen(lpcszKey, wMaxKeySize) : 0;
  if (IndexType == NUMERIC_INDEX) {
    std::memset(lpszOut, ' ', wMaxKeySize - n);
    std::memcpy(lpszOut + (wMaxKeySize - n), lpcszKey, n);
  } else {
    std::memcpy(lpszOut, lpcszKey, n);
    std::memset(lpszOut + n, ' ', wMaxKeySize - n);
  }
}

void BPlusTree::UnformatKey(const char* lpcszKey, char* lpszOut) const {
  std::size_t n = strnlen(lpcszKey, wMaxKeySize);
  if (IndexType == NUMERIC_INDEX) {
    std::size_t i = 0;
    while (i < n && lpcszKey[i] == ' ') ++i;
    std::memmove(lpszOut, lpcszKey + i, n - i);
    lpszOut[n - i] = 0;
  } else {
    while (n > 0 && lpcszKey[n - 1] == ' ') --n;
    std::memmove(lpszOut, lpcszKey, n);
    lpszOut[n] = 0;
  }
}

// Items are ordered by the index type's comparison of the keys (numbers by
// exact value, text by the locale collation without trailing blanks), then by
// record number as unsigned 32-bit numbers. Insertion, search and deletion
// all use this one order, so that a walk in key order agrees with the
// comparisons queries make: byte order would put -11 before -16 and "Young"
// before "adams".
int BPlusTree::CompareKeys(const char* lpcszKey1, const char* lpcszKey2, int bCaseBlind) const {
  return CompareIndexKeys(lpcszKey1, lpcszKey2, IndexType, pfnDecode, bCaseBlind);
}

int BPlusTree::FormattedCompare(const char* k1, const char* k2, int bCaseBlind) const {
  return StoredKeyOrder(k1, k2, wMaxKeySize, IndexType, pfnDecode, bCaseBlind);
}

int BPlusTree::KeyCompare(const char* k1, std::uint32_t n1, const char* k2, std::uint32_t n2) const {
  int c = FormattedCompare(k1, k2, 0);
  if (c != 0) return c;
  return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

// ---- pages ------------------------------------------------------------------

int BPlusTree::Top(long lPageRef) {
  if (!LY_ASSERT(lPageRef > 0, kModule)) return -1;
  int iVictim = -1;
  int iIndex = PageCache.Top(lPageRef, &iVictim);
  if (iIndex == -1) {
    // Every slot is pinned or changed: the changed page used least goes to
    // the file and gives up its slot. The pages used most (the root and the
    // pages below it) stay, where storing every page and keeping only the
    // pinned would read them all again.
    if (iVictim >= 0) {
      btstackrec& v = PageCache.btpagestk[iVictim];
      if (!PutPage(v.page, v.page.pageref)) {
        WriteFailed();
        return -1;
      }
      v.updated = 0;
      iIndex = PageCache.Take(iVictim, lPageRef);  // now the one slot Top can take
    }
    LY_ASSERT(iIndex != -1, kModule);
  }
  return iIndex;
}

btpage* BPlusTree::GetPage(long lPageNumber, int bForWrite) {
  if (lPageNumber <= 0 || lPageNumber >= TreeFile.lNumberOfRecords) return Damaged(), nullptr;
  btstackrec* pSlot = PageCache.FindPageViaPageRef(lPageNumber);
  bool bRead = false;
  if (pSlot) {
    if (bMultiUser && !bCacheTrusted) {
      if (pSlot->updated) {
        if (!PutPage(pSlot->page, lPageNumber)) return WriteFailed(), nullptr;
        pSlot->updated = 0;
      }
      bRead = true;
    }
  } else if (const btpage* pKept = bMultiUser && !bOpWrites && bCacheTrusted ? KeptPage(lPageNumber) : nullptr) {
    // A page a search kept: as current as the cache (same change count).
    int iIndex = Top(lPageNumber);
    if (iIndex < 0) return FileError(READ_ERROR), nullptr;
    pSlot = &PageCache.btpagestk[iIndex];
    pSlot->page = *pKept;
    pSlot->page.bInUse = 0;
    pSlot->updated = 0;
  } else {
    if (bQuietOp && !bQuietLocked) {
      // A quiet read misses a page: the lock, then the watch once more (a
      // write that ended before the lock was granted shows by now).
      if (!TreeFile.LockFile(0, 1)) return bQuietFailed = true, nullptr;
      bQuietLocked = true;
      if (Watch.MayHaveChanged()) return bQuietFailed = true, nullptr;
    }
    int iIndex = Top(lPageNumber);
    if (iIndex < 0) return FileError(READ_ERROR), nullptr;
    pSlot = &PageCache.btpagestk[iIndex];
    pSlot->updated = 0;
    bRead = true;
  }
  if (bRead) {
    if (!TreeFile.ReadPage(lPageNumber, &pSlot->page)) {
      PageCache.Delete(lPageNumber);
      return FileError(READ_ERROR), nullptr;
    }
    // Children are all present (an inner page) or all absent (a leaf).
    const btpage& pg = pSlot->page;
    bool bLeaf = pg.bckwpageref == 0;
    for (int i = 0; i < pg.itemsonpage; ++i)
      if ((pg.itemarray[i].pageref == 0) != bLeaf) {
        PageCache.Delete(lPageNumber);
        return Damaged(), nullptr;
      }
    if (bKeepPages && bMultiUser && !bOpWrites && !bForWrite) {
      unsigned& uKept = bLeaf ? uKeptLeaves : uKeptInner;
      if (uKept < (bLeaf ? kKeptLeaves : kKeptInnerPages) &&
          KeptPages.emplace(static_cast<std::int32_t>(lPageNumber), pg).second)
        ++uKept;
    }
  }
  pSlot->page.pageref = static_cast<std::int32_t>(lPageNumber);
  if (bForWrite) pSlot->updated = 1;
  return &pSlot->page;
}

btpage* BPlusTree::NewPage(long& rlPageNumber) {
  TreeFile.NewRecord(rlPageNumber);
  int iIndex = Top(rlPageNumber);
  btstackrec* btsrp = iIndex >= 0 ? &PageCache.btpagestk[iIndex] : nullptr;
  if (!LY_ASSERT(NULL != btsrp, kModule)) return FileError(WRITE_ERROR), nullptr;
  btsrp->page.Clear();
  btsrp->page.bInUse = 0;
  btsrp->page.pageref = static_cast<std::int32_t>(rlPageNumber);
  btsrp->updated = 1;
  return &btsrp->page;
}

int BPlusTree::ReturnPage(btpage* pPage, long lPageNumber) {
  if (pPage) pPage->bInUse = 0;
  if (!MarkForChange(false)) return 0;
  int bOk = TreeFile.DeleteRecord(lPageNumber);
  TreeFile.int1 = rr;
  TreeFile.WriteHeader();
  if (bOk && !MarkForChange(true)) return 0;  // the header written above took the marker away
  PageCache.Delete(lPageNumber);
  return bOk ? 1 : WriteFailed();
}

void BPlusTree::UpdatePage(btpage* pPage, int bSave) {
  if (pPage) PageCache.UpdatePage(pPage->pageref, bSave);
}

void BPlusTree::Unpin(btpage*& p) {
  if (p) p->bInUse = 0;
  p = nullptr;
}

// ---- insertion --------------------------------------------------------------

int BPlusTree::Add(const char* lpcszKey, const unsigned long dwNumber) {
  if (!ReOpen(1)) return BreakTableStamp(), 0;
  FormatKey(lpcszKey, AddKey.lpszKey);
  AddKey.dwNumber = static_cast<std::uint32_t>(dwNumber);
  AddKey.bPassUp = 0;
  AddKey.PagePtr1 = AddKey.PagePtr2 = nullptr;
  int bOk = AK_Search(rr, 0);
  if (bOk && AddKey.bPassUp) {
    // The root split (or the tree was empty): a new root with one item.
    Unpin(AddKey.PagePtr1);
    Unpin(AddKey.PagePtr2);
    long lRoot = 0;
    btpage* pRoot = NewPage(lRoot);
    if (!pRoot) {
      bOk = 0;
    } else {
      pRoot->itemsonpage = 1;
      pRoot->bckwpageref = rr;
      pRoot->itemarray[0] = AddKey.ProcItem1;
      rr = static_cast<std::int32_t>(lRoot);
    }
    AddKey.bPassUp = 0;
  }
  Unpin(AddKey.PagePtr1);
  Unpin(AddKey.PagePtr2);
  LoseCursor();
  if (!bOk) {
    BreakTableStamp();
    CloseAndSave();
    return 0;
  }
  // In multi-user mode the key is stored only once its pages are written back.
  if (bMultiUser && !CloseAndSave()) return BreakTableStamp(), 0;
  TreeFile.SetError(0);
  return 1;
}

int BPlusTree::AK_Search(long a, int iDepth) {
  if (a == 0) {
    AddKey.bPassUp = 1;
    ClearItem(AddKey.ProcItem1);
    std::memcpy(AddKey.ProcItem1.lpszKey, AddKey.lpszKey, sizeof AddKey.lpszKey);
    AddKey.ProcItem1.dwNumber = AddKey.dwNumber;
    AddKey.ProcItem1.pageref = 0;
    return 1;
  }
  if (iDepth >= BT_MAX_HEIGHT) return Damaged();
  if (AddKey.PagePtr1 != AddKey.PagePtr2) Unpin(AddKey.PagePtr1);
  btpage* p = GetPage(a, 0);
  if (!p) return 0;
  AddKey.PagePtr1 = p;
  p->bInUse = 1;

  // r: the number of items before the new one (equal pairs go after it),
  // by halves over the whole page: the new pair goes after item it when
  // KeyCompare(new, it) > 0.
  const int m = p->itemsonpage;
  int r = 0;
  for (int n = m; n > 0;) {
    const int half = n / 2;
    const btitem& it = E(p, r + half + 1);
    const int c = StoredKeyOrder(AddKey.lpszKey, it.lpszKey, wMaxKeySize, IndexType, pfnDecode, 0);
    if (c > 0 || (c == 0 && AddKey.dwNumber > it.dwNumber)) {
      r += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  long lChild = r == 0 ? p->bckwpageref : E(p, r).pageref;
  if (!AK_Search(lChild, iDepth + 1)) return 0;
  if (AddKey.bPassUp) return AK_Insert(a, r);
  return 1;
}

int BPlusTree::AK_Insert(long a, int r) {
  if (AddKey.PagePtr1 != AddKey.PagePtr2) Unpin(AddKey.PagePtr1);
  btpage* pa = GetPage(a, 1);
  if (!pa) return 0;
  AddKey.PagePtr1 = pa;
  pa->bInUse = 1;
  int m = pa->itemsonpage;
  if (m < kItems) {
    for (int i = m; i > r; --i) E(pa, i + 1) = E(pa, i);
    E(pa, r + 1) = AddKey.ProcItem1;
    pa->itemsonpage = static_cast<std::uint8_t>(m + 1);
    AddKey.bPassUp = 0;
    return 1;
  }

  // Split: a keeps 18 items, the new page b takes 18, the middle one goes up.
  if (AddKey.PagePtr2 != AddKey.PagePtr1) Unpin(AddKey.PagePtr2);
  long lB = 0;
  btpage* pb = NewPage(lB);
  if (!pb) return 0;
  AddKey.lPreviousPageRef = static_cast<std::int32_t>(lB);
  AddKey.PagePtr2 = pb;
  pb->bInUse = 1;
  const int n = kOrder;
  btitem u = AddKey.ProcItem1, v;
  if (r <= n) {
    if (r == n) {
      v = u;
    } else {
      v = E(pa, n);
      for (int i = n; i >= r + 2; --i) E(pa, i) = E(pa, i - 1);
      E(pa, r + 1) = u;
    }
    for (int i = 1; i <= n; ++i) E(pb, i) = E(pa, i + n);
  } else {
    int rr2 = r - n;
    v = E(pa, n + 1);
    for (int i = 1; i <= rr2 - 1; ++i) E(pb, i) = E(pa, i + n + 1);
    E(pb, rr2) = u;
    for (int i = rr2 + 1; i <= n; ++i) E(pb, i) = E(pa, i + n);
  }
  pa->itemsonpage = static_cast<std::uint8_t>(n);
  pb->itemsonpage = static_cast<std::uint8_t>(n);
  ClearTail(pa);
  pb->bckwpageref = v.pageref;
  v.pageref = static_cast<std::int32_t>(lB);
  AddKey.ProcItem2 = v;
  AddKey.ProcItem1 = v;
  UpdatePage(pb, 1);
  UpdatePage(pa, 1);
  return 1;
}

// ---- loading ----------------------------------------------------------------

// A tree of n items is laid out from the top: a subtree of height h holds at
// most Cap(h) items (Cap(1) = 36, Cap(h) = 36 + 37 Cap(h - 1)); a page of
// height h > 1 takes the fewest children that can hold its items (at least 19
// below the root, at least 2 in the root) and shares the items out evenly, so
// every page but the root holds 18 to 36 items and the leaves are nearly full.
// The items are consumed in order, each subtree before the item after it, and
// each page is written once, when its last child is done.
struct BPlusTree::LoadState {
  const LoadFeed* next;
  std::uint64_t cap[BT_MAX_HEIGHT + 1];
  char prevKey[MaxKeyLen + 1];
  std::uint32_t prevNumber = 0;
  bool bHavePrev = false;
  bool bFailed = false;
};

int BPlusTree::Load(unsigned long dwCount, const LoadFeed& next) {
  if (!ReOpen(1)) return BreakTableStamp(), 0;
  if (rr != 0) {  // only an empty tree is loaded
    Close();
    return 0;
  }
  LoseCursor();
  PageCache.Reset();  // nothing cached can belong to an empty tree
  DropKeptPages();
  if (dwCount == 0) return bMultiUser ? CloseAndSave() : 1;
  LoadState st;
  st.next = &next;
  int h = 1;
  st.cap[1] = kItems;
  while (st.cap[h] < dwCount) {
    if (h == BT_MAX_HEIGHT) return Close(), Damaged();
    st.cap[h + 1] = kItems + (kItems + 1) * st.cap[h];
    ++h;
  }
  long lRoot = LoadSubtree(h, dwCount, true, st);
  if (lRoot == 0) {
    if (!bUsable) return BreakTableStamp(), 0;  // a failed write: the marker has the index rebuilt
    // Nothing of it counts: the file is emptied again.
    unsigned uKeep = uError ? uError : static_cast<unsigned>(BT_INVALID_INDEX);
    ClearIndexFile();
    uError = static_cast<std::uint16_t>(uKeep);
    return BreakTableStamp(), 0;
  }
  rr = static_cast<std::int32_t>(lRoot);
  if (bMultiUser && !CloseAndSave()) return BreakTableStamp(), 0;
  TreeFile.SetError(0);
  return 1;
}

long BPlusTree::LoadSubtree(int iHeight, std::uint64_t n, bool bRoot, LoadState& st) {
  long lPage = 0;
  TreeFile.NewRecord(lPage);
  if (lPage <= 0) return Damaged(), 0;
  btpage page;
  page.pageref = static_cast<std::int32_t>(lPage);
  auto take = [&](btitem& it) {
    std::memset(it.lpszKey, 0, sizeof it.lpszKey);
    it.pageref = 0;
    if (!(*st.next)(it.lpszKey, it.dwNumber)) return false;
    it.lpszKey[wMaxKeySize] = 0;
    // Strictly ascending, or the tree would not find its own items.
    if (st.bHavePrev && KeyCompare(st.prevKey, st.prevNumber, it.lpszKey, it.dwNumber) >= 0) return Damaged(), false;
    std::memcpy(st.prevKey, it.lpszKey, sizeof st.prevKey);
    st.prevNumber = it.dwNumber;
    st.bHavePrev = true;
    return true;
  };
  if (iHeight == 1) {
    for (std::uint64_t i = 0; i < n; ++i)
      if (!take(page.itemarray[i])) return 0;
    page.itemsonpage = static_cast<std::uint8_t>(n);
  } else {
    const std::uint64_t below = st.cap[iHeight - 1];
    std::uint64_t c = (n + 1 + below) / (below + 1);  // the fewest children that hold n items
    if (c < (bRoot ? 2u : static_cast<unsigned>(kOrder + 1))) c = bRoot ? 2u : static_cast<unsigned>(kOrder + 1);
    if (c > static_cast<unsigned>(kItems + 1)) c = kItems + 1;
    const std::uint64_t share = (n - (c - 1)) / c, extra = (n - (c - 1)) % c;
    long lChild = LoadSubtree(iHeight - 1, share + (extra > 0 ? 1 : 0), false, st);
    if (lChild == 0) return 0;
    page.bckwpageref = static_cast<std::int32_t>(lChild);
    for (std::uint64_t i = 1; i < c; ++i) {
      btitem& it = page.itemarray[i - 1];
      if (!take(it)) return 0;
      lChild = LoadSubtree(iHeight - 1, share + (i < extra ? 1 : 0), false, st);
      if (lChild == 0) return 0;
      it.pageref = static_cast<std::int32_t>(lChild);
    }
    page.itemsonpage = static_cast<std::uint8_t>(c - 1);
  }
  if (!PutPage(page, lPage)) return WriteFailed(), 0;
  return lPage;
}

// ---- deletion ---------------------------------------------------------------

int BPlusTree::Remove(const char* lpcszKey, const unsigned long dwNumber) {
  if (dwNumber == 0) return 0;
  if (!ReOpen(1)) return BreakTableStamp(), 0;
  FormatKey(lpcszKey, lpszDeleteKey);
  dwDeleteNumber = static_cast<std::uint32_t>(dwNumber);
  if (rr == 0) {
    // The key the table's record had is not here: the index was behind.
    BreakTableStamp();
    Close();
    return 0;
  }
  dk_pagetoosmall = 0;
  int bOk = Delete(rr, 0);
  if (bOk && dk_pagetoosmall) {
    btpage* pRoot = GetPage(rr, 0);
    if (!pRoot) {
      bOk = 0;
    } else if (pRoot->itemsonpage == 0) {
      long lOld = rr;
      rr = pRoot->bckwpageref;
      bOk = ReturnPage(pRoot, lOld);
    }
  }
  LoseCursor();
  if (!bOk) BreakTableStamp();
  int bSaved = CloseAndSave();
  if (!bSaved) BreakTableStamp();
  return bOk && bSaved;
}

int BPlusTree::SearchPage(const btpage* p, const char* lpszKey, std::uint32_t dwNumber, int* piFound,
                          int* piR) const {
  int m = p->itemsonpage;
  *piFound = 0;
  *piR = 0;
  if (m == 0) return 0;
  int l = 1, r = m, k = 1;
  do {
    k = (l + r) / 2;
    int c = KeyCompare(lpszKey, dwNumber, E(p, k).lpszKey, E(p, k).dwNumber);
    if (c <= 0) r = k - 1;
    if (c >= 0) l = k + 1;
  } while (l <= r);
  *piR = r;
  if (l - r > 1) *piFound = k;
  return *piFound;
}

// The number of items of the page whose keys come before lpszKey when the
// case level is left out: the position after which the first key equal to it
// (or following it) is found.
int BPlusTree::LowerBoundPage(const btpage* p, const char* lpszKey, int* piR) const {
  int lo = 0, hi = p->itemsonpage;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (FormattedCompare(E(p, mid).lpszKey, lpszKey, 1) < 0) lo = mid;
    else hi = mid - 1;
  }
  *piR = lo;
  return 0;
}

int BPlusTree::Delete(long page, int iDepth) {
  if (page == 0) {
    // The pair is not in the tree: nothing changes.
    Assert("ASSERT(prpgref!= 0) failed", __LINE__, kModule);
    dk_pagetoosmall = 0;
    return 1;
  }
  if (iDepth >= BT_MAX_HEIGHT) return Damaged();
  btpage* p = GetPage(page, 0);
  if (!p) return 0;
  int k = 0, r = 0;
  SearchPage(p, lpszDeleteKey, dwDeleteNumber, &k, &r);
  long q = r == 0 ? p->bckwpageref : E(p, r).pageref;
  if (!k) {
    if (!Delete(q, iDepth + 1)) return 0;
    return dk_pagetoosmall ? DK_UnderFlow(page, q, r) : 1;
  }
  if (q == 0) {
    // Found in a leaf: remove the item and write the page at once.
    p = GetPage(page, 1);
    if (!p) return 0;
    int m = p->itemsonpage;
    if (m == 0) {
      Assert("ASSERT((BYTE)-1 != pagptr->itemsonpage) failed", __LINE__, kModule);
      return Damaged();
    }
    for (int i = k; i < m; ++i) E(p, i) = E(p, i + 1);
    p->itemsonpage = static_cast<std::uint8_t>(m - 1);
    ClearTail(p);
    dk_pagetoosmall = p->itemsonpage < kOrder;
    if (!PutPage(*p, page)) return WriteFailed();
    UpdatePage(p, 0);
    return 1;
  }
  // Found in an inner page: replace it by its predecessor from the leaves.
  if (!DK_DelA(q, k, page, iDepth + 1)) return 0;
  return dk_pagetoosmall ? DK_UnderFlow(page, q, r) : 1;
}

int BPlusTree::DK_DelA(long lp, int k, long la, int iDepth) {
  if (iDepth >= BT_MAX_HEIGHT) return Damaged();
  btpage* p = GetPage(lp, 0);
  if (!p) return 0;
  int m = p->itemsonpage;
  if (m == 0) return Damaged();
  long q = E(p, m).pageref;
  if (q != 0) {
    if (!DK_DelA(q, k, la, iDepth + 1)) return 0;
    return dk_pagetoosmall ? DK_UnderFlow(lp, q, m) : 1;
  }
  p = GetPage(lp, 1);
  if (!p) return 0;
  p->bInUse = 1;
  btpage* a = GetPage(la, 1);
  if (!a) return p->bInUse = 0, 0;
  if (k < 1 || k > a->itemsonpage) return p->bInUse = 0, Damaged();
  btitem it = E(p, m);
  it.pageref = E(a, k).pageref;
  E(a, k) = it;
  p->itemsonpage = static_cast<std::uint8_t>(m - 1);
  ClearTail(p);
  dk_pagetoosmall = p->itemsonpage < kOrder;
  p->bInUse = 0;
  if (!PutPage(*a, la) || !PutPage(*p, lp)) return WriteFailed();
  UpdatePage(a, 0);
  UpdatePage(p, 0);
  return 1;
}

int BPlusTree::DK_UnderFlow(long lc, long la, int s) {
  btpage* c = GetPage(lc, 1);
  if (!c) return 0;
  c->bInUse = 1;
  btpage* a = GetPage(la, 1);
  if (!a) return c->bInUse = 0, 0;
  a->bInUse = 1;
  int mc = c->itemsonpage, ma = a->itemsonpage;
  auto unpinAll = [&](btpage* b) {
    c->bInUse = 0;
    a->bInUse = 0;
    if (b) b->bInUse = 0;
  };
  if (mc == 0 || s < 0 || s > mc) return unpinAll(nullptr), Damaged();
  int bOk = 1;
  if (s < mc) {
    // a has a right neighbour b.
    long lb = E(c, s + 1).pageref;
    btpage* b = GetPage(lb, 1);
    if (!b) return unpinAll(nullptr), 0;
    b->bInUse = 1;
    int mb = b->itemsonpage;
    int k = (mb - (kOrder - 1)) / 2;
    if (ma + 1 + mb > kItems && k <= 0) return unpinAll(b), Damaged();
    E(a, ma + 1) = E(c, s + 1);
    E(a, ma + 1).pageref = b->bckwpageref;
    if (k > 0) {
      for (int i = 1; i <= k - 1; ++i) E(a, ma + 1 + i) = E(b, i);
      E(c, s + 1) = E(b, k);
      E(c, s + 1).pageref = static_cast<std::int32_t>(lb);
      b->bckwpageref = E(b, k).pageref;
      mb -= k;
      for (int i = 1; i <= mb; ++i) E(b, i) = E(b, i + k);
      b->itemsonpage = static_cast<std::uint8_t>(mb);
      ClearTail(b);
      a->itemsonpage = static_cast<std::uint8_t>(ma + k);
      dk_pagetoosmall = 0;
      b->bInUse = 0;
      if (!PutPage(*b, lb)) bOk = WriteFailed();
      UpdatePage(b, 0);
    } else {
      for (int i = 1; i <= mb; ++i) E(a, ma + 1 + i) = E(b, i);
      for (int i = s + 1; i <= mc - 1; ++i) E(c, i) = E(c, i + 1);
      a->itemsonpage = static_cast<std::uint8_t>(ma + 1 + mb);
      c->itemsonpage = static_cast<std::uint8_t>(mc - 1);
      ClearTail(c);
      b->bInUse = 0;
      if (!ReturnPage(b, lb)) bOk = 0;
      dk_pagetoosmall = c->itemsonpage < kOrder;
    }
    if (!PutPage(*a, la)) bOk = WriteFailed();
    UpdatePage(a, 0);
  } else {
    // a is the last child: its left neighbour b.
    long lb = s == 1 ? c->bckwpageref : E(c, s - 1).pageref;
    btpage* b = GetPage(lb, 1);
    if (!b) return unpinAll(nullptr), 0;
    b->bInUse = 1;
    int mb = b->itemsonpage;
    int k = (mb - (kOrder - 1)) / 2;
    if (mb + 1 + ma > kItems && k <= 0) return unpinAll(b), Damaged();
    if (k > 0) {
      for (int i = ma; i >= 1; --i) E(a, i + k) = E(a, i);
      E(a, k) = E(c, s);
      E(a, k).pageref = a->bckwpageref;
      int mPivot = mb - k + 1;
      for (int i = 1; i <= k - 1; ++i) E(a, i) = E(b, mPivot + i);
      a->bckwpageref = E(b, mPivot).pageref;
      E(c, s) = E(b, mPivot);
      E(c, s).pageref = static_cast<std::int32_t>(la);
      b->itemsonpage = static_cast<std::uint8_t>(mb - k);
      ClearTail(b);
      a->itemsonpage = static_cast<std::uint8_t>(ma + k);
      dk_pagetoosmall = 0;
      if (!PutPage(*a, la)) bOk = WriteFailed();
      UpdatePage(a, 0);
    } else {
      E(b, mb + 1) = E(c, s);
      E(b, mb + 1).pageref = a->bckwpageref;
      for (int i = 1; i <= ma; ++i) E(b, mb + 1 + i) = E(a, i);
      b->itemsonpage = static_cast<std::uint8_t>(mb + 1 + ma);
      c->itemsonpage = static_cast<std::uint8_t>(mc - 1);
      ClearTail(c);
      a->bInUse = 0;
      if (!ReturnPage(a, la)) bOk = 0;
      a = nullptr;
      dk_pagetoosmall = c->itemsonpage < kOrder;
    }
    b->bInUse = 0;
    if (!PutPage(*b, lb)) bOk = WriteFailed();
    UpdatePage(b, 0);
  }
  if (!PutPage(*c, lc)) bOk = WriteFailed();
  UpdatePage(c, 0);
  c->bInUse = 0;
  if (a) a->bInUse = 0;
  return bOk;
}

// ---- searching and the cursor -----------------------------------------------

int BPlusTree::PushStep(long lPage, int iPos) {
  if (pp >= BT_MAX_HEIGHT) return Damaged();  // deeper than a tree can grow: a loop
  path[pp].pageref = static_cast<std::int32_t>(lPage);
  path[pp].itemarrindex = iPos;
  ++pp;
  return 1;
}

// With bExact the cursor goes to the pair (key, number) when it is there,
// else to the item before where it would be; without, to the item before the
// first key equal to the key without regard to case, or following it.
int BPlusTree::FindKey(const char* lpszFormatted, std::uint32_t dwNumber, int bExact) {
  pp = 0;
  bCursorLost = false;
  long lPage = rr;
  while (lPage != 0) {
    if (!PushStep(lPage, 0)) return 0;
    const btpage* p = GetPage(lPage, 0);
    if (!p) return pp = 0, 0;
    int k = 0, r = 0;
    if (bExact) SearchPage(p, lpszFormatted, dwNumber, &k, &r);
    else LowerBoundPage(p, lpszFormatted, &r);
    if (k) {
      path[pp - 1].itemarrindex = k;
      return 1;
    }
    path[pp - 1].itemarrindex = r;
    lPage = r == 0 ? p->bckwpageref : E(p, r).pageref;
  }
  while (pp > 1 && path[pp - 1].itemarrindex == 0) --pp;
  if (pp > 0 && path[pp - 1].itemarrindex == 0) pp = 0;
  return 0;
}

int BPlusTree::FindNextItem(btitem* pItem) {
  long lStart;
  if (pp > 0) {
    const btpage* p = GetPage(path[pp - 1].pageref, 0);
    if (!p) return pp = 0, 0;
    int pos = path[pp - 1].itemarrindex;
    if (pos > p->itemsonpage) return pp = 0, Damaged();
    lStart = pos == 0 ? p->bckwpageref : E(p, pos).pageref;
  } else {
    lStart = rr;
  }
  while (lStart != 0) {
    if (!PushStep(lStart, 0)) return pp = 0, 0;
    const btpage* p = GetPage(lStart, 0);
    if (!p) return pp = 0, 0;
    lStart = p->bckwpageref;
  }
  if (pp == 0) return 0;  // an empty tree
  const btpage* p = GetPage(path[pp - 1].pageref, 0);
  if (!p) return pp = 0, 0;
  while (path[pp - 1].itemarrindex >= p->itemsonpage && pp > 1) {
    --pp;
    p = GetPage(path[pp - 1].pageref, 0);
    if (!p) return pp = 0, 0;
  }
  if (path[pp - 1].itemarrindex >= p->itemsonpage) {
    btitem last;
    FindLastItem(&last);
    return 0;
  }
  ++path[pp - 1].itemarrindex;
  *pItem = E(p, path[pp - 1].itemarrindex);
  return 1;
}

int BPlusTree::FindLastItem(btitem* pItem) {
  pp = 0;
  long lPage = rr;
  if (lPage == 0) return 0;
  const btpage* p = nullptr;
  while (lPage != 0) {
    p = GetPage(lPage, 0);
    if (!p) return pp = 0, 0;
    if (p->itemsonpage == 0) return pp = 0, Damaged();
    if (!PushStep(lPage, p->itemsonpage)) return pp = 0, 0;
    lPage = E(p, p->itemsonpage).pageref;
  }
  *pItem = E(p, p->itemsonpage);
  return 1;
}

int BPlusTree::GiveItem(const btitem& it, char* lpszKey, unsigned long& dwNumber) {
  if (lpszKey) UnformatKey(it.lpszKey, lpszKey);
  dwNumber = it.dwNumber;
  std::memcpy(lpszLastKey, it.lpszKey, sizeof lpszLastKey);
  dwLastNumber = it.dwNumber;
  bHaveLast = true;
  bCursorLost = false;
  return 1;
}

void BPlusTree::LoseCursor() {
  pp = 0;
  bCursorLost = bHaveLast;
}

// Puts the cursor back on the item it last gave, or, when that item is gone,
// on the item before where it was (before the first item when there is none).
// Gives whether the item itself was found.
int BPlusTree::RefindCursor() {
  bCursorLost = false;
  return FindKey(lpszLastKey, dwLastNumber, 1);
}

int BPlusTree::ReadGuard() { return bQuietOp ? 1 : ReOpen(); }

BPlusTree::CursorPlace BPlusTree::GetCursorPlace() const {
  CursorPlace place;
  std::memcpy(place.lpszKey, lpszLastKey, sizeof place.lpszKey);
  place.dwNumber = dwLastNumber;
  place.bHave = bHaveLast;
  return place;
}

void BPlusTree::SetCursorPlace(const CursorPlace& place) {
  if (!place.bHave) return;
  std::memcpy(lpszLastKey, place.lpszKey, sizeof lpszLastKey);
  dwLastNumber = place.dwNumber;
  bHaveLast = true;
  LoseCursor();
}

// Under the lock of a move: a path kept from before another program's change
// may lead anywhere, so the move starts from the item last given instead.
void BPlusTree::CheckOthersChanges() {
  // (A quiet move: the watch showed no write since the last operation.)
  if (!bMultiUser || !fnOthersChanged || !TreeFile.IsOpen() || bQuietOp) return;
  if (fnOthersChanged(static_cast<int>(TreeFile)) && bHaveLast) LoseCursor();
}

int BPlusTree::Search(const char* lpcszKey, unsigned long& dwNumber) {
  return ReadOperation([&]() -> int {
    if (!ReadGuard()) return 0;
    char key[MaxKeyLen + 1];
    FormatKey(lpcszKey, key);
    bKeepPages = true;
    FindKey(key, 0, 0);
    btitem it;
    int bOk = 0;
    bHaveLast = false;
    const int bNext = FindNextItem(&it);
    bKeepPages = false;
    if (bNext) {
      unsigned long dwFound = 0;
      GiveItem(it, nullptr, dwFound);
      if (FormattedCompare(it.lpszKey, key, 1) == 0) {
        dwNumber = dwFound;
        bOk = 1;
      }
    }
    Close();
    return bOk;
  });
}

int BPlusTree::SearchExact(const char* lpcszKey, const unsigned long dwNumber) {
  return ReadOperation([&]() -> int {
    if (!ReadGuard()) return 0;
    char key[MaxKeyLen + 1];
    FormatKey(lpcszKey, key);
    bKeepPages = true;
    int bOk = FindKey(key, static_cast<std::uint32_t>(dwNumber), 1);
    bKeepPages = false;
    bHaveLast = bOk != 0;
    if (bOk) {
      std::memcpy(lpszLastKey, key, sizeof lpszLastKey);
      dwLastNumber = static_cast<std::uint32_t>(dwNumber);
    }
    Close();
    return bOk;
  });
}

int BPlusTree::FirstItem(char* lpszKey, unsigned long& dwNumber) {
  pp = 0;
  bCursorLost = false;
  bHaveLast = false;  // from the start, not from an item given before
  return NextItem(lpszKey, dwNumber);
}

int BPlusTree::NextItem(char* lpszKey, unsigned long& dwNumber) {
  return ReadOperation([&]() -> int {
    if (!ReadGuard()) return 0;
    CheckOthersChanges();
    if (bCursorLost) RefindCursor();  // on the item last given or the one before its place: the next follows it
    btitem it;
    int bOk = FindNextItem(&it) ? GiveItem(it, lpszKey, dwNumber) : 0;
    Close();
    return bOk;
  });
}

int BPlusTree::LastItem(char* lpszKey, unsigned long& dwNumber) {
  return ReadOperation([&]() -> int {
    if (!ReadGuard()) return 0;
    bCursorLost = false;
    btitem it;
    int bOk = FindLastItem(&it) ? GiveItem(it, lpszKey, dwNumber) : 0;
    Close();
    return bOk;
  });
}

int BPlusTree::PreviousItem(char* lpszKey, unsigned long& dwNumber) {
  return ReadOperation([&]() -> int {
    if (!ReadGuard()) return 0;
    CheckOthersChanges();
    int bOk = 0;
    if (bCursorLost && !RefindCursor()) {
      // The item last given is gone: the cursor stands on the one before its place.
      bOk = GiveCursorItem(lpszKey, dwNumber);
      Close();
      return bOk;
    }
    long lStart;
    if (pp > 0) {
      --path[pp - 1].itemarrindex;
      int pos = path[pp - 1].itemarrindex;
      const btpage* p = GetPage(path[pp - 1].pageref, 0);
      if (!p || pos < 0 || pos > p->itemsonpage) {
        pp = 0;
        if (p) Damaged();
        Close();
        return 0;
      }
      lStart = pos == 0 ? p->bckwpageref : E(p, pos).pageref;
    } else {
      lStart = rr;
    }
    bool bFailed = false;
    while (lStart != 0) {
      const btpage* p = GetPage(lStart, 0);
      if (!p || p->itemsonpage == 0 || !PushStep(lStart, p ? p->itemsonpage : 0)) {
        if (p && p->itemsonpage == 0) Damaged();
        bFailed = true;
        break;
      }
      lStart = E(p, p->itemsonpage).pageref;
    }
    if (bFailed || pp == 0) {
      pp = 0;
      Close();
      return 0;
    }
    while (pp > 1 && path[pp - 1].itemarrindex == 0) --pp;
    if (path[pp - 1].itemarrindex == 0) {
      // Before the first item: the cursor stays on the first item.
      pp = 0;
      btitem first;
      FindNextItem(&first);
    } else {
      const btpage* p = GetPage(path[pp - 1].pageref, 0);
      if (p) bOk = GiveItem(E(p, path[pp - 1].itemarrindex), lpszKey, dwNumber);
    }
    Close();
    return bOk;
  });
}

int BPlusTree::CurrentItem(char* lpszKey, unsigned long& dwNumber) {
  return ReadOperation([&]() -> int {
    if (!ReadGuard()) return 0;
    CheckOthersChanges();
    // (A change by anyone since the last operation loses the cursor too.)
    if (bCursorLost && !RefindCursor()) {
      Close();
      return 0;  // the item under the cursor was removed
    }
    if (pp == 0) {
      Close();
      return 0;
    }
    int bOk = GiveCursorItem(lpszKey, dwNumber);
    Close();
    return bOk;
  });
}

int BPlusTree::GiveCursorItem(char* lpszKey, unsigned long& dwNumber) {
  if (pp > 0 && path[pp - 1].itemarrindex >= 1) {
    const btpage* p = GetPage(path[pp - 1].pageref, 0);
    return p && path[pp - 1].itemarrindex <= p->itemsonpage
               ? GiveItem(E(p, path[pp - 1].itemarrindex), lpszKey, dwNumber)
               : 0;
  }
  // Before the first item: the cursor goes back to the start.
  pp = 0;
  btitem first;
  FindNextItem(&first);
  return 0;
}

// ---- clearing and modes -----------------------------------------------------

int BPlusTree::ClearIndexFile() {
  // Emptied in place under an exclusive lock (single-user mode holds one already).
  if (bMultiUser && TreeFile.IsOpen()) TreeFile.Close();
  ForgetWatch();
  TreeFile.Clear();
  PageCache.Reset();
  DropKeptPages();
  bStampBroken = false;
  bStampPending = false;
  pp = 0;
  bHaveLast = bCursorLost = false;
  rr = TreeFile.int1;
  uError = static_cast<std::uint16_t>(TreeFile.GetError());
  if (uError == 0 && TreeFile.IsOpen()) bUsable = true;
  if (bMultiUser && TreeFile.IsOpen()) TreeFile.Close();
  return 1;
}

int BPlusTree::SetMultiUser(int bMulti) {
  bMulti = bMulti ? 1 : 0;
  if (bMulti == bMultiUser) return 1;
  if (!bUsable) {
    bMultiUser = static_cast<std::int16_t>(bMulti);
    TreeFile.bMultiUser = bMultiUser;
    return 1;
  }
  DropKeptPages();
  if (bMulti) {
    TreeFile.iFlushHeader = 0;
    TreeFile.lFirstFree = TreeFile.lSavedFirstFree;
    bMultiUser = 1;
    TreeFile.bMultiUser = 1;
    PageCache.bMultiUser = 1;
    return CloseAndSave();
  }
  // To single user: wait for the exclusive lock, read the true header, then
  // mark it on disk; the lock stays until the tree goes back to multi-user.
  if (!ReOpen(1)) return 0;
  std::uint8_t* pRec = new std::uint8_t[TreeFile.lItemSize];
  TreeFile.SetFreshenHeader(1);
  int bRead = TreeFile.GetRecord(0, pRec);
  bool bMarked = bRead && pRec[0] == 'Q' && pRec[1] == 'O' && pRec[2] == 'T' && pRec[3] == 'H';
  delete[] pRec;
  bMultiUser = 0;
  TreeFile.bMultiUser = 0;
  PageCache.bMultiUser = 0;
  TreeFile.iFlushHeader = 0x7FFF;
  PageCache.Reset();
  DropKeptPages();
  if (!bRead) return FileError(READ_ERROR);
  if (bMarked) {
    uError = BT_INDEX_OPEN;
    bUsable = false;
    return 0;
  }
  TreeFile.lSavedFirstFree = TreeFile.lFirstFree;
  TreeFile.SetFreshenHeader(1);
  if (!TreeFile.WriteHeader()) return WriteFailed();
  return 1;
}

// ---- the index and its table ------------------------------------------------

int BPlusTree::HeaderIsCurrent() const {
  return TreeFile.dwMagic == culIndexMagic && TreeFile.dwKeyOrder == kKeyOrderVersion ? 1 : 0;
}

int BPlusTree::MoveTableStamp(const TableStamp& before, const TableStamp& after, int bDeferred) {
  if (!bUsable || bStampBroken) return 0;
  if (before == after) return 1;
  if (!bMultiUser) {
    // The header is in memory; it reaches the disk when the file is closed.
    if (TreeFile.Stamp == before) TreeFile.Stamp = after;
    return 1;
  }
  if (!bStampPending) {
    PendingBefore = before;
    PendingAfter = after;
    bStampPending = true;
  } else if (PendingAfter == before) {
    PendingAfter = after;
  }
  // (A pending change that does not lead to before: someone else's change
  // came in between, and the index stays behind.)
  return bDeferred ? 1 : SettleTableStamp();
}

int BPlusTree::SettleTableStamp() {
  if (!bStampPending) return 1;
  if (!bMultiUser) {
    bStampPending = false;
    return 1;
  }
  if (!ReOpen(1)) return 0;  // a header write: the file's exclusive lock
  int bOk = 1;
  if (!bStampBroken && TreeFile.Stamp == PendingBefore) {
    TreeFile.Stamp = PendingAfter;
    TreeFile.int1 = rr;
    if (!TreeFile.WriteHeader()) bOk = WriteFailed();
  }
  bStampPending = false;
  Close();
  return bOk;
}

int BPlusTree::SetTableStamp(const TableStamp& stamp) {
  if (!bUsable || bStampBroken) return 0;
  bStampPending = false;
  if (!bMultiUser) {
    TreeFile.Stamp = stamp;
    return 1;
  }
  if (!ReOpen(1)) return 0;  // a header write: the file's exclusive lock
  TreeFile.Stamp = stamp;
  TreeFile.int1 = rr;
  int bOk = TreeFile.WriteHeader() ? 1 : WriteFailed();
  Close();
  return bOk;
}

int BPlusTree::Verify() {
  if (!ReadGuard()) return 0;
  // The check reads the file: pages changed in memory go there first.
  if (!bMultiUser && !StoreIndexHeader()) return 0;
  const HFILE h = static_cast<int>(TreeFile);
  long lLength = _filelength(h);
  int bOk = lLength >= 0;
  if (bOk) {
    IndexFileCheck check(
        wMaxKeySize, IndexType,
        [h](std::uint64_t at, void* buf, std::size_t n) {
          return _lreadat(h, static_cast<long>(at), buf, static_cast<UINT>(n)) == static_cast<UINT>(n);
        },
        nullptr, nullptr, pfnDecode);
    // Single-user mode: the true free-list head is the one in memory.
    bOk = check.Run(static_cast<std::uint64_t>(lLength), rr, TreeFile.lFirstFree, true) == 0;
  }
  Close();
  if (!bOk) {
    bUsable = false;
    return Damaged();
  }
  return 1;
}
