// BPlusTree: the index of the data engine, one index file per indexed field,
// mapping key texts to record numbers. A balanced multiway tree of order 18:
// every page but the root holds 18 to 36 items (key, record number, right
// child) and a child for the keys below its first item. Items are ordered by
// the index type's comparison of the keys, then by record number, so equal
// keys stay in record-number order; insertion, search and deletion all use
// this order. Numeric keys compare as exact decimal numbers; text keys by the
// locale collation: letters without regard to case and accents first, then
// accents, then case, with trailing blanks not counted. Search finds the first
// key equal without regard to case (numbers: equal in value), whatever the
// letter case of the key asked for.
//
// A tree given a key decoder (SetKeyDecoder) holds keys in a reversible
// encoding of an order-reversing key filter: it decodes both keys, compares
// them as above and reverses the result, so it walks in exactly the reverse
// order of the same keys unfiltered (equal keys still in record-number order).
//
// The cursor survives changes: after an Add or Remove the next move goes on
// from the item the cursor last gave, as if it were still there.
//
// Keys are stored with a fixed width (wMaxKeySize, at most 41): numeric keys
// right-aligned in blanks, other keys padded with blanks.
//
// Single-user mode keeps the file open and marks its header on disk ("QOTH")
// until a clean close; opening a marked file reports 7018. Multi-user mode
// keeps the file's handle and its pages between operations too, but holds no
// lock between them: every operation rereads the header and writes the
// changed pages back at its end; it uses the pages kept from earlier
// operations only when the name still gives the file it holds (a rebuild
// renamed into place is opened afresh) and the header's change count (moved
// on by every header write of every writer) is the one the pages were kept
// at; a header without a count (a file last written by an older build) always
// counts as changed. When anything changed, the pages are dropped and the
// cursor finds its place again from the item it last gave. Reading operations
// never mark pages changed.
//
// Locks (the protocol is written down in data/tablelock.h): in multi-user
// mode every operation holds a lock on the whole index file from its start to
// its end, exclusive for Add, Remove and ClearIndexFile, shared for the
// searches and moves. Single-user mode is granted only to a tree that gets an
// exclusive lock on the file; it keeps that lock as long as the marker
// stands. A tree opened single-user while another handle uses the file works
// in multi-user mode instead (SingleUserRefused() says so); SetMultiUser(0)
// waits for the exclusive lock.
//
// A damaged file (a page reference outside the file, a loop, a page with more
// than 36 items or inconsistent children, a record size that does not fit the
// key size) sets error 7019 and the operation fails; nothing runs away.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/filewatch.h"
#include "storage/btreecache.h"
#include "storage/btreepage.h"
#include "storage/compare.h"
#include "storage/recfile.h"
#include "storage/storerec.h"

// The order the pages of an index file are written in: the comparison of
// KeyCompare (CompareIndexKeys). An index file whose header names another
// version, or none (files of other programs, which compare keys as bytes, and
// of this engine before it kept a version), is rebuilt when its table opens.
//   1  numbers by value, text by the locale collation
//   2  numbers by exact decimal value, text case-blind first; keys of a
//      reversing filter by the values they encode, reversed
constexpr std::uint32_t kKeyOrderVersion = 2;

struct btsearchstep {
  std::int32_t pageref = 0;
  std::int32_t itemarrindex = 0;
};

struct TADDKEY {
  char lpszKey[MaxKeyLen + 1] = {0};
  std::uint32_t dwNumber = 0;
  std::int16_t bPassUp = 0;
  btitem ProcItem1;
  btitem ProcItem2;
  btpage* PagePtr1 = nullptr;
  btpage* PagePtr2 = nullptr;
  std::int32_t lPreviousPageRef = 0;
};

class BPlusTree {
 public:
  BPlusTree(const char* cszName, const unsigned wKeySize, const IndexTypes Type, const int bAllowDuplicates,
            const int bCreateNew, int bMuser);
  ~BPlusTree();
  BPlusTree(const BPlusTree&) = delete;
  BPlusTree& operator=(const BPlusTree&) = delete;

