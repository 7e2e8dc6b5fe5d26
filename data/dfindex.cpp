// DataFile indexes: the index list (one B+tree file per indexed field, named
// after the table with the field number as extension), key moves, indexed
// record moves and searches.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/datafile.h"
#include "data/querykeys.h"
#include "data/keyfilt.h"
#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/fileops.h"
#include "storage/btree.h"
#include "storage/lyc3.h"
#include "storage/mxb.h"

namespace {
constexpr const char* kModule = "DATAFILE.CPP";
constexpr unsigned kIndexLeftOpen = 7018;
constexpr unsigned kIndexInvalid = 7019;
constexpr int IDS_REINDEXING = 7017;

// Why an existing index file is made anew and rebuilt from the table.
enum class Rebuild {
  None,
  LeftOpen,  // the open marker of a program that ended without closing it
  Stale,     // not in our key order, or behind its table
  Damaged,   // a header or pages that fail the checks (reported)
};

// Errors of an index file that can be read but holds no usable index.
bool IsDamage(unsigned err) { return err == kIndexInvalid || err == READ_ERROR || err == SEEK_ERROR; }

// The text a file error is shown with (the storage codes have none of their own).
unsigned ErrorText(unsigned err) {
  switch (err) {
    case WRITE_ERROR: return 29;  // "Write fault"
    case READ_ERROR: return 30;   // "Read fault"
    case SEEK_ERROR: return 25;   // "Seek error"
    default: return err;
  }
}
}  // namespace

// ---- the indexes and their table ----

int DataFile::ReadTableStamp(HFILE hFile, TableStamp* pStamp) {
  platform::FileChange change;
  if (!platform::GetFileChange(hFile, &change)) return 0;
  pStamp->dwRecords = static_cast<std::uint32_t>(myNumberofRecords);
  pStamp->qwLength = change.qwLength;
  pStamp->llSeconds = change.llSeconds;
  pStamp->dwNanoseconds = static_cast<std::uint32_t>(change.dwNanoseconds);
  return 1;
}

void DataFile::BeginIndexStamps(HFILE hFile) {
  if (!bUsedIndexes || myFirstIndex == nullptr || !bKeepIndexStamps) return;
  if (!ReadTableStamp(hFile, &myTableStamp)) {
    BreakIndexStamps();
    return;
  }
  bStampBracket = 1;
}

void DataFile::AdvanceIndexStamps(HFILE hFile, int bDeferred) {
  if (!bStampBracket) return;
  // Single-user indexes keep the stamp in memory: the end of the write moves
  // it once, and nothing rides on the key updates.
  if (bDeferred && lFileNameOffset == -1) return;
  TableStamp now;
  if (!ReadTableStamp(hFile, &now)) {
    BreakIndexStamps();
    return;
  }
  if (now == myTableStamp) return;
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.pxIndex != nullptr) p->IndexRec.pxIndex->MoveTableStamp(myTableStamp, now, bDeferred);
  myTableStamp = now;
}

void DataFile::EndIndexStamps(HFILE hFile) {
  AdvanceIndexStamps(hFile, 0);
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.pxIndex != nullptr) p->IndexRec.pxIndex->SettleTableStamp();
  bStampBracket = 0;
}

void DataFile::BreakIndexStamps() {
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.pxIndex != nullptr) p->IndexRec.pxIndex->BreakTableStamp();
}

int DataFile::SetIndexStamps(const TableStamp& stamp) {
  int ok = 1;
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.pxIndex != nullptr && !p->IndexRec.pxIndex->SetTableStamp(stamp)) ok = 0;
  return ok;
}

int DataFile::FlushIndexes() {
  int ok = 1;
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next) {
    BPlusTree* t = p->IndexRec.pxIndex;
    if (t == nullptr) continue;
    if (!t->Flush() || t->GetError() != 0) {
      if (ok) myErrorCode = t->GetError() ? t->GetError() : static_cast<unsigned>(WRITE_ERROR);
      ok = 0;
    }
  }
  return ok;
}


