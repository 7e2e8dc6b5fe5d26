// TSTDFILE: construction, navigation around an open and a close, reading for
// editing, writing with unique-key and changed-elsewhere checks, deleting,
// child tables, key maintenance, memo writes and accessors.
#include "data/stdfile.h"

#include "data/keyfilt.h"
#include "data/querykeys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/msgbox.h"
#include "storage/btree.h"
#include "storage/fileutil.h"
#include "storage/lyc3.h"
#include "storage/mxb.h"

namespace {
constexpr const char* kModule = "STDFILE.CPP";
}

TSTDFILE::TSTDFILE(const char* lpcDLLName, const char* lpcFileName, const int bUseIndexes, const long lOffset)
    : DataFile(lpcDLLName, FinishInterruptedPack(lpcFileName), bUseIndexes) {
  lFileNameOffset = lOffset;
  SetABunchOfFieldsToNULL();
  if (bUseIndexes && lpDataFileName[0] != 0) {
    InitQueryTable();
    InitIndexes();
  }
  ResumePackRebuild();
}

TSTDFILE::~TSTDFILE() {
  if (bUsedIndexes) DoneQueryTable();
  if (myRecordValidation) ClearRecordValidationCriteria();
  delete pWirelessChanges;
  pWirelessChanges = nullptr;
}

void TSTDFILE::SetABunchOfFieldsToNULL() {
  myQueryIndex = nullptr;
  myRecordValidation = nullptr;
  pWirelessChanges = nullptr;
  myTableActive = 0;
  bReIndexing = 0;
  uWirelessId = 0;
  uCreator = 0;
  bSequentialSearch = 0;
  bUseOldData = 0;
  lpChangesName[0] = 0;
}

// ---- the four operations DataFile leaves open ----

int TSTDFILE::AddKeyFilters() { return AuxInfo(lpDataFileName).AddKeyFilters(*this); }

int TSTDFILE::ExecuteAnyKeyFilter(TINDEXREC& Rec, char* lpszFilterKey, const char* lpcszRawKey) {
  unsigned len = Rec.KeyLength;
  if (len > MaxKeySize + 1) len = MaxKeySize + 1;
  std::size_t n = lpcszRawKey ? strnlen(lpcszRawKey, len) : 0;
  std::memcpy(lpszFilterKey, lpcszRawKey ? lpcszRawKey : "", n);
  lpszFilterKey[n] = 0;
  lpszFilterKey[len] = 0;
  if (Rec.pSegmentArray != nullptr) KfSegmentedKey(&Rec, lpszFilterKey);
  else if (Rec.KeyFunc != nullptr) Rec.KeyFunc(&Rec, lpszFilterKey);
  lpszFilterKey[len] = 0;
  return 1;
}

int TSTDFILE::FindPrimaryKey() {
  TFLE* keep = myCurrentField;
  if (FirstField()) {
    do {
      GetFieldName(szPrimaryKey);
      byPrimaryKey = GetFieldNumber();
      if (FieldIndexed()) {
        TINDEX* idx = FindFieldIndex(byPrimaryKey);
        if (idx != nullptr && idx->IndexRec.bUnique) {
          myCurrentField = keep;
          return 1;
        }
      }
    } while (NextField());
  }
  szPrimaryKey[0] = 0;
  byPrimaryKey = 255;
  myCurrentField = keep;
  return 0;
}

// Reindex and DoReIndex: stdmaint.cpp.

// ---- navigation ----

int TSTDFILE::GuardedMove(int (TSTDFILE::*body)()) {
  // A step to a neighbour in record order that the block read ahead holds,
  // while the file shows no change since it was read: no open, lock or read.
  // (Memos are read under their own lock in the step of their record.)
  const bool bStep = body == &TSTDFILE::NextBody || body == &TSTDFILE::PrevBody;
  if (bStep && (imIndexMode == NATURAL || imIndexMode == DELETED) && !bMemosUsed && myNumberofRecords != 0 &&
      ReadAheadStillValid() && StepInReadAhead(body == &TSTDFILE::NextBody ? 1 : -1))
    return 1;
  // In index or query-table order: quietly while nothing was written since
  // the last move that took the whole way (which then readies the next).
  const bool bOrdered = bStep && (imIndexMode == INDEX || imIndexMode == TABLE) && myNumberofRecords != 0;
  if (bOrdered) {
    const int quiet = QuietMove(body);
    if (quiet >= 0) return quiet;
  }
  iQuietWanted = bOrdered ? 1 : 0;
  const int opened = ReOpenDataFile(OF_READ);
  iQuietWanted = 0;
  if (!opened) return 0;
  if (myNumberofFields != 0) DataFile::GetNumberofRecords();  // another program may have added records
  if (TakeTableReplaced() && body != &TSTDFILE::FirstBody && body != &TSTDFILE::LastBody) {
    // Packed by another program since the last step: the position held means
    // nothing in the new file. The walk fails; a new one can start.
    myErrorCode = DF_TABLE_REPLACED;
    myRecordNumber = 0;
    ClearRecord();
    CloseDataFile();
    return 0;
  }
  int ok = 0;
  if (myNumberofRecords != 0) {
    if (imIndexMode == NATURAL || imIndexMode == DELETED) {
      ok = (this->*body)();  // the DataFile moves restore their own start
    } else {
      unsigned long start = myRecordNumber;
      ok = (this->*body)();
      // A query-table move that fails leaves the number as it was: past
      // either end of the order the move fails rather than read the same
      // record again. (An index move says itself when it fails; the same
      // record again is that record under the key another program gave it.)
      if (ok && imIndexMode == TABLE && (body == &TSTDFILE::NextBody || body == &TSTDFILE::PrevBody) &&
          myRecordNumber == start)
        ok = 0;
      if (!ok) {
        if (start == 0 || !DataFile::AlignRecord(start) || myDeleteFlag) {
          myRecordNumber = 0;
          ClearRecord();
        }
      }
    }
  }
  CloseDataFile();
  return ok;
}