  int Add(const char* lpcszKey, const unsigned long dwNumber);
  int Remove(const char* lpcszKey, const unsigned long dwNumber);
  int Search(const char* lpcszKey, unsigned long& dwNumber);
  int SearchExact(const char* lpcszKey, const unsigned long dwNumber);
  // Key buffers hold at least wMaxKeySize + 1 bytes; keys come back unformatted.
  int FirstItem(char* lpszKey, unsigned long& dwNumber);
  int LastItem(char* lpszKey, unsigned long& dwNumber);
  int NextItem(char* lpszKey, unsigned long& dwNumber);
  int PreviousItem(char* lpszKey, unsigned long& dwNumber);
  int CurrentItem(char* lpszKey, unsigned long& dwNumber);
  int ClearIndexFile();
  int SetMultiUser(int bMulti);
  // Keys are encoded by an order-reversing filter that this function undoes;
  // null for keys in plain order. Set before the first key is added or looked up.
  void SetKeyDecoder(KEYDECODE pfn) { pfnDecode = pfn; }
  KEYDECODE GetKeyDecoder() const { return pfnDecode; }
  // Multi-user mode: asked with the file open (its descriptor) under the lock
  // of every move that goes on from the cursor (next, previous, current),
  // whether another program may have changed the file since the last time it
  // was asked; when so, the move finds the item it last gave again first.
  using OthersChangeCheck = std::function<bool(int hFile)>;
  void SetOthersChangeCheck(OthersChangeCheck check) { fnOthersChanged = std::move(check); }
  bool HasOthersChangeCheck() const { return static_cast<bool>(fnOthersChanged); }
  // The item the cursor last gave, to put the cursor back on after a look
  // ahead: the next move goes on from that item (or from its place, when it
  // has gone since).
  struct CursorPlace {
    char lpszKey[MaxKeyLen + 1] = {0};
    std::uint32_t dwNumber = 0;
    bool bHave = false;
  };
  CursorPlace GetCursorPlace() const;
  void SetCursorPlace(const CursorPlace& place);
  // Two unformatted keys in the order of this tree: -1, 0 or 1. With
  // bCaseBlind the case level of text keys is left out (the equality of Search).
  int CompareKeys(const char* lpcszKey1, const char* lpcszKey2, int bCaseBlind) const;
  // Fills an empty tree with dwCount items at once, bottom-up: next gives
  // them in the tree's order (stored keys, see FormatStoredKey) and answers 1,
  // or 0 to stop. The pages come out nearly full (every page but the root
  // holds 18 to 36 items, as after Adds), each written once. An item out of
  // order, a feed that stops early or a write that fails leaves the tree empty
  // and gives 0 (error 7019 for the order, the file's error otherwise).
  using LoadFeed = std::function<int(char* lpszStored, std::uint32_t& dwNumber)>;
  int Load(unsigned long dwCount, const LoadFeed& next);
  // The key as the tree stores it: wMaxKeySize characters and a zero byte
  // (lpszOut holds MaxKeyLen + 1 bytes).
  void FormatStoredKey(const char* lpcszKey, char* lpszOut) const { FormatKey(lpcszKey, lpszOut); }
  // Two stored keys with their record numbers in the tree's order: -1, 0 or 1.
  int CompareStored(const char* k1, std::uint32_t n1, const char* k2, std::uint32_t n2) const {
    return KeyCompare(k1, n1, k2, n2);
  }
  // Quiet reads (multi-user mode): a search or move whose pages are all kept
  // takes no lock and reads nothing while a watch on the file
  // (platform/filewatch.h) shows no write since the last operation that found
  // the pages current under the lock; one that misses a page takes the lock,
  // looks at the watch again (a write that ended before the lock was granted
  // has been noted by then) and reads only the missing pages. Where the file
  // cannot be watched every operation takes the whole way.
  // With pNeedWholeWay set (the caller holds no table lock and must not go on
  // here without one), an operation that cannot be quiet (the watch shows a
  // write, or never held) does nothing: it sets *pNeedWholeWay, gives 0 and
  // leaves the cursor as it was; the caller redoes its step the whole way.
  void SetQuietOnly(bool* pNeedWholeWay) { pQuietOnly = pNeedWholeWay; }
  // Operations that took no lock / took the lock only for pages they missed
  // (for tests and measurements).
  unsigned long GetQuietOperations() const { return dwQuietOps; }
  unsigned long GetQuietLockedOperations() const { return dwQuietLockedOps; }

