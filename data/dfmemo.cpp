// DataFile memos: one buffer pair per memo field (current text, text as last
// read), the memo pointer of the field being processed, and the memo file
// (a .DBT beside an xBase table; the table file itself for a native table).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data/datafile.h"
#include "data/tablelock.h"
#include "platform/ansi.h"
#include "platform/filelock.h"
#include "platform/assertbox.h"
#include "storage/lyc3.h"
#include "storage/mxb.h"

namespace {
constexpr const char* kModule = "DATAFILE.CPP";
}

int DataFile::MemoUsed() {
  if (myFirstField == nullptr) return 0;
  TFLE* p = myFirstField;
  do {
    myCurrentField = p;
    if (p->FieldDef->dwType & FT_MEMO) return 1;
    p = p->next;
  } while (p != myFirstField && p != nullptr);
  return 0;
}

int DataFile::AllocateMemoBuffers() {
  TMEMO* last = nullptr;
  if (myFirstField != nullptr) {
    TFLE* p = myFirstField;
    do {
      if (p->FieldDef->dwType & FT_MEMO) {
        const char* name = p->FieldDef->lpszName ? p->FieldDef->lpszName : "";
        LY_ASSERT(lstrlen(name) > 0, kModule);
        TMEMO* m = new TMEMO;
        std::size_t n = std::strlen(name) + 1;
        m->MemoName = static_cast<char*>(std::malloc(n));
        if (m->MemoName) std::memcpy(m->MemoName, name, n);
        if (last) last->next = m;
        else myFirstMemo = m;
        last = m;
      }
      p = p->next;
    } while (p != myFirstField && p != nullptr);
  }
  if (last) last->next = nullptr;
  myCurrentMemo = myFirstMemo;
  std::free(myMemoPointerBuffer);
  myMemoPointerBuffer = static_cast<char*>(std::calloc(myFileCaps->bMemoPtrLength + 1u, 1));
  if (myMemoPointerBuffer == nullptr) {
    HandleError(2081);
    return 0;
  }
  return 1;
}

int DataFile::FindMemoPointer(const char* aFieldName) {
  if (myFirstMemo == nullptr || aFieldName == nullptr) return 0;
  for (TMEMO* m = myFirstMemo; m != nullptr; m = m->next) {
    if (m->MemoName && lstrcmpi(m->MemoName, aFieldName) == 0) {
      myCurrentMemo = m;
      return 1;
    }
  }
  return 0;
}

// The buffers hold texts ended by a zero: emptying one is ending it at once.
void DataFile::ClearMemos() {
  for (TMEMO* m = myFirstMemo; m != nullptr; m = m->next) {
    m->MemoBuffer[0] = 0;
    m->lpszBufferCopy[0] = 0;
    m->FullText.clear();
  }
}

void DataFile::CopyMemoText(TMEMO* pTo, const TMEMO* pFrom) {
  std::size_t n = strnlen(pFrom->MemoBuffer, MAX_MEMO - 1);
  std::memcpy(pTo->MemoBuffer, pFrom->MemoBuffer, n);
  pTo->MemoBuffer[n] = 0;
  pTo->FullText = pFrom->FullText;
}

int DataFile::GetWholeMemo(const char* lpcszFieldName, std::string& rText) {
  rText.clear();
  if (!FindMemoPointer(lpcszFieldName)) return 0;
  if (!myCurrentMemo->FullText.empty()) rText = myCurrentMemo->FullText;
  else rText.assign(myCurrentMemo->MemoBuffer, strnlen(myCurrentMemo->MemoBuffer, MAX_MEMO - 1));
  return 1;
}

void DataFile::DoneMemo() {
  for (TMEMO* m = myFirstMemo; m != nullptr;) {
    TMEMO* n = m->next;
    delete m;
    m = n;
  }
  myFirstMemo = myCurrentMemo = nullptr;
  std::free(myMemoPointerBuffer);
  myMemoPointerBuffer = nullptr;
}

void DataFile::UpdateMyMemoPointerBuffer() {
  if (myMemoPointerBuffer == nullptr || myCurrentField == nullptr || lpRecordBuffer == nullptr) return;
  unsigned len = myFileCaps->bMemoPtrLength;
  const char* src = lpRecordBuffer + myCurrentField->lpOffset;
  const unsigned wWidth = myCurrentField->FieldDef->wLength;
  if (pDriver->BinaryMemoPointerText(src, wWidth, myMemoPointerBuffer)) return;
  if (wWidth < len) len = wWidth;  // never past the field
  unsigned i = 0;
  for (; i < len && src[i] != 0; ++i) myMemoPointerBuffer[i] = src[i];
  myMemoPointerBuffer[i] = 0;
}