int TSTDFILE::QuietMove(int (TSTDFILE::*body)()) {
  if (!QuietStepPossible()) return -1;
  // Where the cursor stands, to go back to when the move does not hold.
  const TINDEXREC* rec = imIndexMode == INDEX ? (myCurrentIndex ? &myCurrentIndex->IndexRec : nullptr) : myQueryIndex;
  if (rec == nullptr || !rec->HasKeys()) return -1;
  BPlusTree::CursorPlace treePlace;
  QueryKeys::Place memoryPlace;
  if (rec->pxIndex != nullptr) {
    treePlace = rec->pxIndex->GetCursorPlace();
    if (!treePlace.bHave) return -1;
  } else {
    memoryPlace = rec->pMemory->GetPlace();
  }
  const unsigned long start = myRecordNumber;
  iQuietWanted = 2;
  const int opened = ReOpenDataFile(OF_READ);
  iQuietWanted = 0;
  if (!opened) return -1;
  if (!InQuietStep()) {
    CloseDataFile();
    return -1;
  }
  int ok = (this->*body)();
  // (A query-table move past either end stays on the same record.)
  if (ok && imIndexMode == TABLE && myRecordNumber == start) ok = 0;
  CloseDataFile();
  if (ok && QuietStepHeld()) return 1;
  // Not held, or a failed move (which the whole way ends as it should): back.
  if (rec->pxIndex != nullptr)
    rec->pxIndex->SetCursorPlace(treePlace);
  else
    rec->pMemory->SetPlace(memoryPlace);
  myRecordNumber = start;
  return -1;
}

int TSTDFILE::TableMove(int (DataFile::*keyMove)(const TINDEXREC&)) {
  if (myQueryIndex == nullptr || !myQueryIndex->HasKeys()) return 0;
  (this->*keyMove)(*myQueryIndex);  // a failed key move leaves the record number: NextRecord sees that
  return DataFile::ReadRecord();
}

int TSTDFILE::FirstBody() {
  switch (imIndexMode) {
    case NATURAL:
    case DELETED: return DataFile::FirstRecord();
    case INDEX: return FirstIndexedRecord();
    case TABLE:
      if (myQueryIndex == nullptr || !myQueryIndex->HasKeys()) return 0;
      return FirstKey(*myQueryIndex, nullptr) && DataFile::ReadRecord();
    default: LY_ASSERT_ALWAYS(kModule); return 0;
  }
}

int TSTDFILE::NextBody() {
  switch (imIndexMode) {
    case NATURAL:
    case DELETED: return DataFile::NextRecord();
    case INDEX: return NextIndexedRecord();
    case TABLE:
      if (myQueryIndex == nullptr || !myQueryIndex->HasKeys()) return 0;
      NextKey(*myQueryIndex, nullptr);
      return DataFile::ReadRecord();
    default: LY_ASSERT_ALWAYS(kModule); return 0;
  }
}

int TSTDFILE::LastBody() {
  switch (imIndexMode) {
    case NATURAL:
    case DELETED: return DataFile::LastRecord();
    case INDEX: return LastIndexedRecord();
    case TABLE: return TableMove(&DataFile::LastKey);
    default: LY_ASSERT_ALWAYS(kModule); return 0;
  }
}

int TSTDFILE::PrevBody() {
  switch (imIndexMode) {
    case NATURAL:
    case DELETED: return myRecordNumber == 0 ? DataFile::LastRecord() : DataFile::PrevRecord();
    case INDEX: return PreviousIndexedRecord();
    case TABLE: return TableMove(&DataFile::PrevKey);
    default: LY_ASSERT_ALWAYS(kModule); return 0;
  }
}

int TSTDFILE::CurrentBody() {
  switch (imIndexMode) {
    case INDEX: return DataFile::CurrentIndexedRecord() ? FinishReadRecord() : 0;
    case TABLE: return TableMove(&DataFile::CurrentKey);
    default: LY_ASSERT_ALWAYS(kModule); return 0;
  }
}

int TSTDFILE::FirstRecord() { return GuardedMove(&TSTDFILE::FirstBody); }
int TSTDFILE::NextRecord() { return GuardedMove(&TSTDFILE::NextBody); }
int TSTDFILE::LastRecord() { return GuardedMove(&TSTDFILE::LastBody); }
int TSTDFILE::PrevRecord() { return GuardedMove(&TSTDFILE::PrevBody); }
int TSTDFILE::CurrentRecord() { return GuardedMove(&TSTDFILE::CurrentBody); }

int TSTDFILE::FirstOpenRecord() { return myNumberofRecords ? FirstBody() : 0; }

int TSTDFILE::NextOpenRecord() {
  if (myNumberofRecords == 0) return 0;
  unsigned long start = myRecordNumber;
  int ok = NextBody();
  if (ok && imIndexMode == TABLE && myRecordNumber == start) return 0;
  return ok;
}

int TSTDFILE::FirstIndexedRecord() {
  if (myRecordValidation != nullptr)
    return SearchAndAlign(myRecordValidation->byFieldNumber, myRecordValidation->Constant ? myRecordValidation->Constant : "");
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  return FirstKey(myCurrentIndex->IndexRec, nullptr) && DataFile::ReadRecord();
}

int TSTDFILE::NextIndexedRecord() {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  for (;;) {
    if (!NextKey(myCurrentIndex->IndexRec, nullptr)) return 0;
    if (QuickReadRecord() && ValidRecord(myRecordValidation)) return FinishReadRecord();
  }
}

int TSTDFILE::PreviousIndexedRecord() {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  for (;;) {
    if (!PrevKey(myCurrentIndex->IndexRec)) return 0;
    if (QuickReadRecord() && ValidRecord(myRecordValidation)) return FinishReadRecord();
  }
}

int TSTDFILE::LastIndexedRecord() {
  if (!LY_ASSERT(myCurrentIndex != NULL, kModule)) return 0;
  if (!LastKey(myCurrentIndex->IndexRec)) return 0;
  for (;;) {
    if (!QuickReadRecord()) return 0;
    if (ValidRecord(myRecordValidation)) return FinishReadRecord();
    if (!PrevKey(myCurrentIndex->IndexRec)) return 0;
  }
}

int TSTDFILE::AlignRecord(const unsigned long cdRecordNumber) {
  if (!ReOpenDataFile(OF_READ)) return 0;
  int ok = DataFile::AlignRecord(cdRecordNumber);
  CloseDataFile();
  return ok;
}

int TSTDFILE::isLastRecord() {
  // In record order the count and the records after the current one answer.
  if ((imIndexMode == NATURAL || imIndexMode == DELETED) && myRecordNumber != 0) return NoRecordAfterCurrent();
  // In the order of an index, the records after the key the walk stands on.
  if (imIndexMode == INDEX && myRecordNumber != 0 && myCurrentIndex != nullptr &&
      myCurrentIndex->IndexRec.pxIndex != nullptr && myCurrentIndex->IndexRec.pxIndex->GetCursorPlace().bHave)
    return NoKeyAfterCurrent();
  unsigned long here = myRecordNumber;
  LastRecord();
  int last = myRecordNumber == here;
  AlignRecord(here);
  return last;
}

