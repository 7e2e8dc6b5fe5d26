// DataFile core: construction, the table file, the header, the field list,
// field data, record reads and record-number navigation, error boxes.
#include "data/datafile.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/datastrings.h"
#include "data/tablelock.h"
#include "platform/fileat.h"
#include "platform/filelock.h"
#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "storage/btree.h"
#include "storage/lyc3.h"
#include "storage/mxb.h"
#include "storage/recfile.h"

namespace {
constexpr const char* kModule = "DATAFILE.CPP";
// Shared by all DataFile objects of the process. While it is set, a constructor neither reads the
// memo header nor makes a missing memo file, so SetLookOnly has to be called before the object is
// built.
bool g_bLookOnly = false;
}

// A null source counts as an empty name and succeeds. A name must be shorter than DF_PATH_SIZE so
// that its terminator fits; a longer one leaves the destination empty and gives false, never a
// cut-off name.
bool DataFile::CopyPath(char* lpszDest, const char* lpcszSource) {
  std::size_t n = lpcszSource ? std::strlen(lpcszSource) : 0;
  if (n >= static_cast<std::size_t>(DF_PATH_SIZE)) {
    lpszDest[0] = 0;
    return false;
  }
  if (n) std::memcpy(lpszDest, lpcszSource, n);
  lpszDest[n] = 0;
  return true;
}

// A constructor cannot return a failure, so the outcome is left in myErrorCode. The driver has to
// exist before InitFileCaps, ReadHeader and the memo steps, because they all work through it.
DataFile::DataFile(const char* lpcszDLLName, const char* lpcszFileName, const int bUseIndexes) {
  bUsedIndexes = bUseIndexes;
  pDriver = nullptr;
  myMemoFile = 0;
  myNumberofIndexes = 0;
  myFileCaps = nullptr;
  myNumberofFields = 0;
  myMemoPointerBuffer = nullptr;
  myQueryIndex = nullptr;
  hfDataFile = 0;
  lFileNameOffset = -1;
  EnsureDataStrings();

  // The comparison ignores case. Any other name, and a null one too, gives the LYC3 driver.
  if (lpcszDLLName != nullptr && strcasecmp(lpcszDLLName, "MXB.DLL") == 0)
    pDriver = new MXB(nullptr, ofDataFile);
  else
    pDriver = new LYC3();

  bool pathOk = CopyPath(lpDataFileName, lpcszFileName) && CopyPath(myMemoFileName, lpcszFileName);
  NullSomeFields();
  imIndexMode = NATURAL;
  // This sets myErrorCode back to 0, so it has to run before a refused path stores
  // DF_PATH_TOO_LONG.
  InitFileCaps();
  if (!pathOk || lpDataFileName[0] == 0) {
    // A name too long for the buffers (or none) is refused: no file is touched.
    lpDataFileName[0] = 0;
    // The second copy is skipped when the first one fails, so the memo name is emptied here as
    // well.
    myMemoFileName[0] = 0;
    myErrorCode = DF_PATH_TOO_LONG;
    return;
  }

  if (DataFileExists())
    ReadHeader();
  else
    CreateDataFile();

  if (MemoUsed()) {
    const bool bReadOnly = pDriver->ReadOnly();
    if (pDriver->Traits().bSeparateMemoFile)
      pDriver->MakeMemoFileName(myMemoFileName, sizeof myMemoFileName);
    else
      std::strcpy(myMemoFileName, lpDataFileName);
    // From here on FinishReadRecord ends each full read with ReadMemos.
    bMemosUsed = 1;
    bSeparateMemoFile = pDriver->Traits().bSeparateMemoFile;
    if (!AllocateMemoBuffers()) return;
    if (MemoFileExists()) {
      if (!g_bLookOnly) ReadMemoHeader();
    } else if (bReadOnly) {
      // Read only: a missing .FPT is not made; its memos cannot be read.
    } else if (!g_bLookOnly && !CreateMemoFile()) {
      return;
    }
  }
  myCurrentField = myFirstField;
  RenumberFields(0);
}

// Handles and watches go first, while the members that describe them still stand; the driver is
// deleted only after the buffers, memos, indexes and field list are gone.
DataFile::~DataFile() {
  DropKeptHandle();
  DropKeptMemoHandle();
  if (hfMaintenance >= 0) _lclose(hfMaintenance);
  hfMaintenance = -1;
  myMaintenance = 0;
  DoneFileCaps();
  FreeRecordBuffers();
  DoneMemo();
  if (bUsedIndexes) DoneIndexes();
  DoneFieldList();
  delete pDriver;
  // CreateDataFile leaves a table of zero bytes until a header is written. If that never happened,
  // the empty file is deleted here instead of being found as an existing table next time. A
  // refused path was emptied by the constructor and is passed over.
  if (lpDataFileName[0] != 0) {
    OFSTRUCT ofs;
    HFILE h = OpenFile(lpDataFileName, &ofs, OF_READ);
    if (h != HFILE_ERROR) {
      long length = _filelength(h);
      _lclose(h);
      if (length == 0) OpenFile(lpDataFileName, &ofs, OF_DELETE);
    }
  }
}

// Overwrites the pointers without freeing what they point to, so it belongs to construction only;
// on an object in use it would lose the buffers, the field list and the indexes.
void DataFile::NullSomeFields() {
  myCurrentIndex = nullptr;
  myFirstIndex = nullptr;
  myErrorCode = 0;
  myNumberofRecords = 0;
  myRecordNumber = 0;
  myRecordSize = 0;
  bMemosUsed = 0;
  myDeleteFlag = 0;
  bDataFileIsOpen = 0;
  bSeparateMemoFile = 0;
  myCurrentField = nullptr;
  myFirstField = nullptr;
  myCurrentMemo = nullptr;
  myFirstMemo = nullptr;
  lpRecordBuffer = nullptr;
  lpRecordBufferCopy = nullptr;
  FieldArray = nullptr;
  szPrimaryKey[0] = 0;
  byPrimaryKey = 255;
}

bool DataFile::UsesXBase() const { return std::strcmp(pDriver->DLLName(), "MXB.DLL") == 0; }

int DataFile::InitFileCaps() {
  myFileCaps = new TFILECAPS();
  pDriver->GetFileCaps(myFileCaps);
  myErrorCode = 0;
  return 1;
}

void DataFile::DoneFileCaps() {
  delete myFileCaps;
  myFileCaps = nullptr;
}

// Gives both buffers or neither: when one allocation fails the other is released too. Old buffers
// are freed first, so the method can run again after a header with another record size is read.
int DataFile::InitRecordBuffers() {
  FreeRecordBuffers();
  // The extra byte stays 0, since ClearRecord clears only myRecordSize bytes. It also keeps the
  // request above zero bytes when the record size is 0, where calloc may return null and look like
  // a failure.
  lpRecordBuffer = static_cast<char*>(std::calloc(myRecordSize + 1, 1));
  lpRecordBufferCopy = static_cast<char*>(std::calloc(myRecordSize + 1, 1));
  if (lpRecordBuffer == nullptr || lpRecordBufferCopy == nullptr) {
    FreeRecordBuffers();
    return 0;
  }
  myErrorCode = 0;
  ClearRecord();
  return 1;
}