// Every index is opened in multi-user mode: other programs may share the
// table (data/tablelock.h). An index that is missing, or that needs a rebuild
// (IndexNeedsRebuild), is made anew and rebuilt only under the maintenance
// lock, after a second look: another program may have rebuilt it meanwhile.
// A program that only looks leaves such an index out.
int DataFile::InitIndexes() {
  myNumberofIndexes = 0;
  myFirstIndex = myCurrentIndex = nullptr;
  TINDEX* last = nullptr;
  std::vector<TINDEX*> broken;  // missing, left open, stale or damaged: made anew
  int bReportDamage = 0;
  unsigned uRebuildError = 0;  // a new index file that could not be written
  // The table as it is now, for the indexes to be measured against.
  TableStamp tableNow;
  bool bTableKnown = false;
  if (ReOpenDataFile(OF_READ)) {
    if (myNumberofFields != 0) GetNumberofRecords();
    bTableKnown = ReadTableStamp(hfDataFile, &tableNow) != 0;
    CloseDataFile();
  }
  // Why an existing index file cannot be used as it is.
  auto whyRebuild = [&](BPlusTree* tree) {
    const unsigned err = tree->GetError();
    if (err == kIndexLeftOpen || IndexNeedsRebuild(err)) return Rebuild::LeftOpen;
    if (IsDamage(err)) return Rebuild::Damaged;
    if (err != 0) return Rebuild::None;  // cannot be opened: reported below
    if (!tree->HeaderIsCurrent()) return Rebuild::Stale;
    if (bTableKnown && !(tree->GetTableStamp() == tableNow)) return Rebuild::Stale;
    return Rebuild::None;
  };

  for (unsigned i = 1; i <= myNumberofFields; ++i) {
    FindFieldNumber(static_cast<unsigned char>(i));
    TFIELDDEF* def = myCurrentField->FieldDef;
    if (!def->bIndexed) continue;
    if (def->wLength > MaxKeySize) {
      def->bIndexed = 0;  // too long to be a key: counts as not indexed from now on
      continue;
    }
    TINDEX* entry = new TINDEX;
    TINDEX* keepCurrent = myCurrentIndex;
    myCurrentIndex = entry;
    TINDEXREC& rec = entry->IndexRec;
    SetCurrentIndexFileName();
    rec.itIndexType = (def->dwType & FT_NUMERIC_KEY_MASK) ? NUMERIC_INDEX : CHAR_INDEX;
    rec.byFieldNumber = static_cast<std::uint8_t>(def->dwNumber);
    rec.KeyLength = GetKeyLength();
    LY_ASSERT(lstrlen( myCurrentField->FieldDef->lpszName ) > 0, kModule);

    // An index is used only when it can be trusted: otherwise it is made anew
    // and rebuilt from the table, before anything is read through it.
    bool bBroken = true;
    OFSTRUCT ofs;
    if (OpenFile(rec.FileName, &ofs, OF_EXIST) != HFILE_ERROR) {
      rec.pxIndex = new BPlusTree(rec.FileName, rec.KeyLength, rec.itIndexType, 1, 0, 1);
      Rebuild why = whyRebuild(rec.pxIndex);
      if (why != Rebuild::None) {
        if (why == Rebuild::Damaged) bReportDamage = 1;
        rec.CloseTree();
      } else {
        bBroken = false;
      }
    }
    if (bBroken && LookOnly()) {
      // Not built by a program that only looks: searches go without it.
      delete entry;
      myCurrentIndex = keepCurrent;
      def->bIndexed = 0;
      continue;
    }
    ++myNumberofIndexes;
    entry->prev = last;
    if (last) last->next = entry;
    else myFirstIndex = entry;
    last = entry;
    if (bBroken) broken.push_back(entry);
    else if (unsigned err = rec.pxIndex->GetError()) {
      HandleError(static_cast<int>(err));
      rec.pxIndex->SetError(0);
    }
    imIndexMode = INDEX;
  }
  myCurrentIndex = myFirstIndex;
  AddKeyFilters();
  // The pages of every index kept, walked in its own order (the key filters
  // have given each tree its decoder by now): one that fails the checks is
  // made anew and rebuilt too. A program that only looks trusts what it has.
  if (broken.empty() && !LookOnly()) {
    for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next) {
      TINDEXREC& rec = p->IndexRec;
      if (!bVerifyIndexes || rec.pxIndex == nullptr || rec.pxIndex->GetError() != 0 || rec.pxIndex->Verify())
        continue;
      bReportDamage = 1;
      rec.CloseTree();
      broken.push_back(p);
    }
  }
  if (broken.empty()) return 1;
  if (bReportDamage) HandleError(static_cast<int>(kIndexInvalid));
  // Indexes are made anew only under the maintenance lock, after a second
  // look: another program may have rebuilt them while this one waited.
  const bool bHeld = BeginMaintenance() != 0;
  int bDoReindex = 0;
  for (TINDEX* entry : broken) {
    TINDEXREC& rec = entry->IndexRec;
    OFSTRUCT ofs;
    if (bHeld && OpenFile(rec.FileName, &ofs, OF_EXIST) != HFILE_ERROR) {
      rec.pxIndex = new BPlusTree(rec.FileName, rec.KeyLength, rec.itIndexType, 1, 0, 1);
      rec.pxIndex->SetKeyDecoder(ReversedKeyDecoder(rec.KeyFunc));
      if (whyRebuild(rec.pxIndex) == Rebuild::None && rec.pxIndex->GetError() == 0 &&
          (!bVerifyIndexes || rec.pxIndex->Verify()))
        continue;
      rec.CloseTree();
    }
    rec.pxIndex = new BPlusTree(rec.FileName, rec.KeyLength, rec.itIndexType, 1, 1, 1);
    rec.pxIndex->SetKeyDecoder(ReversedKeyDecoder(rec.KeyFunc));
    bDoReindex = 1;
    if (unsigned err = rec.pxIndex->GetError()) {
      // A file made anew that cannot be written fails the rebuild (reported
      // below); any other error is the file's own.
      if (IsDamage(err) || err == WRITE_ERROR) {
        if (uRebuildError == 0) uRebuildError = err;
      } else {
        HandleError(static_cast<int>(err));
      }
      rec.pxIndex->SetError(0);
    }
  }
  int result = 1;
  if (bDoReindex) {
    // Reindex stamps the indexes it fills; an empty table leaves them empty,
    // as they were made, and so in step.
    const unsigned long records = myNumberofRecords;
    int ok = Reindex(0);
    if (ok && records == 0 && bTableKnown) ok = SetIndexStamps(tableNow);
    if (!FlushIndexes() || uRebuildError != 0 || (records != 0 && !ok && myErrorCode != 0)) {
      // The rebuild failed: the indexes hold no keys anyone may trust (the
      // next open tries again), and the failure is reported.
      unsigned err = uRebuildError ? uRebuildError : myErrorCode ? myErrorCode : static_cast<unsigned>(WRITE_ERROR);
      HandleError(IDS_REINDEXING, ErrorText(err));
      myErrorCode = err;
      result = 0;
    }
  }
  if (bHeld) EndMaintenance();
  return result;
}