// A look at the next record of the index from the key and record the walk
// stands on (as the next NextRecord goes on from there, whatever another
// program changed), and back: the record and the cursor are as they were.
int TSTDFILE::NoKeyAfterCurrent() {
  BPlusTree* tree = myCurrentIndex->IndexRec.pxIndex;
  const BPlusTree::CursorPlace place = tree->GetCursorPlace();
  const unsigned long here = myRecordNumber;
  const int bDeleted = myDeleteFlag;
  std::vector<char> record(lpRecordBuffer, lpRecordBuffer + myRecordSize);
  if (!ReOpenDataFile(OF_READ)) return 1;
  if (myNumberofFields != 0) DataFile::GetNumberofRecords();
  int last = 1;
  while (NextKey(myCurrentIndex->IndexRec, nullptr)) {
    if (QuickReadRecord() && ValidRecord(myRecordValidation)) {
      last = 0;
      break;
    }
  }
  CloseDataFile();
  tree->SetCursorPlace(place);
  myRecordNumber = here;
  myDeleteFlag = bDeleted;
  std::memcpy(lpRecordBuffer, record.data(), myRecordSize);
  return last;
}

int TSTDFILE::ReadRecord(const int bCloseAndCopy) {
  if (myRecordNumber == 0) {
    if (bCloseAndCopy) return 0;
    return ReOpenDataFile(OF_READWRITE);
  }
  if (myRecordNumber > myNumberofRecords) return 0;
  if (!ReOpenDataFile(bCloseAndCopy ? OF_READ : OF_READWRITE)) return 0;
  int ok = DriverReadRecord();
  if (bCloseAndCopy) {
    if (!ok) {
      CloseDataFile();
      return 0;
    }
    std::memcpy(lpRecordBufferCopy, lpRecordBuffer, myRecordSize);
    // The memos in the same step as the record (data/tablelock.h).
    int memos = !bMemosUsed || ReadMemos();
    CloseDataFile();
    if (!memos) return 0;
    return ValidRecord(myRecordValidation);
  }
  int result = ok ? ValidRecord(myRecordValidation) : 0;
  if (!result) CloseDataFile();
  return result;
}

int TSTDFILE::RecordHasChanged() {
  if (lpRecordBuffer == nullptr) return 0;
  std::vector<char> edits(lpRecordBuffer, lpRecordBuffer + myRecordSize);
  int read = ReadRecord(0);
  int changed = 0;
  if (read && myRecordNumber != 0) changed = std::memcmp(lpRecordBuffer, lpRecordBufferCopy, myRecordSize) != 0;
  if (bDataFileIsOpen) CloseDataFile();
  std::memcpy(lpRecordBuffer, edits.data(), myRecordSize);
  return changed;
}

// ---- editing ----

int TSTDFILE::SetFieldData(const char* lpcszFieldData) {
  if (!LY_ASSERT(myCurrentField != NULL, kModule)) return 0;
  const char* text = lpcszFieldData ? lpcszFieldData : "";
  const TFIELDDEF* def = myCurrentField->FieldDef;
  if (def->dwType & FT_MEMO) {
    if (!FindMemoPointer(def->lpszName)) return 0;
    std::size_t n = strnlen(text, MAX_MEMO - 1);
    std::memcpy(myCurrentMemo->MemoBuffer, text, n);
    myCurrentMemo->MemoBuffer[n] = 0;
    myCurrentMemo->FullText.clear();  // the buffer's text is the memo now
    return 1;
  }
  if (lpRecordBuffer == nullptr) return 0;
  char* dest = lpRecordBuffer + myCurrentField->lpOffset;
  pDriver->StoreField(dest, text, def, myFileCaps->byFieldExtraBytes);
  return 1;
}

int TSTDFILE::SetFieldData(const char* lpcszFieldName, const char* lpcszFieldData) {
  if (!FindFieldName(lpcszFieldName)) return 0;
  return SetFieldData(lpcszFieldData);
}

void TSTDFILE::ClearRecord() {
  DataFile::ClearRecord();
  if (IsChildFile()) FillInLinkedField();
}

void TSTDFILE::RestoreRecordCopy() {
  if (lpRecordBuffer) std::memcpy(lpRecordBuffer, lpRecordBufferCopy, myRecordSize);
}

int TSTDFILE::GetRecordData(void* aRecordBuffer) const {
  if (!LY_ASSERT(aRecordBuffer != NULL, kModule) || lpRecordBuffer == nullptr) return 0;
  std::memcpy(aRecordBuffer, lpRecordBuffer, myRecordSize);
  return 1;
}

int TSTDFILE::SetRecordData(const void* aRecordBuffer) {
  if (!LY_ASSERT(aRecordBuffer != NULL, kModule) || lpRecordBuffer == nullptr) return 0;
  std::memcpy(lpRecordBuffer, aRecordBuffer, myRecordSize);
  return 1;
}

namespace {
// The driver's record write.
int DriverWrite(DataFile* f, TableDriver* driver, HFILE h, unsigned long* recno, char* buffer,
                unsigned long* count, int* deleted) {
  f->InvalidateReadAhead();
  return driver->WriteRecord(h, recno, buffer, count, deleted);
}
int DriverDelete(DataFile* f, TableDriver* driver, HFILE h, unsigned long* recno, char* buffer,
                 unsigned long* count, int* deleted) {
  f->InvalidateReadAhead();
  return driver->RemoveRecord(h, recno, buffer, count, deleted);
}
}  // namespace

int TSTDFILE::ChangedOnOpenFile() {
  if (myRecordNumber == 0 || lpRecordBuffer == nullptr || myRecordNumber > myNumberofRecords) return 0;
  std::vector<char> edits(lpRecordBuffer, lpRecordBuffer + myRecordSize);
  int changed = DriverReadRecord() && std::memcmp(lpRecordBuffer, lpRecordBufferCopy, myRecordSize) != 0;
  std::memcpy(lpRecordBuffer, edits.data(), myRecordSize);
  return changed;
}

void TSTDFILE::ShowChangedElsewhere() {
  MessageBox(nullptr, "Unable To Update Data", "Data Has Been Changed Elsewhere", MB_SYSTEMMODAL | MB_ICONSTOP | MB_OK);
}