void DataFile::FreeRecordBuffers() {
  std::free(lpRecordBuffer);
  std::free(lpRecordBufferCopy);
  lpRecordBuffer = nullptr;
  lpRecordBufferCopy = nullptr;
}

// ---- the table file ----

int DataFile::ReOpenDataFile(const unsigned short cwRWMode) {
  // Opens do not nest: each successful call needs its CloseDataFile before the next one. There are
  // three ways in, from cheapest to dearest: the kept handle without a lock, the kept handle
  // locked again, and a fresh open by name.
  if (!LY_ASSERT(!bDataFileIsOpen, kModule)) return 0;
  if (lpDataFileName[0] == 0) {
    myErrorCode = DF_PATH_TOO_LONG;
    return 0;
  }
  // OF_READ is 0 and cannot be tested as a bit, so the two access bits are masked out and
  // compared. OF_READWRITE is 2, and 2 & 3 gives 2, which is not a read.
  const bool bRead = (cwRWMode & 3) == OF_READ;
  if (bRead && iQuietWanted == 2 && QuietStepPossible()) {
    // Nothing wrote the file since a step that took the whole way: this one
    // runs on the kept handle as it is (data/tablelock.h, quiet read steps).
    hfDataFile = hfKept;
    // The block survives into a quiet step only when it was read under a watch on this very handle
    // and that watch has seen no change.
    if (!(bAheadTrusted && bAheadWatched && hfWatched == hfKept && !myWatch.MayHaveChanged())) InvalidateReadAhead();
    bReadStep = true;
    bQuietStep = true;
    bQuietBroken = false;
    bQuietHeld = false;
    myHeaderLocks = 0;
    bDataFileIsOpen = 1;
    // The indexes get the address of bQuietBroken, so that they too can call off the quiet step.
    SetIndexesQuietOnly(true);
    return 1;
  }
  bool bKept = false;
  // The order matters: the gate is locked first and the name compared afterwards. BeginMaintenance
  // takes the same gate exclusively, so once the shared lock is held the answer about the name
  // stays good against anyone who replaces the table under that lock.
  if (bRead && hfKept >= 0 && myMaintenance == 0) {
    // The handle of the last read step, if the name still gives its file.
    if (platform::LockRegion(hfKept, tablelock::kGateOffset, tablelock::kGateLength, platform::LockKind::Shared,
                             true) &&
        platform::SameFileAsPath(hfKept, lpDataFileName)) {
      hfDataFile = hfKept;
      bKept = true;
    } else {
      DropKeptHandle();
    }
  }
  if (!bKept) {
    InvalidateReadAhead();
    for (int iTry = 0;; ++iTry) {
      hfDataFile = OpenFile(lpDataFileName, &ofDataFile, cwRWMode | OF_REOPEN);
      if (hfDataFile == HFILE_ERROR) {
        myErrorCode = ofDataFile.nErrCode;
        hfDataFile = 0;
        return 0;
      }
      if (myMaintenance > 0) break;  // this object holds the table already
      if (!platform::LockRegion(hfDataFile, tablelock::kGateOffset, tablelock::kGateLength,
                                platform::LockKind::Shared, true)) {
        _lclose(hfDataFile);
        hfDataFile = 0;
        myErrorCode = READ_ERROR;
        return 0;
      }
      // A pack may have put another file in place while this one waited.
      if (platform::SameFileAsPath(hfDataFile, lpDataFileName) || iTry >= 100) break;
      // Closing also lets go of the shared lock on the file that was replaced; the next turn opens
      // whatever file the name gives by then.
      _lclose(hfDataFile);
    }
  }
  if (bRead && iQuietWanted != 0 && myMaintenance == 0) {
    // Under the lock, the name checked, nothing read yet: whatever anyone
    // writes from now on shows on the watch (quiet steps).
    if (hfStepWatched != hfDataFile) {
      myStepWatch.Stop();
      hfStepWatched = myStepWatch.Watch(hfDataFile) ? hfDataFile : -1;
    }
    // QuietStepPossible builds on this flag: it is true only when the watch was running from
    // before the first read of this step.
    bStepWatchHolds = hfStepWatched == hfDataFile && myStepWatch.Reset();
    if (!myStepWatch.Watching()) hfStepWatched = -1;
  }
  llOpenClock = platform::ClockNanoseconds();
  platform::FileView view;
  if (platform::GetFileView(hfDataFile, &view)) {
    // A file number of 0 means that no table has been seen yet, so the first open does not count
    // as a replacement. The flag stays set over later opens until TakeTableReplaced collects it.
    if (myFileNumber != 0 && (view.qwDevice != myFileDevice || view.qwFile != myFileNumber)) bTableReplaced = 1;
    myFileDevice = view.qwDevice;
    myFileNumber = view.qwFile;
  } else {
    view = platform::FileView();
    llOpenClock = 0;  // nothing read in this step outlasts it
  }
  // The block read ahead in an earlier step holds while the file is unchanged.
  const bool bAheadHolds = bAheadWatched ? hfWatched == hfDataFile && !myWatch.MayHaveChanged()
                                         : llOpenClock != 0 && view == myAheadView;
  // The block outlives the step only when the handle is the same, LoadReadAhead trusted the block,
  // and the file is unchanged. A watched block is proved by its watch, an unwatched one by
  // comparing the file's view with the one stored beside it.
  if (!(bKept && bAheadTrusted && bAheadHolds)) InvalidateReadAhead();
  // LoadReadAhead compares the file with this view later in the step, to tell whether it changed
  // while the step ran.
  myOpenView = view;
  bReadStep = bRead && myMaintenance == 0;
  myHeaderLocks = 0;
  bDataFileIsOpen = 1;
  // The matching EndIndexStamps runs in CloseDataFile, before the handle is closed.
  if (cwRWMode & (OF_WRITE | OF_READWRITE)) BeginIndexStamps(hfDataFile);
  return 1;
}

// The plain flags are tested first, so the watch is asked only when everything else already allows
// a quiet step.
bool DataFile::QuietStepPossible() {
  return myMaintenance == 0 && !bDataFileIsOpen && hfKept >= 0 && bStepWatchHolds && hfStepWatched == hfKept &&
         !myStepWatch.MayHaveChangedChecked();
}

void DataFile::ForgetStepWatch() {
  myStepWatch.Stop();
  hfStepWatched = -1;
  bStepWatchHolds = false;
}

// A null pointer ends the quiet mode of the indexes. Entries whose index object does not exist are
// passed over.
void DataFile::SetIndexesQuietOnly(bool bOn) {
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.pxIndex != nullptr) p->IndexRec.pxIndex->SetQuietOnly(bOn ? &bQuietBroken : nullptr);
}

// The watches stop before the handle closes. A later open may be given the same handle number, and
// a watch still recorded under it would then seem to vouch for another file.
void DataFile::DropKeptHandle() {
  if (hfStepWatched == hfKept) ForgetStepWatch();
  if (hfWatched == hfKept) {
    myWatch.Stop();
    hfWatched = -1;
  }
  if (hfKept >= 0) _lclose(hfKept);
  hfKept = -1;
  InvalidateReadAhead();
}

