// Direct, read-only access to a table's files for the ledgerly tool: which
// driver a table needs, the companion file names (header file, memo file,
// index files), and the layout of the table read straight from its bytes so
// that damaged files can be described without going through the drivers.
//
// Layouts read here are those of the drivers (storage/mxb.h for .DBF and
// .DBT files, storage/lyc3.h and storage/m3cfile.h for native tables); a
// layout that cannot be read yields a text that says what is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byteorder.h"

namespace ledgerly {

enum class Driver { XBase, Native };

// "MXB.DLL" or "LYC3.DLL".
const char* DriverDll(Driver d);
// "xBase" or "native".
const char* DriverName(Driver d);

// Whether the file exists (the exact name, else a case-blind match); its
// resolved path goes to *pResolved when given.
bool FileThere(const std::string& path, std::string* pResolved = nullptr);
// NAME.M3C beside the table.
std::string HeaderFileName(const std::string& table);
// NAME.DBT beside an xBase table.
std::string MemoFileName(const std::string& table);
// The memo file of an xBase table with header byte 0 = version: NAME.FPT
// beside a FoxPro table, else NAME.DBT.
std::string MemoFileName(const std::string& table, std::uint8_t version);
// A table with a header file beside it is native, any other an xBase table.
Driver DriverFor(const std::string& table);

struct FieldLayout {
  std::string name;
  char letter = 'C';            // C N L D M T as stored (native: C N M)
  std::uint32_t type = 0;       // FT_* as the driver reads it
  unsigned width = 0;           // stored width
  unsigned length = 0;          // length the engine reads (T fields: 4)
  unsigned decimals = 0;
  bool indexed = false;
  std::uint32_t offset = 0;     // in the record (xBase: after the deletion byte)
  std::string picture;
  std::string indexFile;        // for an indexed field
};

struct TableLayout {
  Driver driver = Driver::XBase;
  std::string path;             // the table file as found
  std::uint64_t fileLength = 0;
  std::vector<FieldLayout> fields;
  bool hasMemo = false;
  // xBase
  std::uint8_t version = 0;
  std::uint8_t languageDriver = 0;  // header byte 29: the code page (0: not stated)
  std::uint32_t headerSize = 0;
  std::uint32_t recordSize = 0;  // xBase record or native slot size
  std::uint32_t storedCount = 0; // xBase: records in the header; native: slots in use (header included)
  // native
  std::uint32_t deletedHead = 0;
  std::uint32_t deletedCount = 0;
};

// Reads the header (and, for a native table, its header file). False with
// *pError saying what is wrong when the table cannot be read as a table.
bool ReadLayout(const std::string& table, TableLayout* pLayout, std::string* pError);

// The index file of a field: the native header file's index name when it has
// one, else NAME.<field number> beside the table.
std::string IndexFileName(const std::string& table, Driver d, const std::string& field, unsigned number);

// A read-only view of one file, read piece by piece.
class ByteFile {
 public:
  explicit ByteFile(const std::string& path);
  ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  bool Open() const { return f_ != nullptr; }
  std::uint64_t Length() const { return length_; }
  // Reads n bytes at offset; false when they are not all in the file.
  bool Read(std::uint64_t offset, void* p, std::size_t n);

 private:
  void* f_ = nullptr;
  std::uint64_t length_ = 0;
};

using byteorder::Get16;
using byteorder::Get32;

}  // namespace ledgerly