int TSTDFILE::WriteBody(const int bNewRecord) {
  if (bNewRecord) {
    myRecordNumber = 0;
    if (bMemosUsed) ZeroMemoIndexes();
  }
  unsigned long remembered = myRecordNumber;
  if (!OkToAddUniqueKeys(remembered)) {
    myErrorCode = DF_UNIQUE_EXISTS;
    return 0;
  }
  DeleteIndexes();
  bool written = (!bMemosUsed || WriteMemos()) &&
                 DriverWrite(this, pDriver, hfDataFile, &myRecordNumber, lpRecordBuffer, &myNumberofRecords, &myDeleteFlag);
  if (!written) {
    // A write that failed may have changed part of the table: no index is
    // taken to follow it any more.
    BreakIndexStamps();
    if (myErrorCode == 0) myErrorCode = WRITE_ERROR;
    // Nothing was written: an existing record keeps its old keys (a record
    // not yet in the table has none to put back).
    if (!bNewRecord && remembered != 0) {
      std::vector<char> edits(lpRecordBuffer, lpRecordBuffer + myRecordSize);
      std::memcpy(lpRecordBuffer, lpRecordBufferCopy, myRecordSize);
      int keep = bReIndexing;
      bReIndexing = 1;  // the stored record is not written again
      AddIndexes();
      bReIndexing = keep;
      std::memcpy(lpRecordBuffer, edits.data(), myRecordSize);
    }
    myRecordNumber = remembered;
    return 0;
  }
  // The record is on disk: the keys that follow it carry the table's new stamp.
  AdvanceIndexStamps(hfDataFile, 1);
  if (!AddIndexes()) {
    unsigned uIndexError = 0;
    for (TINDEX* p = myFirstIndex; p != nullptr && uIndexError == 0; p = p->next)
      if (p->IndexRec.pxIndex) uIndexError = p->IndexRec.pxIndex->GetError();
    if (bNewRecord) {
      // A record whose keys could not all be stored is not kept: its keys
      // come out again and the record is marked deleted (the append lock is
      // still held, so no other program has seen it as a live record for long).
      std::memcpy(lpRecordBufferCopy, lpRecordBuffer, myRecordSize);
      DeleteIndexes();
      DriverDelete(this, pDriver, hfDataFile, &myRecordNumber, lpRecordBuffer, &myNumberofRecords,
                   &myDeleteFlag);
      myRecordNumber = 0;
      myErrorCode = uIndexError ? uIndexError : static_cast<unsigned>(WRITE_ERROR);
      return 0;
    }
    // An existing record is changed on disk and stays so (its old memo
    // texts may already be overwritten, so it cannot be put back): the
    // update is made and reported made. Its keys did not all go in, so no
    // index is taken to follow the table any more; the next open rebuilds
    // them from the records. The reason stays in the error state.
    BreakIndexStamps();
    myErrorCode = uIndexError ? uIndexError : static_cast<unsigned>(WRITE_ERROR);
    if (pWirelessChanges) WriteWirelessRecord(bNewRecord);
    std::memcpy(lpRecordBufferCopy, lpRecordBuffer, myRecordSize);
    return 1;
  }
  if (pWirelessChanges) WriteWirelessRecord(bNewRecord);  // compares the copy with the record written
  std::memcpy(lpRecordBufferCopy, lpRecordBuffer, myRecordSize);
  return 1;
}

// A write on the open file under its lock (data/tablelock.h): an append
// holds the header, an update its record, from the change check to the last key.
int TSTDFILE::LockedWrite(const int bNewRecord) {
  const unsigned long dwRecord = myRecordNumber;
  if (!bNewRecord && dwRecord == 0) return 0;
  // An update also takes H (shared for xBase): a record just appended by
  // another program is visible before its keys are in, and its append holds
  // H until they are. A native update may write memos, which change H.
  if (!(bNewRecord ? LockHeader() : (LockRecord(dwRecord) && LockHeader(pDriver->Traits().bUpdateKeepsHeader)))) {
    if (!bNewRecord) UnlockRecord(dwRecord);
    myErrorCode = WRITE_ERROR;
    return 0;
  }
  DataFile::GetNumberofRecords();
  int result = 0;
  if (!bNewRecord && ChangedOnOpenFile()) ShowChangedElsewhere();
  else result = WriteBody(bNewRecord);
  UnlockHeader();
  if (!bNewRecord) UnlockRecord(dwRecord);
  return result;
}

int TSTDFILE::WriteOpenRecord(const int bNewRecord) {
  if (lpRecordBuffer == nullptr || !LY_ASSERT(bDataFileIsOpen, kModule)) return 0;
  return LockedWrite(bNewRecord);
}

int TSTDFILE::WriteRecord(const int bNewRecord) {
  if (lpRecordBuffer == nullptr) return 0;
  if (bNewRecord) myRecordNumber = 0;
  int result = 0;
  if (ReOpenDataFile(OF_READWRITE)) {
    if (TakeTableReplaced() && !bNewRecord) {
      myErrorCode = DF_TABLE_REPLACED;  // the record's number means nothing in the packed table
    } else {
      result = LockedWrite(bNewRecord);
    }
    CloseDataFile();
  }
  if (bUsedIndexes && !bNewRecord && !AlignIndex() && result && myCurrentIndex != nullptr &&
      myCurrentIndex->IndexRec.pxIndex != nullptr && myCurrentIndex->IndexRec.pxIndex->GetError() != 0) {
    // The record is stored, but the index could not be read to find it again:
    // the object has lost its place, and the caller must know.
    myErrorCode = myCurrentIndex->IndexRec.pxIndex->GetError();
    result = 0;
  }
  return result;
}

int TSTDFILE::QuickAddRecord() {
  if (lpRecordBuffer == nullptr) return 0;
  myRecordNumber = 0;
  // The append lock on the file the caller opened (data/tablelock.h).
  const int bLocked = bDataFileIsOpen && LockHeader();
  if (bDataFileIsOpen && !bLocked) {
    myErrorCode = WRITE_ERROR;
    return 0;
  }
  int result = 0;
  if (bMemosUsed) ZeroMemoIndexes();
  if (!bMemosUsed || WriteMemos()) {
    if (DriverWrite(this, pDriver, hfDataFile, &myRecordNumber, lpRecordBuffer, &myNumberofRecords, &myDeleteFlag)) {
      AdvanceIndexStamps(hfDataFile, 1);
      result = AddIndexes();
    } else {
      BreakIndexStamps();  // a write that failed may have changed part of the table
    }
  }
  if (!result && myErrorCode == 0) myErrorCode = WRITE_ERROR;
  if (bLocked) UnlockHeader();
  return result;
}