// Answers between steps only, when the table is closed and a kept handle remains. It takes no lock
// and reads no records.
bool DataFile::ReadAheadStillValid() {
  if (myAheadCount == 0 || !bAheadTrusted || hfKept < 0 || bDataFileIsOpen || myMaintenance > 0) return false;
  if (bAheadWatched) return hfWatched == hfKept && !myWatch.MayHaveChanged();
  platform::FileView view;
  return platform::GetFileView(hfKept, &view) && view == myAheadView;
}

// Reading the flag clears it, so a replacement is reported to one caller only.
int DataFile::TakeTableReplaced() {
  int b = bTableReplaced;
  bTableReplaced = 0;
  return b;
}

void DataFile::SetLookOnly(bool bLookOnly) { g_bLookOnly = bLookOnly; }
bool DataFile::LookOnly() { return g_bLookOnly; }

bool DataFile::IndexNeedsRebuild(unsigned uError) { return uError == BT_INDEX_OPEN; }

// Calls nest, and only the outermost one touches the file. An inner call therefore gets the kind
// of lock the outermost call asked for, whatever its own bShared says.
int DataFile::LockHeader(int bShared) {
  if (!bDataFileIsOpen) return 0;
  if (myHeaderLocks++ > 0) return 1;
  const std::int64_t len = pDriver->Traits().dwHeaderBytes;
  if (platform::LockRegion(hfDataFile, 0, len, bShared ? platform::LockKind::Shared : platform::LockKind::Exclusive,
                           true))
    return 1;
  // The count goes back to 0 on failure, so the next call tries for the lock again instead of
  // believing it is held.
  myHeaderLocks = 0;
  return 0;
}

void DataFile::UnlockHeader() {
  // Only the last of the nested calls unlocks. CloseDataFile sets the count to 0, so an unlock
  // that comes after the close does nothing.
  if (myHeaderLocks == 0 || --myHeaderLocks > 0 || !bDataFileIsOpen) return;
  const std::int64_t len = pDriver->Traits().dwHeaderBytes;
  platform::UnlockRegion(hfDataFile, 0, len);
}

// Record numbers start at 1, and 0 means no record. Unlike header locks these are not counted, so
// a single UnlockRecord ends the lock however often it was taken.
int DataFile::LockRecord(unsigned long dwRecord) {
  if (!bDataFileIsOpen || dwRecord == 0) return 0;
  std::int64_t off = 0, len = 0;
  pDriver->RecordRegion(dwRecord, &off, &len);
  return platform::LockRegion(hfDataFile, off, len, platform::LockKind::Exclusive, true) ? 1 : 0;
}

void DataFile::UnlockRecord(unsigned long dwRecord) {
  if (!bDataFileIsOpen || dwRecord == 0) return;
  std::int64_t off = 0, len = 0;
  pDriver->RecordRegion(dwRecord, &off, &len);
  platform::UnlockRegion(hfDataFile, off, len);
}

// Takes the gate exclusively on a handle of its own and keeps that handle open, since the lock
// lives as long as the handle. Nested calls only raise the count, and each successful call needs
// one EndMaintenance.
int DataFile::BeginMaintenance() {
  if (myMaintenance > 0) return ++myMaintenance;
  if (lpDataFileName[0] == 0) return 0;
  for (int iTry = 0; iTry < 100; ++iTry) {
    OFSTRUCT ofs;
    HFILE h = OpenFile(lpDataFileName, &ofs, OF_READWRITE);
    if (h == HFILE_ERROR) return 0;
    if (!platform::LockRegion(h, tablelock::kGateOffset, tablelock::kGateLength, platform::LockKind::Exclusive,
                              true)) {
      _lclose(h);
      return 0;
    }
    // The lock is worth something only on the file the name now gives. If another file took its
    // place during the wait, this one is closed and the open tried again, up to 100 times in all.
    if (platform::SameFileAsPath(h, lpDataFileName)) {
      hfMaintenance = h;
      myMaintenance = 1;
      return 1;
    }
    _lclose(h);
  }
  return 0;
}

void DataFile::EndMaintenance() {
  // With three nested BeginMaintenance calls the first two calls here only lower the count; the
  // third closes the handle and with it gives up the lock.
  if (myMaintenance == 0 || --myMaintenance > 0) return;
  if (hfMaintenance >= 0) _lclose(hfMaintenance);
  hfMaintenance = -1;
}

// There are three endings: a quiet step leaves its handle as it was, a plain read step unlocks its
// handle and keeps it, and everything else truly closes the file.
int DataFile::CloseDataFile() {
  if (!LY_ASSERT(bDataFileIsOpen, kModule)) return 0;
  if (bQuietStep) {
    // Held when nothing was written meanwhile and every part of it was quiet.
    bQuietStep = false;
    bReadStep = false;
    SetIndexesQuietOnly(false);
    // Called before the verdict on the step, while the table still counts as open.
    if (pfnQuietStepEnds != nullptr) pfnQuietStepEnds();
    bQuietHeld = !bQuietBroken && !myStepWatch.MayHaveChanged();
    // A step that did not hold also clears bStepWatchHolds, so no further quiet step can start
    // until a full read step has reset the watch.
    if (bQuietHeld)
      ++dwQuietSteps;
    else
      bStepWatchHolds = false;
    // The handle still belongs to hfKept, and a quiet step took no gate lock, so there is nothing
    // to close or unlock.
    bDataFileIsOpen = 0;
    hfDataFile = 0;
    return 1;
  }
  // A header lock still held, or an open stamp bracket, sends a read step to the real close below,
  // because only closing the handle is sure to release whatever it still holds.
  if (bReadStep && !bStampBracket && myHeaderLocks == 0) {
    // A step that only read: its handle (and block) is kept for the next
    // step, its lock let go.
    bReadStep = false;
    platform::UnlockRegion(hfDataFile, tablelock::kGateOffset, tablelock::kGateLength);
    if (hfKept != hfDataFile) {
      // A handle kept from before (left unused while this object held the
      // table for maintenance) gives way to this one; the block stays.
      if (hfWatched == hfKept) {
        myWatch.Stop();
        hfWatched = -1;
      }
      if (hfKept >= 0 && hfStepWatched == hfKept) ForgetStepWatch();
      if (hfKept >= 0) _lclose(hfKept);
      hfKept = hfDataFile;
    }
    bDataFileIsOpen = 0;
    hfDataFile = 0;
    return 1;
  }
  bReadStep = false;
  // The handle about to be closed must not stay on record as the kept one or as a watched one; the
  // next step would otherwise use a dead handle.
  if (hfDataFile == hfKept) hfKept = -1;
  if (hfDataFile == hfWatched) {
    myWatch.Stop();
    hfWatched = -1;
  }
  if (hfDataFile == hfStepWatched) ForgetStepWatch();
  InvalidateReadAhead();
  // The stamps work through the table's handle, so they have to be finished before it closes.
  if (bStampBracket) EndIndexStamps(hfDataFile);
  myHeaderLocks = 0;  // the close releases every lock taken through the handle
  if (_lclose(hfDataFile) != 0) {
    // The handle is gone either way: count the file as closed.
    myErrorCode = DF_CLOSE_FAILED;
    bDataFileIsOpen = 0;
    hfDataFile = 0;
    return 0;
  }
  bDataFileIsOpen = 0;
  hfDataFile = 0;
  return 1;
}