void DataFile::ZeroMemoIndexes() {
  if (myMemoPointerBuffer == nullptr || myFirstField == nullptr || lpRecordBuffer == nullptr) return;
  unsigned len = myFileCaps->bMemoPtrLength;
  TFLE* p = myFirstField;
  do {
    if (p->FieldDef->dwType & FT_MEMO) {
      std::memset(myMemoPointerBuffer, '0', len);
      myMemoPointerBuffer[len] = 0;
      std::memcpy(lpRecordBuffer + p->lpOffset, myMemoPointerBuffer, std::min<unsigned>(len, p->FieldDef->wLength));
    }
    p = p->next;
  } while (p != myFirstField && p != nullptr);
}

int DataFile::ReadMemos() {
  if (!bMemosUsed) return 1;
  if (myFirstField == nullptr) return 0;
  TFLE* keep = myCurrentField;
  int result = 1;
  bool bOpen = false;  // one memo step for all memos of the record
  myUnreadableMemo = nullptr;
  TFLE* p = myFirstField;
  do {
    if (p->FieldDef->dwType & FT_MEMO) {
      myCurrentField = p;
      UpdateMyMemoPointerBuffer();
    }
    if ((p->FieldDef->dwType & FT_MEMO) && FindMemoPointer(p->FieldDef->lpszName)) {
      TMEMO* m = myCurrentMemo;
      m->MemoBuffer[0] = 0;
      m->lpszBufferCopy[0] = 0;
      m->FullText.clear();
      std::uint32_t dwPointer = 0;
      switch (ParseMemoPointer(myMemoPointerBuffer, myFileCaps->bMemoPtrLength, &dwPointer)) {
        case MemoPointer::None: break;
        case MemoPointer::Damaged:
          // Not a block number: the memo is lost, and the read says so.
          myErrorCode = BAD_MEMO;
          if (myUnreadableMemo == nullptr) myUnreadableMemo = p;
          result = 0;
          break;
        case MemoPointer::Memo: {
          if (!bOpen) bOpen = ReOpenMemoFile(OF_READ) != 0;
          int ok = bOpen ? pDriver->ReadMemoText(myMemoFile, m, myMemoPointerBuffer) : 0;
          if (!ok) {
            // A failed read leaves the memo empty, and the read reports it.
            m->MemoBuffer[0] = 0;
            m->FullText.clear();
            myErrorCode = BAD_MEMO;
            if (myUnreadableMemo == nullptr) myUnreadableMemo = p;
            result = 0;
          }
          m->MemoBuffer[MAX_MEMO - 1] = 0;
          // The text as read, with its zero (the buffers are texts: what lies past the zero counts for nothing).
          std::memcpy(m->lpszBufferCopy, m->MemoBuffer, strnlen(m->MemoBuffer, MAX_MEMO - 1) + 1);
          break;
        }
      }
    }
    p = p->next;
  } while (p != myFirstField && p != nullptr);
  if (bOpen) CloseMemoFile();
  myCurrentField = keep;
  return result;
}

int DataFile::MemoFileExists() {
  if (std::strcmp(myMemoFileName, lpDataFileName) == 0) return 1;
  return OpenFile(myMemoFileName, &ofMemoFile, OF_EXIST) != HFILE_ERROR ? 1 : 0;
}

int DataFile::CreateMemoFile() {
  if (!bSeparateMemoFile) return 1;
  HFILE h = OpenFile(myMemoFileName, &ofMemoFile, OF_CREATE | OF_READWRITE);
  if (h == HFILE_ERROR) {
    myErrorCode = ofMemoFile.nErrCode;
    HandleError(2051, myErrorCode);
    return 0;
  }
  myMemoFile = h;
  int ok = WriteMemoHeader();
  _lclose(h);
  myMemoFile = 0;
  return ok;
}

int DataFile::ReadMemoHeader() {
  if (std::strcmp(myMemoFileName, lpDataFileName) == 0) return 1;
  if (!ReOpenMemoFile(OF_READ)) return 0;
  int ok = pDriver->MemoFileReadHeader(myMemoFile, myMemoFileName);
  CloseMemoFile();
  return ok;
}

int DataFile::WriteMemoHeader() {
  return pDriver->MemoFileWriteHeader(myMemoFile, myMemoFileName);
}

void DataFile::DropKeptMemoHandle() {
  myMemoWatch.Stop();
  bMemoWatched = false;
  if (hfMemoKept >= 0) _lclose(hfMemoKept);
  hfMemoKept = -1;
}