  // Writes every changed page and the header now (a rebuild ends with it, so
  // that a failing disk is reported by the rebuild, not lost at close).
  int Flush();

  // ---- the index and its table ----
  // Whether the header has our magic and the current key-order version.
  int HeaderIsCurrent() const;
  // The table state the index last matched (header bytes 28-51).
  const TableStamp& GetTableStamp() const { return TreeFile.Stamp; }
  // After our own change of the table from before to after: an index that
  // matched before matches after (its keys were kept in step); one that did
  // not stays behind. bDeferred (multi-user mode): the header is written with
  // the next Add or Remove of this tree, or by SettleTableStamp.
  int MoveTableStamp(const TableStamp& before, const TableStamp& after, int bDeferred);
  // Writes a deferred change of the stamp now.
  int SettleTableStamp();
  // The index holds exactly the keys of the table as stamp says (a rebuild).
  int SetTableStamp(const TableStamp& stamp);
  // The keys are no longer known to follow the table (a key update of this
  // tree failed): the stamp never moves again until the file is emptied.
  void BreakTableStamp() { bStampBroken = true; }
  int TableStampBroken() const { return bStampBroken ? 1 : 0; }
  // Walks every page and the free list with the checks of IndexFileCheck
  // (btreecheck.h); 0 (and error 7019) when the file fails any of them.
  int Verify();

  unsigned GetError() const { return uError; }
  void SetError(const unsigned u) { uError = static_cast<std::uint16_t>(u); }
  IndexTypes GetType() const { return IndexType; }
  unsigned GetMaxKeySize() const { return wMaxKeySize; }
  // The record file, for its counters (page reads and writes).
  const RecordFile& GetRecordFile() const { return TreeFile; }
  long RootPage() const { return rr; }
  // Whether single-user mode was asked for at construction but another
  // handle was using the file, so the tree works in multi-user mode.
  int SingleUserRefused() const { return bSingleRefused; }