int DataFile::DataFileExists() {
  return OpenFile(lpDataFileName, &ofDataFile, OF_EXIST) != HFILE_ERROR ? 1 : 0;
}

// OF_CREATE empties a file that already exists, so the constructor comes here only after
// DataFileExists found none.
int DataFile::CreateDataFile() {
  HFILE h = OpenFile(lpDataFileName, &ofDataFile, OF_CREATE);
  if (h == HFILE_ERROR) {
    myErrorCode = ofDataFile.nErrCode;
    HandleError(2050, myErrorCode);
    return 0;
  }
  hfDataFile = h;
  // The new handle is passed off as an open table so that CloseDataFile does the closing and
  // reports a close that fails.
  bDataFileIsOpen = 1;
  return CloseDataFile();
}

// For a back-up header hFile is another file, yet the driver is still given the table's own name,
// field list and record count.
int DataFile::DriverHeader(bool bWrite, HFILE hFile) {
  return bWrite ? pDriver->WriteTableHeader(hFile, lpDataFileName, &myFirstField, &myRecordSize, &myNumberofRecords)
                : pDriver->ReadTableHeader(hFile, lpDataFileName, &myFirstField, &myRecordSize, &myNumberofRecords);
}

int DataFile::ReadHeader() {
  // An error already on record stops the read, so the first cause is kept.
  if (myErrorCode != 0) return 0;
  if (!ReOpenDataFile(OF_READ)) return 0;
  DoneFieldList();
  int ok = DriverHeader(false, hfDataFile);
  // The table is closed before any error box appears; otherwise the gate would stay locked while
  // the box waits for an answer.
  CloseDataFile();
  if (!ok) {
    if (pDriver->GetError() != 0) ReportNativeHeaderError();
    // A header refused half-way may have left some fields in the list, so the list is emptied
    // again.
    DoneFieldList();
    return 0;
  }
  RenumberFields(0);
  // The buffers can be made only now, because their size comes from the header just read.
  return InitRecordBuffers();
}

void DataFile::ReportNativeError(const char* lpcszOperation) {
  myErrorCode = pDriver->GetError();
  const char* why = LYC3ErrorText(myErrorCode);
  char szText[200];
  if (why != nullptr)
    std::snprintf(szText, sizeof szText, "%s - %s", lpcszOperation, why);
  else
    std::snprintf(szText, sizeof szText, "%s - Error %u", lpcszOperation, myErrorCode);
  MessageBox(nullptr, szText, lpcszOperation, MB_SYSTEMMODAL | MB_ICONEXCLAMATION | MB_OK);
}

void DataFile::ReportNativeHeaderError() {
  // The driver says why (and for which field) the table's header was refused.
  myErrorCode = pDriver->GetError();
  char szHeader[DF_PATH_SIZE];
  // The message names the header file that goes with the table. When no such name can be made, the
  // text starts with an empty name instead of stopping the report.
  if (!M3CFile::MakeHeaderFileName(szHeader, sizeof szHeader, lpDataFileName)) szHeader[0] = 0;
  const char* why = LYC3ErrorText(myErrorCode);
  char szWhy[40];
  if (why == nullptr) {
    std::snprintf(szWhy, sizeof szWhy, "Error %u", myErrorCode);
    why = szWhy;
  }
  char szText[DF_PATH_SIZE + 160];
  if (pDriver->BadField()[0] != 0)
    std::snprintf(szText, sizeof szText, "%s, field %s: %s", szHeader, pDriver->BadField(), why);
  else
    std::snprintf(szText, sizeof szText, "%s: %s", szHeader, why);
  MessageBox(nullptr, szText, "ReadHeader", MB_SYSTEMMODAL | MB_ICONEXCLAMATION | MB_OK);
}

int DataFile::WriteHeader() {
  if (myNumberofFields == 0) return 0;
  if (!ReOpenDataFile(OF_READWRITE)) return 0;
  int ok = DriverHeader(true, hfDataFile);
  CloseDataFile();
  return ok ? 1 : 0;
}

// Writes straight to a new file without ReOpenDataFile, so the table's own handle, locks and
// stamps are not involved.
int DataFile::WriteBackUpHeader(char* lpszBackUpFileName) {
  if (myNumberofFields == 0) return 0;
  OFSTRUCT ofs;
  HFILE h = OpenFile(lpszBackUpFileName, &ofs, OF_CREATE | OF_WRITE);
  if (h == HFILE_ERROR) {
    myErrorCode = ofs.nErrCode;
    HandleError(2050, myErrorCode);
    return 0;
  }
  int ok = DriverHeader(true, h);
  if (_lclose(h) != 0) {
    myErrorCode = DF_CLOSE_FAILED;
    HandleError(2048, DF_CLOSE_FAILED);
    return 0;
  }
  return ok ? 1 : 0;
}

// The field list stays in memory throughout, which is how the new file gets the same layout back
// through WriteHeader.
int DataFile::ClearFile() {
  OFSTRUCT ofs;
  if (OpenFile(lpDataFileName, &ofs, OF_DELETE) == HFILE_ERROR) {
    HandleError(2052);
    return 0;
  }
  if (!ClearIndexFiles()) LY_ASSERT_ALWAYS(kModule);
  CreateMemoFile();
  if (!CreateDataFile()) {
    HandleError(2052);
    return 0;
  }
  // The counts must be 0 before WriteHeader, which hands myNumberofRecords to the driver.
  myNumberofRecords = 0;
  myRecordNumber = 0;
  if (!WriteHeader()) return 0;
  // An empty table and empty indexes: they match.
  if (myFirstIndex != nullptr && ReOpenDataFile(OF_READ)) {
    TableStamp now;
    if (ReadTableStamp(hfDataFile, &now)) SetIndexStamps(now);
    CloseDataFile();
  }
  return 1;
}

// Call it between ReOpenDataFile and CloseDataFile, as hfDataFile is 0 at other times. The count
// it refreshes is also the upper bound for the moves in record order.
unsigned long DataFile::GetNumberofRecords() {
  pDriver->GetNumberofRecords(hfDataFile, &myNumberofRecords);
  return myNumberofRecords;
}

// ---- fields ----

int DataFile::FirstField() {
  if (myFirstField == nullptr) return 0;
  myCurrentField = myFirstField;
  return 1;
}

int DataFile::NextField() {
  // The end is either a null link or the link back to the first field, so both a ring and an open
  // list stop here, with the last field still current.
  if (myCurrentField == nullptr || myCurrentField->next == myFirstField || myCurrentField->next == nullptr) return 0;
  myCurrentField = myCurrentField->next;
  return 1;
}