int TSTDFILE::DeleteRecord() {
  if (myRecordNumber == 0 || lpRecordBuffer == nullptr) return 0;
  // Open first, so that a table that cannot be written keeps its memos and
  // keys; the record's lock is held from the change check to the delete.
  if (!ReOpenDataFile(OF_READWRITE)) return 0;
  const unsigned long dwRecord = myRecordNumber;
  if (TakeTableReplaced()) {
    myErrorCode = DF_TABLE_REPLACED;
    CloseDataFile();
    return 0;
  }
  // R(n), then H as for an update (exclusive for a native table, whose
  // deleted list is in the header).
  if (!LockRecord(dwRecord) || !LockHeader(pDriver->Traits().bUpdateKeepsHeader)) {
    myErrorCode = WRITE_ERROR;
    CloseDataFile();
    return 0;
  }
  DataFile::GetNumberofRecords();
  if (ChangedOnOpenFile()) {
    CloseDataFile();
    MessageBox(nullptr, "Unable To Delete Record", "Record Has Been Changed Elsewhere",
               MB_SYSTEMMODAL | MB_ICONSTOP | MB_OK);
    return 0;
  }
  // The record goes even when its memos or keys could not all be removed, but
  // the delete then reports the failure.
  const int bMemosGone = DeleteMemos();
  const int bKeysGone = DeleteIndexes();

  char szOld[100] = {0};
  TFLE* keep = myCurrentField;
  if (myCurrentIndex == nullptr || FindFieldNumber(myCurrentIndex->IndexRec.byFieldNumber)) {
    if (myCurrentField != nullptr && (myCurrentField->FieldDef->dwType & FT_INRECORD_MASK)) {
      unsigned n = myCurrentField->FieldDef->wLength;
      if (n > sizeof szOld - 1) n = sizeof szOld - 1;
      std::memcpy(szOld, lpRecordBufferCopy + myCurrentField->lpOffset, n);
      szOld[n] = 0;
      ProcessFieldRead(szOld, static_cast<int>(n));
    }
  }
  myCurrentField = keep;

  int ok = DriverDelete(this, pDriver, hfDataFile, &myRecordNumber, lpRecordBuffer, &myNumberofRecords, &myDeleteFlag);
  if (!ok) BreakIndexStamps();  // its keys are gone, the record may not be
  CloseDataFile();  // ends the index stamps, then releases R(n) and H
  if (!ok) {
    ClearRecord();
    return 0;
  }
  if (pWirelessChanges) DeleteWirelessRecord();
  const int bAligned = AlignAfterDelete(szOld);
  return bMemosGone && bKeysGone ? bAligned : 0;
}

int TSTDFILE::AlignAfterDelete(const char* lpcszOldValue) {
  if (myCurrentIndex != nullptr && myCurrentIndex->IndexRec.pxIndex != nullptr) {
    unsigned long found = 0;
    Search(lpcszOldValue, &found);
    // The search leaves the index on the key after the deleted one; one key
    // back, the next move lands on it. When there is no key before it, the
    // deleted record was the first: the first record is the one after it.
    int hasPrevious = PrevKey(myCurrentIndex->IndexRec);
    if (IsChildFile()) PrevRecord();
    myRecordNumber = 0;
    if (!hasPrevious) {
      if (FirstRecord()) return 1;
      myRecordNumber = 0;
      ClearRecord();
      myDeleteFlag = 0;
      return 0;
    }
  }
  if (NextRecord()) return 1;
  if (PrevRecord()) {
    if (IsChildFile()) NextRecord();
    return 1;
  }
  if (!FirstRecord()) {
    myRecordNumber = 0;
    ClearRecord();
    myDeleteFlag = 0;
    return 0;
  }
  return 1;
}

int TSTDFILE::UndeleteRecord() {
  if (myRecordNumber == 0) return 0;
  if (!pDriver->Traits().bUndeletes) {
    // A native table puts a deleted slot on its free list and keeps nothing of
    // the record: there is nothing to restore, and no keys may be added for it.
    return 0;
  }
  if (!ReOpenDataFile(OF_READWRITE)) return 0;
  InvalidateReadAhead();
  // The record as stored decides: only a deleted record is undeleted, and its
  // keys are built from what it holds, never from what the buffer last held.
  int ok = 0;
  int keys = 1;
  if (TakeTableReplaced()) {
    myErrorCode = DF_TABLE_REPLACED;
  } else if (LockRecord(myRecordNumber) && LockHeader(1)) {
    ok = DriverReadRecord();
    if (ok && !myDeleteFlag) {
      myErrorCode = DF_NOT_DELETED;
      ok = 0;
    }
    if (ok) {
      ok = pDriver->UndeleteRecord(hfDataFile, &myRecordNumber, &myNumberofRecords, &myDeleteFlag);
      if (!ok) BreakIndexStamps();  // it may have written part of the record
    }
    if (ok) {
      lpRecordBuffer[0] = ' ';
      keys = AddIndexes();
    }
  }
  CloseDataFile();
  if (!ok) return 0;
  if (pWirelessChanges) UndeleteWirelessRecord();
  // On to a neighbour in the current order; with none, no record is current.
  if (myRecordNumber == myNumberofRecords) PrevRecord();
  else NextRecord();
  if (!ReadRecord(1)) ClearRecord();
  return keys;
}

int TSTDFILE::DeleteAllRecords() {
  if (myRecordNumber == 0) return 0;
  if (!ReOpenDataFile(OF_READWRITE)) return 0;
  // In DELETED mode every record shown is deleted already; the walk then
  // covers the records that are not, so that it ends.
  IndexModes mode = imIndexMode;
  if (imIndexMode == DELETED) imIndexMode = NATURAL;
  unsigned long previous = 0;
  int result = 1;
  while (FirstOpenRecord()) {
    if (myRecordNumber == previous && myDeleteFlag) break;  // a delete that did not take
    previous = myRecordNumber;
    const unsigned long dwRecord = myRecordNumber;
    if (!LockRecord(dwRecord) || !LockHeader(pDriver->Traits().bUpdateKeepsHeader)) {
      result = 0;
      break;
    }
    DeleteMemos();
    DeleteIndexes();
    const int ok =
        DriverDelete(this, pDriver, hfDataFile, &myRecordNumber, lpRecordBuffer, &myNumberofRecords, &myDeleteFlag);
    UnlockHeader();
    UnlockRecord(dwRecord);
    if (!ok) {
      BreakIndexStamps();
      result = 0;
      break;
    }
    if (pWirelessChanges) DeleteWirelessRecord();
  }
  imIndexMode = mode;
  ClearRecord();
  myRecordNumber = 0;
  CloseDataFile();
  return result;
}