 private:
  [[maybe_unused]] std::int16_t bAllowDupes;  // kept as given; nothing in the tree consults it
  IndexTypes IndexType;
  std::uint16_t wMaxKeySize;
  std::uint16_t uError = 0;
  TADDKEY AddKey;
  std::int16_t bMultiUser;
  RecordFile TreeFile;
  std::int32_t rr = 0;
  std::int32_t pp = 0;
  btsearchstep path[BT_MAX_HEIGHT];
  StackRecArray PageCache;
  std::int16_t dk_pagetoosmall = 0;
  char lpszDeleteKey[MaxKeyLen + 1] = {0};
  std::uint32_t dwDeleteNumber = 0;
  bool bUsable = false;
  KEYDECODE pfnDecode = nullptr;
  // The item the cursor last gave, and whether an Add or Remove has since
  // cleared the path (the next move then finds its place again).
  char lpszLastKey[MaxKeyLen + 1] = {0};
  std::uint32_t dwLastNumber = 0;
  bool bHaveLast = false;
  bool bCursorLost = false;
  OthersChangeCheck fnOthersChanged;
  bool bStampBroken = false;
  bool bStampPending = false;
  TableStamp PendingBefore;
  TableStamp PendingAfter;
  int bSingleRefused = 0;
  bool bOpMarked = false;  // this multi-user change has marked the header
  // Multi-user mode keeps the handle and the pages between operations,
  // without a lock between them: bCacheValid when the
  // pages matched the file as of change count dwCacheCount at the end of the
  // last operation; bCacheTrusted while an operation found them still so.
  bool bCacheValid = false;
  bool bCacheTrusted = false;
  std::uint32_t dwCacheCount = 0;
  // The identity (device, file number) of the kept handle's file.
  std::uint64_t qwKeptDevice = 0;
  std::uint64_t qwKeptFile = 0;
  // Quiet reads: the watch on the kept handle's file (iWatchedHandle; -2
  // when that handle cannot be watched), bWatchHolds while it was reset
  // under the lock of the last reading operation that left the pages valid;
  // during a quiet operation bQuietOp, bQuietLocked once it took the lock for
  // a missing page, bQuietFailed when it must not go on.
  platform::FileWatch Watch;
  int iWatchedHandle = -1;
  bool bWatchHolds = false;
  bool bOpWrites = false;
  bool bQuietOp = false;
  bool bQuietLocked = false;
  bool bQuietFailed = false;
  bool* pQuietOnly = nullptr;
  unsigned long dwQuietOps = 0;
  unsigned long dwQuietLockedOps = 0;
  struct CursorState {
    btsearchstep path[BT_MAX_HEIGHT];
    std::int32_t pp;
    char lpszLastKey[MaxKeyLen + 1];
    std::uint32_t dwLastNumber;
    bool bHaveLast;
    bool bCursorLost;
    std::uint16_t uError;
  };
  // Pages kept beyond the page cache for searches (multi-user mode): the
  // pages searches read, inner pages and leaves each up to a number, valid
  // exactly while the page cache is (the file's change count unchanged) and
  // dropped at every write and whenever the cache is. Walks keep none.
  std::unordered_map<std::int32_t, btpage> KeptPages;
  unsigned uKeptInner = 0;
  unsigned uKeptLeaves = 0;
  bool bKeepPages = false;
  void DropKeptPages();
  const btpage* KeptPage(long lPageNumber) const;
  bool QuietReady();
  void ForgetWatch();
  template <class Body>
  int ReadOperation(Body body);

  void FormatKey(const char* lpcszKey, char* lpszOut) const;
  void UnformatKey(const char* lpcszKey, char* lpszOut) const;
  int KeyCompare(const char* k1, std::uint32_t n1, const char* k2, std::uint32_t n2) const;
  int FormattedCompare(const char* k1, const char* k2, int bCaseBlind) const;
  void LoseCursor();
  int RefindCursor();
  int ReOpen(int bWrite = 0);
  void Close();
  void DropHandle();
  bool NameGivesKeptFile();
  int CloseAndSave();
  int StoreIndexHeader();
  btpage* GetPage(long lPageNumber, int bForWrite);
  btpage* NewPage(long& rlPageNumber);
  int ReturnPage(btpage* pPage, long lPageNumber);
  struct LoadState;
  long LoadSubtree(int iHeight, std::uint64_t n, bool bRoot, LoadState& st);
  int AK_Search(long a, int iDepth);
  int AK_Insert(long a, int r);
  int Delete(long page, int iDepth);
  int DK_DelA(long p, int k, long a, int iDepth);
  int DK_UnderFlow(long c, long a, int s);
  int FindLastItem(btitem* pItem);
  int FindNextItem(btitem* pItem);
  int FindKey(const char* lpszFormatted, std::uint32_t dwNumber, int bExact);
  int SearchPage(const btpage* pPage, const char* lpszKey, std::uint32_t dwNumber, int* piFound, int* piR) const;
  int LowerBoundPage(const btpage* pPage, const char* lpszKey, int* piR) const;
  int Top(long lPageRef);
  void UpdatePage(btpage* pPage, int bSave);
  int Damaged();
  int MarkForChange(bool bAgain);
  // A page write; in multi-user mode the header shows the marker first.
  int PutPage(btpage& rPage, long lPageNumber);
  int FileError(unsigned uFallback);
  int WriteFailed();
  int PushStep(long lPage, int iPos);
  void Unpin(btpage*& p);
  int ReadGuard();
  void CheckOthersChanges();
  int GiveItem(const btitem& it, char* lpszKey, unsigned long& dwNumber);
  // The item under the cursor given out; with the cursor before any item, none
  // (and the cursor back at the start).
  int GiveCursorItem(char* lpszKey, unsigned long& dwNumber);
};
