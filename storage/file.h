// File: a platform file handle with an error state. The paged record file of
// the index trees derives from it.
//
// The object keeps the full path in its open-file record and never changes it:
// ReOpen and Trunc reopen by that path. The destructor does not close the
// handle; whoever opened the file closes it.
#pragma once

#include <cstdint>

#include "platform/fileio.h"

constexpr HFILE NO_FILE = -1;

class File {
 public:
  File(const char* lpcszName, unsigned uFlags);
  virtual ~File();

  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int Bad() const { return bBad; }
  operator int() const { return hfFile; }

  void Close();
  void ReOpen();
  void Trunc();
  unsigned GetError();
  void SetError(unsigned uNewError) { uError = static_cast<std::uint16_t>(uNewError); }
  const char* PathName() const { return ofsFile.szPathName; }

 protected:
  HFILE hfFile;  // a descriptor: kept at full width, never cut to 16 bits
  std::uint16_t uError;
  std::int16_t bBad;
  OFSTRUCT ofsFile;
};