// ---- uniqueness ----

int TSTDFILE::AssignUnique(const char* clpField, const int cbUnique) {
  TINDEX* keep = myCurrentIndex;
  TINDEX* idx = FindFieldIndex(clpField);
  if (idx) idx->IndexRec.bUnique = cbUnique;
  myCurrentIndex = keep;
  return idx != nullptr;
}

int TSTDFILE::AssignUnique(unsigned char bFieldNum, const int cbUnique) {
  TINDEX* keep = myCurrentIndex;
  TINDEX* idx = FindFieldIndex(bFieldNum);
  if (idx) idx->IndexRec.bUnique = cbUnique;
  myCurrentIndex = keep;
  return idx != nullptr;
}

int TSTDFILE::IsUniqueField(const char* clpFieldName) {
  TINDEX* idx = FindFieldIndex(clpFieldName);
  return idx ? idx->IndexRec.bUnique : 0;
}

int TSTDFILE::IsUnique(const char* clpField, char* lpKey, const int bAdding) {
  TINDEX* idx = FindFieldIndex(clpField);
  if (idx == nullptr || !idx->IndexRec.bUnique || !FindFieldName(clpField)) return 1;
  TINDEX* keep = myCurrentIndex;
  ProcessFieldWrite(lpKey);
  ProcessFieldRead(lpKey);
  myCurrentIndex = idx;
  unsigned long found = 0;
  int result = !Search(lpKey, &found) || (found == myRecordNumber && !bAdding);
  myCurrentIndex = keep;
  return result;
}

int TSTDFILE::OkToAddKey(const char* lpcszField, const char* lpcszKey, const unsigned long dwNumber) {
  TINDEX* idx = FindFieldIndex(lpcszField);
  if (idx == nullptr || !idx->IndexRec.bUnique) return 1;
  TINDEX* keep = myCurrentIndex;
  myCurrentIndex = idx;
  unsigned long found = 0;
  int ok = !Search(lpcszKey, &found) || (found == dwNumber && dwNumber != 0);
  myCurrentIndex = keep;
  return ok;
}

int TSTDFILE::OkToAddUniqueKeys(const unsigned long dwRecordNumber) {
  if (!bUsedIndexes || !FirstField()) return 1;
  do {
    if (!FieldIndexed()) continue;
    char value[MAXFIELDLENGTH + 2] = {0};
    GetFieldData(value);
    if (!OkToAddKey(myCurrentField->FieldDef->lpszName, value, dwRecordNumber)) return 0;
  } while (NextField());
  return 1;
}

// ---- key maintenance ----

int TSTDFILE::AddKey(TINDEXREC& Rec, const char* lpcszKey) {
  if (!LY_ASSERT(Rec.pxIndex != NULL, kModule)) return 0;
  char key[KEY_BUFFER_SIZE];
  ExecuteAnyKeyFilter(Rec, key, lpcszKey);
  int result = Rec.pxIndex->Add(key, myRecordNumber);
  if (!bReIndexing && Rec.pSegmentArray != nullptr && !Rec.pSegmentArray->bUsedAsKeySize) {
    // A composed key is kept in its key field too.
    if (FindFieldNumber(Rec.byFieldNumber)) {
      SetFieldData(key);
      DriverWrite(this, pDriver, hfDataFile, &myRecordNumber, lpRecordBuffer, &myNumberofRecords, &myDeleteFlag);
    }
  }
  return result;
}

int TSTDFILE::AddKey(TINDEXREC& Rec, const char* lpcszKey, const unsigned long dwNumber) {
  if (!LY_ASSERT(Rec.pxIndex != NULL, kModule)) return 0;
  char key[KEY_BUFFER_SIZE];
  ExecuteAnyKeyFilter(Rec, key, lpcszKey);
  return Rec.pxIndex->Add(key, dwNumber);
}

int TSTDFILE::RemoveKey(TINDEXREC& Rec, const char* lpcszKey) {
  if (myRecordNumber == 0) return 0;
  char key[KEY_BUFFER_SIZE];
  if (Rec.pxIndex == nullptr && Rec.pMemory != nullptr) {
    ExecuteAnyKeyFilter(Rec, key, lpcszKey);
    return Rec.pMemory->Remove(key, myRecordNumber);
  }
  if (!LY_ASSERT(Rec.pxIndex != NULL, kModule)) return 0;
  ExecuteAnyKeyFilter(Rec, key, lpcszKey);
  return Rec.pxIndex->Remove(key, myRecordNumber);
}

int TSTDFILE::RemoveKey(const char* lpcszFieldName, const char* lpcszKey) {
  if (myRecordNumber == 0 || myQueryIndex == nullptr || !myQueryIndex->HasKeys()) return 0;
  char key[KEY_BUFFER_SIZE];
  if (lpcszFieldName != nullptr) {
    TINDEX* idx = FindFieldIndex(lpcszFieldName);
    if (idx) ExecuteAnyKeyFilter(idx->IndexRec, key, lpcszKey);
    else ExecuteAnyKeyFilter(*myQueryIndex, key, lpcszKey);
  } else {
    std::snprintf(key, sizeof key, "%s", lpcszKey);
  }
  if (myQueryIndex->pxIndex == nullptr) return myQueryIndex->pMemory->Remove(key, myRecordNumber);
  return myQueryIndex->pxIndex->Remove(key, myRecordNumber);
}

int TSTDFILE::AddIndexes() {
  if (!bUsedIndexes || myCurrentIndex == nullptr) return 1;
  TINDEX* keep = myCurrentIndex;
  TFLE* keepField = myCurrentField;
  int result = 1;
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next) {
    myCurrentIndex = p;
    if (!FindFieldNumber(p->IndexRec.byFieldNumber)) continue;
    char value[MAXFIELDLENGTH + 2] = {0};
    GetFieldData(value);
    // Every index gets its key; one that could not be stored makes the write a failure.
    if (!AddKey(p->IndexRec, value)) result = 0;
  }
  myCurrentIndex = keep;
  myCurrentField = keepField;
  return result;
}