// Field numbers start at 1: field 1 is FieldArray[0]. The array is only as fresh as the last
// RenumberFields, which must follow any change to the list.
int DataFile::FindFieldNumber(const unsigned char byFieldNumber) {
  if (!LY_ASSERT(byFieldNumber > 0 && byFieldNumber <= myNumberofFields, kModule)) return 0;
  if (FieldArray == nullptr) return 0;
  myCurrentField = FieldArray[byFieldNumber - 1];
  return 1;
}

// Names match without regard to case. A name that is not found leaves the current field as it was.
int DataFile::FindFieldName(const char* lpcszFieldName) {
  if (!LY_ASSERT(lpcszFieldName != NULL && *lpcszFieldName, kModule)) return 0;
  if (myFirstField == nullptr) return 0;
  TFLE* p = myFirstField;
  do {
    if (lstrcmpi(p->FieldDef->lpszName, lpcszFieldName) == 0) {
      myCurrentField = p;
      return 1;
    }
    p = p->next;
  } while (p != myFirstField && p != nullptr);
  return 0;
}

unsigned char DataFile::GetFieldNumber() const {
  return myCurrentField ? static_cast<unsigned char>(myCurrentField->FieldDef->dwNumber) : 0;
}

std::uint32_t DataFile::GetFieldType() const { return myCurrentField ? myCurrentField->FieldDef->dwType : 0; }

unsigned DataFile::GetFieldLength() const { return myCurrentField ? myCurrentField->FieldDef->wLength : 0; }

// A memo answers with a fixed 32766 instead of the wLength that GetFieldLength gives.
unsigned DataFile::GetCorrectFieldLength() const {
  if (myCurrentField == nullptr) return 0;
  if (myCurrentField->FieldDef->dwType & FT_MEMO) return 32766;
  return myCurrentField->FieldDef->wLength;
}

int DataFile::FieldIndexed() const { return myCurrentField ? myCurrentField->FieldDef->bIndexed : 0; }

// Rebuilds the numbers and the lookup array from the order of the list and keeps the current
// field. The loop runs by count, not to a null link, so a ring of fields ends too.
int DataFile::RenumberFields(int BlankAllOffsets) {
  TFLE* current = myCurrentField;
  delete[] FieldArray;
  FieldArray = nullptr;
  if (myFirstField == nullptr) {
    myNumberofFields = 0;
    return 0;
  }
  myNumberofFields = CountFieldList(myFirstField);
  FieldArray = new TFLE*[myNumberofFields];
  TFLE* p = myFirstField;
  for (unsigned k = 1; k <= myNumberofFields; ++k, p = p->next) {
    p->FieldDef->dwNumber = k;
    FieldArray[k - 1] = p;
    if (BlankAllOffsets) p->lpOffset = 0;
  }
  myCurrentField = current;
  return 1;
}

// FieldArray only points into the list and owns no field, so deleting the array frees no
// definitions; the list itself does that.
void DataFile::DoneFieldList() {
  DestroyFieldList(&myFirstField);
  myCurrentField = nullptr;
  delete[] FieldArray;
  FieldArray = nullptr;
  myNumberofFields = 0;
}

// ---- field data ----

void DataFile::DriverFieldRead(char* lpszDest, const char* lpcRecordBytes, const TFIELDDEF* pDef) {
  pDriver->FieldRead(lpszDest, lpcRecordBytes, pDef);
}

// There is no length argument, so for a memo the destination must have room for MAX_MEMO
// characters and a terminator. The failing paths leave an empty string.
int DataFile::GetFieldData(char* lpszFieldData) {
  if (!LY_ASSERT(myCurrentField != NULL, kModule)) {
    lpszFieldData[0] = 0;
    return 0;
  }
  const TFIELDDEF* def = myCurrentField->FieldDef;
  if (def->dwType & FT_MEMO) {
    // A memo field without a memo buffer reads as empty and still counts as success.
    if (FindMemoPointer(def->lpszName)) {
      std::size_t n = strnlen(myCurrentMemo->MemoBuffer, MAX_MEMO);
      std::memcpy(lpszFieldData, myCurrentMemo->MemoBuffer, n);
      lpszFieldData[n] = 0;
    } else {
      lpszFieldData[0] = 0;
    }
    return 1;
  }
  if (lpRecordBuffer == nullptr) {
    lpszFieldData[0] = 0;
    return 0;
  }
  DriverFieldRead(lpszFieldData, lpRecordBuffer + myCurrentField->lpOffset, def);
  return 1;
}

// The lookup makes this the current field and leaves it so after the call, which changes what
// later calls without a field argument refer to.
int DataFile::GetFieldData(const unsigned char byFieldNumber, char* lpszFieldData) {
  if (!FindFieldNumber(byFieldNumber)) {
    lpszFieldData[0] = 0;
    return 0;
  }
  return GetFieldData(lpszFieldData);
}

int DataFile::GetFieldData(const char* lpcszFieldName, char* lpszFieldData) {
  if (!FindFieldName(lpcszFieldName)) {
    lpszFieldData[0] = 0;
    return 0;
  }
  return GetFieldData(lpszFieldData);
}

int DataFile::GetFieldData(char* lpszFieldData, int iMaxLen) {
  if (myCurrentField == nullptr || iMaxLen < 0) return 0;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  if ((def->dwType & FT_MEMO) && FindMemoPointer(def->lpszName)) {
    // iMaxLen counts characters without the terminator. With iMaxLen 10 a memo of 25 characters
    // gives 10 of them and a 0 at index 10, so the buffer needs 11 bytes.
    std::size_t n = strnlen(myCurrentMemo->MemoBuffer, static_cast<std::size_t>(iMaxLen));
    std::memcpy(lpszFieldData, myCurrentMemo->MemoBuffer, n);
    lpszFieldData[n] = 0;
    return 1;
  }
  if (!(def->dwType & FT_INRECORD_MASK) || lpRecordBuffer == nullptr) return 0;
  unsigned n = def->wLength < static_cast<unsigned>(iMaxLen) ? def->wLength : static_cast<unsigned>(iMaxLen);
  std::memcpy(lpszFieldData, lpRecordBuffer + myCurrentField->lpOffset, n);
  // A first byte of 0 is what ClearRecord leaves in a field; such a field is already an empty
  // string and is not passed to the driver.
  if (lpszFieldData[0] != 0) ProcessFieldRead(lpszFieldData, iMaxLen);
  return 1;
}

// Reads the copies instead of the working buffers. FinishReadRecord refreshes the record copy, so
// after a quick move alone this still gives the data of an earlier record.
int DataFile::GetOldFieldData(char* lpszFieldData) {
  if (myCurrentField == nullptr) return 0;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  if ((def->dwType & FT_MEMO) && FindMemoPointer(def->lpszName)) {
    std::size_t n = strnlen(myCurrentMemo->lpszBufferCopy, MAX_MEMO);
    std::memcpy(lpszFieldData, myCurrentMemo->lpszBufferCopy, n);
    lpszFieldData[n] = 0;
    return 1;
  }
  if (!(def->dwType & FT_INRECORD_MASK) || lpRecordBufferCopy == nullptr) return 0;
  std::memcpy(lpszFieldData, lpRecordBufferCopy + myCurrentField->lpOffset, def->wLength);
  lpszFieldData[def->wLength] = 0;
  ProcessFieldRead(lpszFieldData);
  return 1;
}

