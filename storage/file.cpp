// File: a platform file handle with its open-file record and an error state.
#include "file.h"

#include "platform/assertbox.h"

namespace {
// Opens a file by name and keeps its open-file record, through which a closed file can be reopened
// or emptied. ReOpen and Trunc both require Close first; failures set bBad and leave a code for
// GetError.
constexpr const char* kModule = "FILE.CPP";
}

File::File(const char* lpcszName, unsigned uFlags) : hfFile(NO_FILE), uError(0), bBad(0) {
  hfFile = OpenFile(lpcszName, &ofsFile, uFlags);
  bBad = (hfFile == NO_FILE);
  if (bBad) {
    LY_ASSERT_ALWAYS(kModule);
    uError = ofsFile.nErrCode;
  } else {
    _llseek(hfFile, 0, FILE_BEGIN);
    uError = 0;
  }
}

File::~File() = default;

void File::Close() {
  if (hfFile != NO_FILE)
    _lclose(hfFile);
  else
    LY_ASSERT_ALWAYS(kModule);
  bBad = 0;
  hfFile = NO_FILE;
  // Any pending error is dropped here, so GetError must be called before Close.
  uError = 0;
}

void File::ReOpen() {
  if (!LY_ASSERT(hfFile == NO_FILE, kModule)) return;
  // The path comes from ofsFile, hence the null name. Access is read and write whatever flags the
  // constructor got.
  hfFile = OpenFile(nullptr, &ofsFile, OF_REOPEN | OF_READWRITE);
  if (hfFile == NO_FILE) {
    LY_ASSERT_ALWAYS(kModule);
    bBad = 1;
    uError = ofsFile.nErrCode;
  }
}

void File::Trunc() {
  if (!LY_ASSERT(hfFile == NO_FILE, kModule)) return;
  HFILE h = OpenFile(nullptr, &ofsFile, OF_REOPEN | OF_CREATE | OF_READWRITE);
  if (h == NO_FILE) {
    LY_ASSERT_ALWAYS(kModule);
    bBad = 1;
    uError = ofsFile.nErrCode;
    return;
  }
  // The file is now empty and the object still closed; ReOpen is needed before further use.
  _lclose(h);
}

unsigned File::GetError() {
  // Reading the code clears it, so a second call returns 0.
  unsigned e = uError;
  uError = 0;
  return e;
}