int TSTDFILE::DeleteIndexes() {
  if (!bUsedIndexes || myCurrentIndex == nullptr || myRecordNumber == 0) return 1;
  TINDEX* keep = myCurrentIndex;
  TFLE* keepField = myCurrentField;
  int result = 1;
  std::vector<char> value(myFileCaps->wMaxCharacterLength + 2u, 0);
  bUseOldData = 1;
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next) {
    myCurrentIndex = p;
    if (!FindFieldNumber(p->IndexRec.byFieldNumber)) continue;
    unsigned n = myCurrentField->FieldDef->wLength;
    if (n > value.size() - 2) n = static_cast<unsigned>(value.size() - 2);
    std::fill(value.begin(), value.end(), 0);
    std::memcpy(value.data(), lpRecordBufferCopy + myCurrentField->lpOffset, n);
    ProcessFieldRead(value.data());
    // A key that is not there is no failure; an index that could not be written is.
    if (!RemoveKey(p->IndexRec, value.data()) && p->IndexRec.pxIndex != nullptr && p->IndexRec.pxIndex->GetError() != 0)
      result = 0;
  }
  bUseOldData = 0;
  myCurrentIndex = keep;
  if (myTableActive && myQueryIndex != nullptr && myQueryIndex->HasKeys()) {
    if (bSequentialSearch) {
      char number[16];
      std::snprintf(number, sizeof number, "%lu", myRecordNumber);
      RemoveKey(nullptr, number);
    } else if (myQueryIndex->byFieldNumber != 255 && FindFieldNumber(myQueryIndex->byFieldNumber)) {
      unsigned n = myCurrentField->FieldDef->wLength;
      if (n > value.size() - 2) n = static_cast<unsigned>(value.size() - 2);
      std::fill(value.begin(), value.end(), 0);
      std::memcpy(value.data(), lpRecordBufferCopy + myCurrentField->lpOffset, n);
      ProcessFieldRead(value.data());
      RemoveKey(*myQueryIndex, value.data());
    }
  }
  myCurrentField = keepField;
  return result;
}

int TSTDFILE::SetIndexCache(int bCache) {
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.pxIndex) p->IndexRec.pxIndex->SetMultiUser(!bCache);
  return 1;
}

int TSTDFILE::MakeAllIndexesMultiUser() {
  if (!bUsedIndexes) return 1;
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.pxIndex) p->IndexRec.pxIndex->SetMultiUser(1);
  return 1;
}

// ---- memos ----

int TSTDFILE::WriteMemos() {
  if (!bMemosUsed) return 1;
  if (myFirstField == nullptr) return 0;
  TFLE* keep = myCurrentField;
  const unsigned len = myFileCaps->bMemoPtrLength;
  int result = 1;
  TFLE* p = myFirstField;
  do {
    if (p->FieldDef->dwType & FT_MEMO) {
      myCurrentField = p;
      UpdateMyMemoPointerBuffer();
      FindMemoPointer(p->FieldDef->lpszName);
      TMEMO* m = myCurrentMemo;
      // A stored record keeps the memos it has not changed: their texts stay
      // where they are, whatever their length.
      if (myRecordNumber != 0 && std::strcmp(m->MemoBuffer, m->lpszBufferCopy) == 0) {
        p = p->next;
        continue;
      }
      if (!ReOpenMemoFile(OF_READWRITE)) {
        result = 0;
        break;
      }
      int ok = 0;
      ok = pDriver->WriteMemoText(myMemoFile, m, myMemoPointerBuffer);
      CloseMemoFile();
      if (!ok) {
        // The record keeps its old pointer; the caller abandons the record
        // write. The native driver shows nothing itself: its reason is shown here.
        if (!pDriver->Traits().bShowsOwnErrors) ReportNativeError("WriteMemo");
        result = 0;
        break;
      }
      // The pointer alone, right-aligned in the field and padded with blanks.
      char pointer[32];
      std::size_t n = strnlen(myMemoPointerBuffer, len);
      std::size_t start = 0;
      while (start < n && myMemoPointerBuffer[start] == ' ') ++start;
      std::size_t digits = n - start;
      std::memset(pointer, ' ', len);
      std::memcpy(pointer + (len - digits), myMemoPointerBuffer + start, digits);
      std::memcpy(lpRecordBuffer + p->lpOffset, pointer, len);
    }
    p = p->next;
  } while (p != myFirstField && p != nullptr);
  myCurrentField = keep;
  return result;
}

int TSTDFILE::DeleteMemos() {
  if (myFirstField == nullptr) return 0;
  if (!bMemosUsed) return 1;
  int result = 1;
  TFLE* p = myFirstField;
  do {
    if (p->FieldDef->dwType & FT_MEMO) {
      FindMemoPointer(p->FieldDef->lpszName);
      char pointer[16] = {0};
      unsigned len = myFileCaps->bMemoPtrLength < 15 ? myFileCaps->bMemoPtrLength : 15;
      if (p->FieldDef->wLength < len) len = p->FieldDef->wLength;  // never past the field
      std::memcpy(pointer, lpRecordBuffer + p->lpOffset, len);
      std::uint32_t dwSlot = 0;
      // Only a chain the pointer names is freed: a blank or damaged pointer names none.
      if (pDriver->Traits().bFreesMemos && ParseMemoPointer(pointer, len, &dwSlot) == MemoPointer::Memo &&
          ReOpenMemoFile(OF_READWRITE)) {
        result = pDriver->RemoveMemo(myMemoFile, pointer);
        CloseMemoFile();
      }
    }
    p = p->next;
  } while (p != myFirstField && p != nullptr);
  return result;
}

// ---- child tables and criteria ----

int TSTDFILE::SetRecordValidationCriteria(TQI* aQueryItem) {
  ClearRecordValidationCriteria();
  myRecordValidation = aQueryItem;
  LY_ASSERT(imIndexMode == INDEX, kModule);
  imIndexMode = INDEX;
  if (aQueryItem != nullptr && aQueryItem->Constant != nullptr && aQueryItem->Constant[0] != 0 && FirstRecord())
    return 1;
  ClearRecord();
  myRecordNumber = 0;
  return 0;
}

void TSTDFILE::ClearRecordValidationCriteria() {
  DestroyCompleteQuery(myRecordValidation);
  myRecordValidation = nullptr;
}

const char* TSTDFILE::GetLinkingField() {
  if (myRecordValidation == nullptr) return nullptr;
  unsigned n = myRecordValidation->byFieldNumber;
  if (n == 0 || n > myNumberofFields || FieldArray == nullptr) return nullptr;
  return FieldArray[n - 1]->FieldDef->lpszName;
}