int DataFile::GetOldFieldData(const char* lpcszFieldName, char* lpszFieldData) {
  if (!FindFieldName(lpcszFieldName)) {
    lpszFieldData[0] = 0;
    return 0;
  }
  return GetOldFieldData(lpszFieldData);
}

int DataFile::GetOldFieldData(char* lpszFieldData, int iMaxLen) {
  if (myCurrentField == nullptr || iMaxLen < 0) return 0;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  if ((def->dwType & FT_MEMO) && FindMemoPointer(def->lpszName)) {
    std::size_t n = strnlen(myCurrentMemo->lpszBufferCopy, static_cast<std::size_t>(iMaxLen));
    std::memcpy(lpszFieldData, myCurrentMemo->lpszBufferCopy, n);
    lpszFieldData[n] = 0;
    return 1;
  }
  if (!(def->dwType & FT_INRECORD_MASK) || lpRecordBufferCopy == nullptr) return 0;
  unsigned n = def->wLength < static_cast<unsigned>(iMaxLen) ? def->wLength : static_cast<unsigned>(iMaxLen);
  std::memcpy(lpszFieldData, lpRecordBufferCopy + myCurrentField->lpOffset, n);
  if (lpszFieldData[0] != 0) ProcessFieldRead(lpszFieldData, iMaxLen);
  return 1;
}

// Length and type come from the current field, not from the text, so the field that lpszField
// belongs to must be the current one.
int DataFile::ProcessFieldRead(char* lpszField) {
  if (myCurrentField == nullptr) return 0;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  pDriver->FieldReadInPlace(lpszField, def->wLength, def->dwType);
  return 1;
}

int DataFile::ProcessFieldRead(char* lpszField, int iMaxLen) {
  if (myCurrentField == nullptr) return 0;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  unsigned len = def->wLength < static_cast<unsigned>(iMaxLen) ? def->wLength : static_cast<unsigned>(iMaxLen);
  pDriver->FieldReadInPlace(lpszField, len, def->dwType);
  return 1;
}

int DataFile::ProcessFieldWrite(char* lpszField) {
  if (myCurrentField == nullptr) return 0;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  pDriver->FieldWriteInPlace(lpszField, def->wLength, def->dwType);
  return 1;
}

// ---- records ----

int DataFile::DriverReadRecord() {
  // Cleared at the start of every read, so StepOverSlot cannot act on what an earlier read found.
  bSlotNotARecord = false;
  if (lpRecordBuffer == nullptr) return 0;
  if (bQuietStep && bQuietBroken) return 0;  // the step runs again the whole way: nothing more to read
  ++myRecordReads;
  if (pDriver->Traits().bReadsInBlocks) {
    // A walk in record order reads blocks of records, one record count read a
    // block; other reads go one by one.
    const unsigned long n = myRecordNumber;
    // Only a read that directly follows the last one starts a block. Reading record 7 after record
    // 6 asks for a block from 7 on; reading 7 after 3 fetches that record alone.
    const bool sequential = n != 0 && n == myLastRead + 1;
    myLastRead = n;
    if (myAheadCount != 0 && n >= myAheadFirst && n < myAheadFirst + myAheadCount) {
      // Records lie end to end in the block. With a block from record 7 and a record size of 50,
      // record 9 starts at (9 - 7) * 50 = 100.
      std::memcpy(lpRecordBuffer, myAhead.data() + (n - myAheadFirst) * myRecordSize, myRecordSize);
      myDeleteFlag = lpRecordBuffer[0] == '*';
      return 1;
    }
    // A record outside the block drops the block altogether, so single reads never mix with
    // records fetched earlier.
    myAheadCount = 0;
    if (sequential && bDataFileIsOpen) {
      if (!LoadReadAhead(n)) return 0;
      std::memcpy(lpRecordBuffer, myAhead.data(), myRecordSize);
      myDeleteFlag = lpRecordBuffer[0] == '*';
      return 1;
    }
  }
  if (bQuietStep && pDriver->Traits().bReadsInBlocks) {
    // The count is the one the file had at the last step that read it: the
    // record's bytes are one read. Anything unexpected: the step again, the
    // whole way.
    std::int64_t llAt = 0, llLength = 0;
    if (myRecordNumber != 0 && myRecordNumber <= myNumberofRecords) pDriver->RecordRegion(myRecordNumber, &llAt, &llLength);
    // A number that is 0 or beyond the known count leaves llLength at 0. That differs from the
    // record size, so it breaks the quiet step just as a short read does.
    if (llLength != static_cast<std::int64_t>(myRecordSize) ||
        _lreadat(hfDataFile, static_cast<long>(llAt), lpRecordBuffer, static_cast<UINT>(llLength)) !=
            static_cast<UINT>(llLength)) {
      bQuietBroken = true;
      return 0;
    }
    myDeleteFlag = lpRecordBuffer[0] == '*';
    return 1;
  }
  const TableDriver::SlotRead code =
      pDriver->ReadSlot(hfDataFile, &myRecordNumber, lpRecordBuffer, &myNumberofRecords, &myDeleteFlag);
  // Keeps a slot that holds no record apart from a failed read: the moves step over the first and
  // stop at the second.
  bSlotNotARecord = code == TableDriver::kNotARecord;
  return code == TableDriver::kRecordRead ? 1 : 0;
}

int DataFile::LoadReadAhead(unsigned long dwFirst) {
  constexpr unsigned long kBlock = 128;
  // The count is 0 until the read succeeds, so every early return leaves no block behind.
  myAheadCount = 0;
  if (!pDriver->Traits().bReadsInBlocks || !bDataFileIsOpen || myRecordSize == 0) return 0;
  myAhead.resize(kBlock * myRecordSize);
  bAheadTrusted = false;
  bAheadWatched = false;
  // Only a read step's block outlasts the step (its handle is kept). Watched:
  // any write from here on shows.
  if (bReadStep) {
    if (hfWatched != hfDataFile) {
      myWatch.Stop();
      hfWatched = myWatch.Watch(hfDataFile) ? hfDataFile : -1;
    }
    if (hfWatched == hfDataFile && myWatch.Reset()) bAheadWatched = true;
    if (!myWatch.Watching()) hfWatched = -1;
  }
  // Passed by address: it goes in as the number wanted and is taken afterwards as the number in
  // the block.
  unsigned long count = kBlock;
  if (!pDriver->ReadRecords(hfDataFile, dwFirst, &count, myAhead.data(), &myNumberofRecords) || count == 0)
    return 0;
  myAheadFirst = dwFirst;
  myAheadCount = count;
  if (bAheadWatched) {
    bAheadTrusted = true;
    return 1;
  }
  // Not watched: the block (and the count read with it) holds beyond this
  // step only when the file did not change since the step began and cannot
  // change unseen.
  platform::FileView view;
  bAheadTrusted = bReadStep && llOpenClock != 0 && platform::GetFileView(hfDataFile, &view) && view == myOpenView &&
                  platform::ViewOutlastsChanges(view, llOpenClock);
  if (bAheadTrusted) myAheadView = view;
  return 1;
}