void DataFile::DoneIndexes() {
  for (TINDEX* p = myFirstIndex; p != nullptr;) {
    TINDEX* n = p->next;
    delete p;
    p = n;
  }
  myFirstIndex = nullptr;
  myCurrentIndex = nullptr;
}

int DataFile::ClearIndexFiles() {
  TINDEX* keep = myCurrentIndex;
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next) {
    if (!LY_ASSERT(p->IndexRec.pxIndex != NULL, kModule)) continue;
    if (!p->IndexRec.pxIndex->ClearIndexFile()) {
      myCurrentIndex = keep;
      return 0;
    }
  }
  myCurrentIndex = keep;
  return 1;
}

int DataFile::SetCurrentIndexFileName() {
  if (myCurrentIndex == nullptr || myCurrentField == nullptr) return 0;
  TINDEXREC& rec = myCurrentIndex->IndexRec;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  {
    char name[INDEX_PATH_SIZE] = {0};
    if (pDriver->GetIndexFileName(name, lpDataFileName, def->lpszName) != nullptr && name[0] != 0) {
      // The header file's name, in the table's own directory.
      std::size_t dir = std::strlen(lpDataFileName);
      while (dir > 0 && std::strchr("/\\:", lpDataFileName[dir - 1]) == nullptr) --dir;
      const std::string full = std::string(lpDataFileName, dir) + name;
      if (full.size() < sizeof rec.FileName) {
        std::memcpy(rec.FileName, full.c_str(), full.size() + 1);
        return 1;
      }
    }
    // A refused name: the index goes by the usual name, and the user is told.
    if (pDriver->GetError() == LYC3_BAD_INDEX_NAME) ReportNativeError("Index file name");
  }
  // NAME.EXT gives NAME.<field number>; a name without an extension gets one.
  std::size_t len = std::strlen(lpDataFileName);
  std::size_t dot = len;
  for (std::size_t i = len; i > 0; --i) {
    char c = lpDataFileName[i - 1];
    if (c == '.') {
      dot = i - 1;
      break;
    }
    if (c == '/' || c == '\\' || c == ':') break;
  }
  std::snprintf(rec.FileName, sizeof rec.FileName, "%.*s.%u", static_cast<int>(dot), lpDataFileName,
                static_cast<unsigned>(def->dwNumber));
  return 1;
}