int TSTDFILE::FillInLinkedField() {
  if (myRecordValidation == nullptr || lpRecordBuffer == nullptr) return 0;
  unsigned n = myRecordValidation->byFieldNumber;
  if (n == 0 || n > myNumberofFields) return 0;
  TFLE* keep = myCurrentField;
  FindFieldNumber(static_cast<unsigned char>(n));
  SetFieldData(myRecordValidation->Constant);
  std::memcpy(lpRecordBufferCopy, lpRecordBuffer, myRecordSize);
  myCurrentField = keep;
  return 1;
}

int TSTDFILE::ValidRecord(TQI* FirstQueryItem) {
  switch (imIndexMode) {
    case DELETED:
      if (!myDeleteFlag) return 0;
      break;
    case INDEX: break;
    case NATURAL:
    case TABLE:
      if (myDeleteFlag) return 0;
      break;
    default: LY_ASSERT_ALWAYS(kModule); return 0;
  }
  TFLE* keep = myCurrentField;
  int ok = 1;
  for (const TQI* q = FirstQueryItem; q != nullptr && ok; q = q->next) {
    if (q->byFieldNumber == 0 || q->byFieldNumber > myNumberofFields) {
      ok = 0;
      break;
    }
    FindFieldNumber(q->byFieldNumber);
    ok = RecordAndKeysMatch(*q);
  }
  myCurrentField = keep;
  return ok;
}

// Numbers, dates and times (the fields with numeric keys) compare as the
// numbers they spell; every other field, logical fields included, as text,
// the comparison its index's keys have too.
int TSTDFILE::ValuesMatch(const char* lpcszConstant, const TCOMP Operator, const char* szData) {
  if (myCurrentField == nullptr) return 0;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  if (!(def->dwType & FT_NUMERIC_KEY_MASK)) return CharCompare(szData, lpcszConstant, Operator);
  if (def->bDecimalPlaces != 0) return RealCompare(szData, lpcszConstant, Operator);
  return NumericCompare(szData, lpcszConstant, Operator);
}

int TSTDFILE::RecordMatches(const char* lpcszConstant, const TCOMP Operator) {
  char value[MAXFIELDLENGTH + 2] = {0};
  if (myCurrentField != nullptr && (myCurrentField->FieldDef->dwType & FT_MEMO)) {
    std::vector<char> memo(MAX_MEMO + 1, 0);
    GetFieldData(memo.data());
    return ValuesMatch(lpcszConstant ? lpcszConstant : "", Operator, memo.data());
  }
  GetFieldData(value);
  return ValuesMatch(lpcszConstant ? lpcszConstant : "", Operator, value);
}

// The field's own value decides, whether or not its index has a key filter:
// a filtered key answers containment by its case, and a cut one ranges
// differently.
int TSTDFILE::RecordAndKeysMatch(const TQI& QueryItem) {
  return RecordMatches(QueryItem.Constant, RawComparison(QueryItem));
}

// ---- the query index record ----

int TSTDFILE::InitQueryTable() {
  delete myQueryIndex;
  myQueryIndex = new TINDEXREC;
  return 1;
}

void TSTDFILE::DoneQueryTable() {
  if (myQueryIndex == nullptr) return;
  if (myQueryIndex->pxIndex != nullptr) {
    myQueryIndex->CloseTree();
    OFSTRUCT ofs;
    if (myQueryIndex->FileName[0]) OpenFile(myQueryIndex->FileName, &ofs, OF_DELETE);
  }
  delete myQueryIndex;
  myQueryIndex = nullptr;
  myTableActive = 0;
}

// ---- accessors ----

int TSTDFILE::GetFileCaps(TFILECAPS* aFileCaps) const {
  if (myFileCaps == nullptr || aFileCaps == nullptr) return 1;
  *aFileCaps = *myFileCaps;
  return 0;
}

int TSTDFILE::GetFileName(char* lpszFileName, std::size_t cchFileName) const {
  std::snprintf(lpszFileName, cchFileName, "%s", lpDataFileName);
  return lpDataFileName[0] != 0;
}

unsigned long TSTDFILE::GetNumberofRecords() {
  if (myNumberofFields != 0 && ReOpenDataFile(OF_READ)) {
    DataFile::GetNumberofRecords();
    CloseDataFile();
  }
  return myNumberofRecords;
}

int TSTDFILE::GetCurrentIndexField(char* lpszFieldName) {
  lpszFieldName[0] = 0;
  if (myCurrentIndex == nullptr) return 0;
  TFLE* keep = myCurrentField;
  unsigned n = myCurrentIndex->IndexRec.byFieldNumber;
  if (n >= 1 && n <= myNumberofFields) {
    myCurrentField = FieldArray[n - 1];
    GetFieldName(lpszFieldName);
  }
  myCurrentField = keep;
  return lpszFieldName[0] != 0;
}

int TSTDFILE::GetFieldName(char* lpszFieldName) const {
  if (myCurrentField == nullptr) {
    lpszFieldName[0] = 0;
    return 0;
  }
  unsigned max = myFileCaps ? myFileCaps->bMaxFieldNameLength : 10;
  std::snprintf(lpszFieldName, max + 1, "%s", myCurrentField->FieldDef->lpszName ? myCurrentField->FieldDef->lpszName : "");
  return 1;
}

int TSTDFILE::GetFieldPicture(char* lpszFieldPicture, std::size_t cchPicture) const {
  if (myCurrentField == nullptr) {
    if (cchPicture) lpszFieldPicture[0] = 0;
    return 0;
  }
  const char* pic = myCurrentField->FieldDef->lpszPicture;
  std::snprintf(lpszFieldPicture, cchPicture, "%s", pic ? pic : "");
  return 1;
}

unsigned TSTDFILE::GetFieldPictureLength() const {
  if (myCurrentField == nullptr) return 0;
  const char* pic = myCurrentField->FieldDef->lpszPicture;
  return static_cast<unsigned>((pic ? std::strlen(pic) : 0) + 1);
}

unsigned TSTDFILE::GetFieldDecimalPlaces() const {
  return myCurrentField ? myCurrentField->FieldDef->bDecimalPlaces : 65535u;
}

int TSTDFILE::GetMemoFileName(char* lpszFileName) const {
  return pDriver->MakeMemoFileName(lpszFileName, DF_PATH_SIZE);
}

int TSTDFILE::GetHeaderFileName(char* lpszFileName, std::size_t cchFileName) const {
  if (pDriver->Traits().bHeaderFile) AppendExt(lpszFileName, cchFileName, "NOTHING.M3C");
  return 1;
}