// Looks at the deletion mark without moving: the current record, its buffers and the number stay
// as they are. Gives 1 for a record, 0 when it cannot be read and -1 for a slot that is no record.
int DataFile::PeekRecord(unsigned long dwRecord, int* pDeleted) {
  if (dwRecord == 0 || dwRecord > myNumberofRecords || !bDataFileIsOpen) return 0;
  if (pDriver->Traits().bReadsInBlocks) {
    if (myAheadCount == 0 || dwRecord < myAheadFirst || dwRecord >= myAheadFirst + myAheadCount) {
      if (!LoadReadAhead(dwRecord)) return 0;
    }
    *pDeleted = myAhead[(dwRecord - myAheadFirst) * myRecordSize] == '*';
    return 1;
  }
  std::vector<char> slot(myRecordSize + 1);
  // The driver gets copies of the number and the count, so whatever it writes back cannot move the
  // current position.
  unsigned long n = dwRecord, count = myNumberofRecords;
  const TableDriver::SlotRead code = pDriver->ReadSlot(hfDataFile, &n, slot.data(), &count, pDeleted);
  if (code == TableDriver::kNotARecord) return -1;
  return code == TableDriver::kRecordRead ? 1 : 0;
}

// Moves within the block in memory without opening the table. A result of 0 with the position
// unchanged means the block had no match, not that the table has none. Whether the block is still
// good is not tested here; ReadAheadStillValid answers that.
int DataFile::StepInReadAhead(int iDir) {
  const bool bWantDeleted = imIndexMode == DELETED;
  if (myRecordNumber == 0 || lpRecordBuffer == nullptr || (imIndexMode != NATURAL && !bWantDeleted)) return 0;
  // A step of -1 becomes the largest unsigned value and wraps round: from 5 it gives 4, and from 1
  // it gives 0, which ends the loop.
  for (unsigned long n = myRecordNumber + static_cast<unsigned long>(static_cast<long>(iDir));
       n != 0 && n <= myNumberofRecords && n >= myAheadFirst && n < myAheadFirst + myAheadCount;
       n += static_cast<unsigned long>(static_cast<long>(iDir))) {
    const char* rec = myAhead.data() + (n - myAheadFirst) * myRecordSize;
    const bool bDeleted = rec[0] == '*';
    if (bDeleted != bWantDeleted) continue;
    ++myRecordReads;
    std::memcpy(lpRecordBuffer, rec, myRecordSize);
    myRecordNumber = n;
    // Counts as the last read, so going on to the next record past the block is still a walk in
    // order and loads a new block.
    myLastRead = n;
    myDeleteFlag = bDeleted ? 1 : 0;
    bSlotNotARecord = false;
    bReadFailed = false;
    return FinishReadRecord();
  }
  return 0;
}

// Looks ahead in record order without moving. It says 1, nothing more, also when the table cannot
// be opened, so a walk ends there.
int DataFile::NoRecordAfterCurrent() {
  const bool bWantDeleted = imIndexMode == DELETED;
  const unsigned long here = myRecordNumber;
  if (ReadAheadStillValid()) {
    // The count and the records of the block are those of the file now.
    if (here >= myNumberofRecords) return 1;
    // When the block runs out before the table does, no answer follows from memory alone and the
    // search goes on in the file.
    for (unsigned long n = here + 1; n <= myNumberofRecords && n >= myAheadFirst && n < myAheadFirst + myAheadCount;
         ++n)
      if ((myAhead[(n - myAheadFirst) * myRecordSize] == '*') == bWantDeleted) return 0;
  }
  if (!ReOpenDataFile(OF_READ)) return 1;
  if (myNumberofFields != 0) GetNumberofRecords();  // another program may have added records
  int last = 1;
  // A table packed by another program: the next move ends the walk.
  if (!bTableReplaced) {
    for (unsigned long n = here + 1; n <= myNumberofRecords; ++n) {
      int deleted = 0;
      int got = PeekRecord(n, &deleted);
      if (got == 0) break;  // unreadable: the walk stops before it
      if (got > 0 && (deleted != 0) == bWantDeleted) {
        last = 0;
        break;
      }
    }
  }
  CloseDataFile();
  return last;
}

// Asked after a failed read. True means carry on past the slot; false records in bReadFailed that
// the move broke off instead of reaching an end.
bool DataFile::StepOverSlot() {
  if (bSlotNotARecord) return true;
  bReadFailed = true;
  return false;
}

// Unlike QuickReadRecord, this refuses a number outside 1 to myNumberofRecords and also refreshes
// the old-data copy and the memos.
int DataFile::ReadRecord() {
  if (myRecordNumber == 0 || myRecordNumber > myNumberofRecords) return 0;
  if (!DriverReadRecord()) return 0;
  return FinishReadRecord();
}

int DataFile::QuickReadRecord() { return DriverReadRecord(); }

int DataFile::FinishReadRecord() {
  if (lpRecordBuffer == nullptr) return 0;
  std::memcpy(lpRecordBufferCopy, lpRecordBuffer, myRecordSize);
  if (bMemosUsed) return ReadMemos();
  return 1;
}

// The moves in record order step over deleted records (or live ones, in the
// DELETED order) and over native memo slots; a record that cannot be read
// stops them, with MoveStoppedAtUnreadableRecord() telling it from the end.
int DataFile::NextNaturalRecord() {
  // With record 2 deleted, a move from 1 reads 2, finds it marked and stops on 3. At the end the
  // number is left one past the last record; ModeMove puts it back.
  for (;;) {
    if (++myRecordNumber > myNumberofRecords) return 0;
    if (!QuickReadRecord()) {
      if (!StepOverSlot()) return 0;
    } else if (!myDeleteFlag) {
      return 1;
    }
  }
}

int DataFile::NextDeletedRecord() {
  for (;;) {
    if (++myRecordNumber > myNumberofRecords) return 0;
    if (!QuickReadRecord()) {
      if (!StepOverSlot()) return 0;
    } else if (myDeleteFlag) {
      return 1;
    }
  }
}

int DataFile::PreviousNaturalRecord() {
  // Record 0 means no position, and going back from there lands on the last record.
  // PreviousDeletedRecord has no such turn and gives 0.
  if (myRecordNumber == 0) return LastRecord();
  for (;;) {
    if (--myRecordNumber == 0) return 0;
    if (!QuickReadRecord()) {
      if (!StepOverSlot()) return 0;
    } else if (!myDeleteFlag) {
      return 1;
    }
  }
}

int DataFile::PreviousDeletedRecord() {
  for (;;) {
    if (myRecordNumber == 0 || --myRecordNumber == 0) return 0;
    if (!QuickReadRecord()) {
      if (!StepOverSlot()) return 0;
    } else if (myDeleteFlag) {
      return 1;
    }
  }
}