const char* DataFile::GetCurrentIndexName() const {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return "";
  return myCurrentIndex->IndexRec.FileName;
}

unsigned char DataFile::GetKeyLength() const {
  unsigned len = GetFieldLength();
  if (len > 255) len = 255;
  if (len > MaxKeySize) len = MaxKeySize;
  return static_cast<unsigned char>(len);
}

TINDEX* DataFile::FindFieldIndex(const unsigned char byNumber) {
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.byFieldNumber == byNumber) return p;
  return nullptr;
}

TINDEX* DataFile::FindFieldIndex(const char* clpField) {
  TFLE* keep = myCurrentField;
  TINDEX* found = nullptr;
  if (clpField != nullptr && *clpField != 0 && FindFieldName(clpField)) found = FindFieldIndex(GetFieldNumber());
  myCurrentField = keep;
  return found;
}

int DataFile::AssignCurrentIndex(unsigned char bFieldNum) {
  if (bFieldNum == 0 || bFieldNum > myNumberofFields || !FindFieldNumber(bFieldNum) || !FieldIndexed()) return 0;
  TINDEX* idx = FindFieldIndex(bFieldNum);
  if (idx == nullptr) return 0;
  myCurrentIndex = idx;
  return 1;
}

int DataFile::AssignCurrentIndex(const char* lpcszField) {
  if (lpcszField == nullptr || *lpcszField == 0 || !FindFieldName(lpcszField) || !FieldIndexed()) return 0;
  TINDEX* idx = FindFieldIndex(GetFieldNumber());
  if (idx == nullptr) return 0;
  myCurrentIndex = idx;
  return 1;
}

int DataFile::SetCurrentIndexField(const char* lpcFieldName) {
  if (TINDEX* idx = FindFieldIndex(lpcFieldName)) myCurrentIndex = idx;
  return 1;
}

int DataFile::SetCurrentIndexField(unsigned char bFieldNum) {
  if (TINDEX* idx = FindFieldIndex(bFieldNum)) myCurrentIndex = idx;
  return 1;
}

// ---- key moves ----