bool DataFile::ReuseKeptMemoHandle() {
  if (hfMemoKept < 0) return false;
  if (!platform::LockRegion(hfMemoKept, 0, 0, platform::LockKind::Shared, true)) {
    DropKeptMemoHandle();
    return false;
  }
  // The watch sees any write, truncation, rename or change of links of the
  // file (a memo file replaced by a rename loses its last link): while it saw
  // nothing the handle still names the memo file, unchanged.
  const bool bUnchanged = bMemoWatched && !myMemoWatch.MayHaveChanged();
  if (!bUnchanged) {
    if (!platform::SameFileAsPath(hfMemoKept, myMemoFileName)) {
      DropKeptMemoHandle();  // the close lets go of M
      return false;
    }
    // From now on (M is held: no writer of the protocol is in the middle).
    if (bMemoWatched) bMemoWatched = myMemoWatch.Reset();
  }
  myMemoFile = hfMemoKept;
  bMemoReadStep = true;
  pDriver->BeginMemoStep(hfMemoKept, bUnchanged);
  return true;
}

int DataFile::ReOpenMemoFile(const unsigned short cwRWMode) {
  if (bSeparateMemoFile) {
    const bool bRead = (cwRWMode & 3) == OF_READ;
    if (bRead && ReuseKeptMemoHandle()) return 1;
    HFILE h = OpenFile(myMemoFileName, &ofMemoFile, cwRWMode | OF_REOPEN);
    if (h == HFILE_ERROR) {
      // A memo file never opened before has no kept path: open it by name.
      h = OpenFile(myMemoFileName, &ofMemoFile, cwRWMode);
    }
    if (h == HFILE_ERROR) {
      myErrorCode = ofMemoFile.nErrCode;
      OFSTRUCT ofs;
      // A memo file never made for a read-only table is named.
      if (!(pDriver->ReadOnly() && OpenFile(myMemoFileName, &ofs, OF_EXIST) == HFILE_ERROR &&
            pDriver->MemoFileMissing(myMemoFileName)))
        HandleError(2126, myErrorCode);
      return 0;
    }
    // M: the whole memo file, shared to read, exclusive to change.
    const bool bWrite = (cwRWMode & 3) != OF_READ;
    if (!platform::LockRegion(h, 0, 0, bWrite ? platform::LockKind::Exclusive : platform::LockKind::Shared, true)) {
      _lclose(h);
      myErrorCode = bWrite ? WRITE_ERROR : READ_ERROR;
      return 0;
    }
    myMemoFile = h;
    if (bRead) {
      // Kept for the next read step, watched from now on (under M).
      DropKeptMemoHandle();
      hfMemoKept = h;
      bMemoReadStep = true;
      bMemoWatched = myMemoWatch.Watch(h) && myMemoWatch.Reset();
      if (!bMemoWatched) myMemoWatch.Stop();
    }
    pDriver->BeginMemoStep(h, false);
    return 1;
  }
  // Native memos live in the data file; changing them changes its header (H).
  const bool bWrite = (cwRWMode & 3) != OF_READ;
  if (bDataFileIsOpen) {
    myMemoFile = hfDataFile;
    if (bWrite && !LockHeader()) {
      myMemoFile = 0;
      myErrorCode = WRITE_ERROR;
      return 0;
    }
    bMemoHeaderLocked = bWrite;
    return 1;
  }
  HFILE h = OpenFile(lpDataFileName, &ofDataFile, cwRWMode | OF_REOPEN);
  if (h == HFILE_ERROR) {
    myErrorCode = ofDataFile.nErrCode;
    HandleError(2126, myErrorCode);
    return 0;
  }
  if (bWrite && !platform::LockRegion(h, 0, tablelock::kNativeHeaderLength, platform::LockKind::Exclusive, true)) {
    _lclose(h);
    myErrorCode = WRITE_ERROR;
    return 0;
  }
  myMemoFile = h;
  // The memos live in the table file: a memo write is a write of the table.
  if (cwRWMode & (OF_WRITE | OF_READWRITE)) {
    BeginIndexStamps(h);
    bMemoStampBracket = bStampBracket;
  }
  return 1;
}

int DataFile::CloseMemoFile() {
  if (bSeparateMemoFile) pDriver->EndMemoStep();
  if (bMemoReadStep) {
    // A read step's handle stays, its lock let go.
    bMemoReadStep = false;
    platform::UnlockRegion(myMemoFile, 0, 0);
    myMemoFile = 0;
    return 1;
  }
  if (!bSeparateMemoFile && bDataFileIsOpen) {
    if (bMemoHeaderLocked) UnlockHeader();
    bMemoHeaderLocked = false;
    myMemoFile = 0;
    return 1;
  }
  if (bMemoStampBracket) {
    EndIndexStamps(myMemoFile);
    bMemoStampBracket = 0;
  }
  if (_lclose(myMemoFile) != 0) {
    myErrorCode = DF_CLOSE_FAILED;
    HandleError(2049);
    myMemoFile = 0;
    return 0;
  }
  myMemoFile = 0;
  return 1;
}