int DataFile::LastNaturalRecord() {
  // Starts one past the end, so the first step down lands on the last record.
  myRecordNumber = myNumberofRecords + 1;
  for (;;) {
    if (--myRecordNumber == 0) return 0;
    if (!QuickReadRecord()) {
      if (!StepOverSlot()) return 0;
    } else if (!myDeleteFlag) {
      return FinishReadRecord();
    }
  }
}

int DataFile::LastDeletedRecord() {
  myRecordNumber = myNumberofRecords + 1;
  for (;;) {
    if (--myRecordNumber == 0) return 0;
    if (!QuickReadRecord()) {
      if (!StepOverSlot()) return 0;
    } else if (myDeleteFlag) {
      return FinishReadRecord();
    }
  }
}

// The moves in the order of the index mode share their set-up and, on
// failure, the return to the starting record (or to none when that record
// cannot be read again or is deleted while the mode is not DELETED).
int DataFile::ModeMove(int (DataFile::*natural)(), int (DataFile::*deleted)(), int (DataFile::*indexed)(),
                       bool bFromStart) {
  // Callers are expected not to move in a table without records; it is treated as a programming
  // error, not as a normal end.
  if (myNumberofRecords == 0) {
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  const unsigned long start = myRecordNumber;
  // Reset for each move, so the flag speaks only of the move just made.
  bReadFailed = false;
  int ok = 0;
  switch (imIndexMode) {
    case NATURAL:
      // From position 0 the ordinary move forward finds the first matching record, so no separate
      // first-record search is needed.
      if (bFromStart) myRecordNumber = 0;
      ok = (this->*natural)();
      break;
    case DELETED:
      if (bFromStart) myRecordNumber = 0;
      ok = (this->*deleted)();
      break;
    case INDEX: ok = (this->*indexed)(); break;
    default: LY_ASSERT_ALWAYS(kModule); break;
  }
  if (ok) return 1;
  if (start == 0 || !AlignRecord(start) || (myDeleteFlag && imIndexMode != DELETED)) {
    myRecordNumber = 0;
    ClearRecord();
  }
  return 0;
}

int DataFile::FirstRecord() {
  return ModeMove(&DataFile::NextNaturalRecord, &DataFile::NextDeletedRecord, &DataFile::FirstIndexedRecord, true)
             ? FinishReadRecord()
             : 0;
}

// Fills the record buffer only. The old-data copy and the memos stay those of an earlier record
// until FinishReadRecord runs, as NextRecord does.
int DataFile::QuickNextRecord() {
  return ModeMove(&DataFile::NextNaturalRecord, &DataFile::NextDeletedRecord, &DataFile::NextIndexedRecord, false);
}

// No FinishReadRecord here, because LastNaturalRecord and LastDeletedRecord already end with it.
int DataFile::LastRecord() {
  return ModeMove(&DataFile::LastNaturalRecord, &DataFile::LastDeletedRecord, &DataFile::LastIndexedRecord, false);
}

int DataFile::QuickPrevRecord() {
  return ModeMove(&DataFile::PreviousNaturalRecord, &DataFile::PreviousDeletedRecord,
                  &DataFile::PreviousIndexedRecord, false);
}

int DataFile::NextRecord() { return QuickNextRecord() ? FinishReadRecord() : 0; }

int DataFile::PrevRecord() { return QuickPrevRecord() ? FinishReadRecord() : 0; }

// Succeeds only when both the record and the index reach the new place. Otherwise the old number
// is restored and its record read again, so the buffers match the number once more where that read
// succeeds.
int DataFile::AlignRecord(const unsigned long cdRecordNumber) {
  if (cdRecordNumber == 0) {
    ClearRecord();
    return 0;
  }
  unsigned long old = myRecordNumber;
  myRecordNumber = cdRecordNumber;
  if (ReadRecord() && AlignIndex()) return 1;
  myRecordNumber = old;
  if (old != 0 && ReadRecord()) AlignIndex();
  return 0;
}

// Both buffers are zeroed together, so a cleared record shows no difference between old and new
// data. The record number is left alone; callers that want no position set it to 0 themselves.
void DataFile::ClearRecord() {
  if (lpRecordBuffer) std::memset(lpRecordBuffer, 0, myRecordSize);
  if (lpRecordBufferCopy) std::memset(lpRecordBufferCopy, 0, myRecordSize);
  ClearMemos();
}

int DataFile::SetIndexMode(const IndexModes cimIndexMode) {
  // The TABLE mode walks a query index, so it is refused while there is none or it has no keys;
  // the mode in force then stays.
  if (cimIndexMode == TABLE && (myQueryIndex == nullptr || !myQueryIndex->HasKeys())) return 0;
  imIndexMode = cimIndexMode;
  return 1;
}

// ---- errors ----

void DataFile::LoadText(unsigned uId, char* lpszOut, int cchOut) {
  // Emptied first, so a text that cannot be loaded comes back as an empty string, which
  // HandleError uses to fall back on a general message.
  lpszOut[0] = 0;
  LoadString(nullptr, uId, lpszOut, cchOut);
}

void DataFile::HandleError(const int ciString) {
  char szText[200];
  char szString[100];
  LoadText(static_cast<unsigned>(ciString), szString, sizeof szString);
  if (szString[0] != 0) {
    std::snprintf(szText, sizeof szText, "%s", szString);
  } else {
    LoadText(8197, szString, sizeof szString);
    std::snprintf(szText, sizeof szText, "%s\nDataFile::HandleError(const int) - Error code %d", szString, ciString);
  }
  MessageBox(nullptr, szText, "", MB_SYSTEMMODAL | MB_ICONEXCLAMATION | MB_OK);
}

// The code is stored before the box is shown. Each text holds at most 99 characters, so with the
// separator the message needs at most 99 + 3 + 99 + 1 = 202 of its 210 bytes.
void DataFile::HandleError(const int iFunction, const unsigned uErrorCode) {
  myErrorCode = uErrorCode;
  char szFunction[100], szError[100], szText[210];
  LoadText(static_cast<unsigned>(iFunction), szFunction, sizeof szFunction);
  LoadText(uErrorCode, szError, sizeof szError);
  std::snprintf(szText, sizeof szText, "%s - %s", szFunction, szError);
  MessageBox(nullptr, szText, szFunction, MB_SYSTEMMODAL | MB_ICONEXCLAMATION | MB_OK);
}

int DataFile::HandleAccessError(const char* lpszDLL, const unsigned uErrorCode) {
  // The same sum picks the text and becomes the stored error: a code of 5 is kept, and looked up,
  // as 2085.
  myErrorCode = uErrorCode + 2080;
  char szError[100], szText[210];
  LoadText(uErrorCode + 2080, szError, sizeof szError);
  std::snprintf(szText, sizeof szText, "%s - %s", lpszDLL ? lpszDLL : "", szError);
  return MessageBox(nullptr, szText, lpszDLL ? lpszDLL : "", MB_SYSTEMMODAL | MB_ICONEXCLAMATION | MB_OK);
}