namespace {
using ItemMove = int (BPlusTree::*)(char*, unsigned long&);

int KeyMove(const TINDEXREC& rec, ItemMove move, char* lpszValue, unsigned long& recno) {
  char local[KEY_BUFFER_SIZE];
  char* key = lpszValue ? lpszValue : local;
  unsigned long number = 0;
  if (rec.pxIndex == nullptr && rec.pMemory != nullptr) {  // a query table held in memory
    if (!rec.pMemory->Move(move, key, number)) return 0;
    recno = number;
    return 1;
  }
  if (!LY_ASSERT(rec.pxIndex != NULL, "DATAFILE.CPP")) return 0;
  if (!(rec.pxIndex->*move)(key, number)) return 0;
  recno = number;
  return 1;
}
}  // namespace

void DataFile::KeepIndexPlace(const TINDEXREC& Rec) {
  BPlusTree* tree = Rec.pxIndex;
  if (tree == nullptr || &Rec == myQueryIndex || tree->HasOthersChangeCheck()) return;
  // A tree new to this object (made anew by a rebuild, perhaps where an old
  // one was): nothing seen of it yet.
  pIndexWatched = pIndexViewed = nullptr;
  tree->SetOthersChangeCheck([this, tree](int hFile) { return IndexChangedElsewhere(tree, hFile); });
}

bool DataFile::IndexChangedElsewhere(const BPlusTree* tree, int hFile) {
  if (pIndexWatched == tree && myIndexWatch.Watching() && !myIndexWatch.MayHaveChanged()) return false;
  // The first look, or a write since the last: from now on the file open
  // now (under the lock, so nothing writes it before this move has read it)
  // is watched.
  pIndexWatched = nullptr;
  if (myIndexWatch.Watch(hFile) && myIndexWatch.Reset()) {
    pIndexWatched = tree;
    pIndexViewed = nullptr;
    return true;
  }
  myIndexWatch.Stop();
  const long long llClock = platform::ClockNanoseconds();
  platform::FileView view;
  if (!platform::GetFileView(hFile, &view)) {
    pIndexViewed = nullptr;
    return true;
  }
  const bool bSame = pIndexViewed == tree && bIndexViewTrusted && view == myIndexView;
  pIndexViewed = tree;
  myIndexView = view;
  bIndexViewTrusted = platform::ViewOutlastsChanges(view, llClock);
  return !bSame;
}

int DataFile::FirstKey(const TINDEXREC& Rec, char* lpszValue) {
  return KeyMove(Rec, &BPlusTree::FirstItem, lpszValue, myRecordNumber);
}
int DataFile::NextKey(const TINDEXREC& Rec, char* lpszValue) {
  if (bQuietStep && bQuietBroken) return 0;  // the step runs again the whole way
  KeepIndexPlace(Rec);
  return KeyMove(Rec, &BPlusTree::NextItem, lpszValue, myRecordNumber);
}
int DataFile::LastKey(const TINDEXREC& Rec) { return KeyMove(Rec, &BPlusTree::LastItem, nullptr, myRecordNumber); }
int DataFile::PrevKey(const TINDEXREC& Rec) {
  if (bQuietStep && bQuietBroken) return 0;
  KeepIndexPlace(Rec);
  return KeyMove(Rec, &BPlusTree::PreviousItem, nullptr, myRecordNumber);
}
int DataFile::CurrentKey(const TINDEXREC& Rec) {
  KeepIndexPlace(Rec);
  return KeyMove(Rec, &BPlusTree::CurrentItem, nullptr, myRecordNumber);
}

int DataFile::FirstIndexedRecord() {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  return FirstKey(myCurrentIndex->IndexRec, nullptr) && QuickReadRecord();
}
int DataFile::NextIndexedRecord() {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  return NextKey(myCurrentIndex->IndexRec, nullptr) && QuickReadRecord();
}
int DataFile::PreviousIndexedRecord() {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  return PrevKey(myCurrentIndex->IndexRec) && QuickReadRecord();
}
int DataFile::CurrentIndexedRecord() {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  return CurrentKey(myCurrentIndex->IndexRec) && QuickReadRecord();
}
int DataFile::LastIndexedRecord() {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  return LastKey(myCurrentIndex->IndexRec) && ReadRecord();
}

