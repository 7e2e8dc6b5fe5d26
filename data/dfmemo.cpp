// DataFile memos: one buffer pair per memo field (current text, text as last
// read), the memo pointer of the field being processed, and the memo file
// (a .DBT beside an xBase table; the table file itself for a native table).
#include <cstdlib>
#include <cstring>

#include "data/datafile.h"
#include "platform/ansi.h"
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

void DataFile::ClearMemos() {
  for (TMEMO* m = myFirstMemo; m != nullptr; m = m->next) {
    std::memset(m->MemoBuffer, 0, MAX_MEMO);
    std::memset(m->lpszBufferCopy, 0, MAX_MEMO);
  }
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
      std::memcpy(lpRecordBuffer + p->lpOffset, myMemoPointerBuffer, len);
    }
    p = p->next;
  } while (p != myFirstField && p != nullptr);
}

int DataFile::ReadMemos() {
  if (!bMemosUsed) return 1;
  if (myFirstField == nullptr) return 0;
  TFLE* keep = myCurrentField;
  int result = 1;
  TFLE* p = myFirstField;
  do {
    if (p->FieldDef->dwType & FT_MEMO) {
      myCurrentField = p;
      UpdateMyMemoPointerBuffer();
      if (FindMemoPointer(p->FieldDef->lpszName)) {
        std::memset(myCurrentMemo->MemoBuffer, 0, MAX_MEMO);
        std::memset(myCurrentMemo->lpszBufferCopy, 0, MAX_MEMO);
        unsigned long pointer = std::strtoul(myMemoPointerBuffer, nullptr, 10);
        if (pointer != 0 && ReOpenMemoFile(OF_READ)) {
          if (pMXB)
            result = pMXB->ReadMemo(myMemoFile, myCurrentMemo->MemoBuffer, myMemoPointerBuffer);
          else  // the native driver gives 1 for success and an error code otherwise
            result = pLYC3->ReadMemo(myMemoFile, myCurrentMemo->MemoBuffer, myMemoPointerBuffer) == 1 ? 1 : 0;
          if (!result) myCurrentMemo->MemoBuffer[0] = 0;  // a failed read leaves the memo empty
          myCurrentMemo->MemoBuffer[MAX_MEMO - 1] = 0;
          std::memcpy(myCurrentMemo->lpszBufferCopy, myCurrentMemo->MemoBuffer, MAX_MEMO);
          CloseMemoFile();
        }
      }
    }
    p = p->next;
  } while (p != myFirstField && p != nullptr);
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
  int ok = pMXB ? pMXB->MemoFileReadHeader(myMemoFile, myMemoFileName) : 0;
  CloseMemoFile();
  return ok;
}

int DataFile::WriteMemoHeader() {
  if (pMXB == nullptr) return 1;
  return pMXB->MemoFileWriteHeader(myMemoFile, myMemoFileName);
}

int DataFile::ReOpenMemoFile(const unsigned short cwRWMode) {
  if (bSeparateMemoFile) {
    HFILE h = OpenFile(myMemoFileName, &ofMemoFile, cwRWMode | OF_REOPEN);
    if (h == HFILE_ERROR) {
      // A memo file never opened before has no kept path: open it by name.
      h = OpenFile(myMemoFileName, &ofMemoFile, cwRWMode);
    }
    if (h == HFILE_ERROR) {
      myErrorCode = ofMemoFile.nErrCode;
      HandleError(2126, myErrorCode);
      return 0;
    }
    myMemoFile = h;
    return 1;
  }
  if (bDataFileIsOpen) {
    myMemoFile = hfDataFile;
    return 1;
  }
  HFILE h = OpenFile(lpDataFileName, &ofDataFile, cwRWMode | OF_REOPEN);
  if (h == HFILE_ERROR) {
    myErrorCode = ofDataFile.nErrCode;
    HandleError(2126, myErrorCode);
    return 0;
  }
  myMemoFile = h;
  return 1;
}

int DataFile::CloseMemoFile() {
  if (!bSeparateMemoFile && bDataFileIsOpen) {
    myMemoFile = 0;
    return 1;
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