// ---- searching ----

int DataFile::AddIndex(TINDEXREC& Rec, const char* lpcszKey, const unsigned long dwNumber) {
  if (!LY_ASSERT(Rec.pxIndex != NULL, kModule)) return 0;
  char key[KEY_BUFFER_SIZE];
  ExecuteAnyKeyFilter(Rec, key, lpcszKey);
  return Rec.pxIndex->Add(key, dwNumber);
}

int DataFile::Search(const char* lpcszData, unsigned long* dwRecordNumber) {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  TINDEXREC& rec = myCurrentIndex->IndexRec;
  char key[KEY_BUFFER_SIZE];
  ExecuteAnyKeyFilter(rec, key, lpcszData);
  if (!LY_ASSERT(rec.pxIndex != NULL, kModule)) return 0;
  unsigned long number = 0;
  if (!rec.pxIndex->Search(key, number)) return 0;
  if (dwRecordNumber) *dwRecordNumber = number;
  return 1;
}

int DataFile::Search(unsigned char byFieldNumber, const char* lpcszData, unsigned long* dwNumber) {
  if (!FindFieldNumber(byFieldNumber)) return 0;
  TINDEX* idx = FieldIndexed() ? FindFieldIndex(byFieldNumber) : nullptr;
  if (idx == nullptr) {
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  myCurrentIndex = idx;
  imIndexMode = INDEX;
  return Search(lpcszData, dwNumber);
}

int DataFile::SearchExact(const char* lpcKey, const unsigned long dwcRecordNumber) {
  bool ok = LY_ASSERT(lpcKey != NULL, kModule);
  ok = LY_ASSERT(myCurrentIndex != NULL, kModule) && ok;
  if (!ok) return 0;
  TINDEXREC& rec = myCurrentIndex->IndexRec;
  if (!LY_ASSERT(rec.pxIndex != NULL, kModule)) return 0;
  char key[KEY_BUFFER_SIZE];
  ExecuteAnyKeyFilter(rec, key, lpcKey);
  return rec.pxIndex->SearchExact(key, dwcRecordNumber);
}

int DataFile::SearchAndAlign(unsigned char byFieldNumber, const char* lpcszData) {
  if (!Search(byFieldNumber, lpcszData, &myRecordNumber)) return 0;
  return ReadRecord();
}

int DataFile::OpenSearchAlignAndClose(unsigned char bFieldNum, const char* lpcszData) {
  if (!ReOpenDataFile(OF_READ)) return 0;
  int ok = SearchAndAlign(bFieldNum, lpcszData);
  CloseDataFile();
  return ok;
}

int DataFile::AlignIndex() {
  if (imIndexMode != INDEX) return 1;
  if (myCurrentIndex == nullptr) return 0;
  TFLE* keep = myCurrentField;
  char value[MAXFIELDLENGTH + 1] = {0};  // an indexed field is at most MaxKeySize long
  int ok = FindFieldNumber(myCurrentIndex->IndexRec.byFieldNumber) && GetFieldData(value) &&
           SearchExact(value, myRecordNumber);
  myCurrentField = keep;
  return ok;
}

char* DataFile::GetPrimaryKeyName(char* lpszName) {
  if (szPrimaryKey[0] == 0) FindPrimaryKey();
  std::strcpy(lpszName, szPrimaryKey);
  return lpszName;
}

int DataFile::AlignToPrimaryKeyValue(const char* lpcszValue) {
  bool ok = LY_ASSERT(strlen(lpcszValue), kModule);
  ok = LY_ASSERT(strlen( szPrimaryKey ), kModule) && ok;
  ok = LY_ASSERT((BYTE)-1 != byPrimaryKey, kModule) && ok;
  if (!ok) return 0;
  return OpenSearchAlignAndClose(byPrimaryKey, lpcszValue);
}
