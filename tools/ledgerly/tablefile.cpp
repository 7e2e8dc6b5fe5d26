// Direct, read-only access to a table's files: driver choice, companion file
// names and the table layout read from the header bytes.
#include "tools/ledgerly/tablefile.h"

#include <cstdio>
#include <cstring>

#include "platform/fileio.h"
#include "storage/lyc3.h"
#include "storage/btreepage.h"
#include "storage/m3cfile.h"
#include "storage/mxb.h"
#include "storage/storerec.h"

namespace ledgerly {

// Finds the files that belong to a table and decodes its header bytes into a TableLayout, without
// opening the table through a driver. ReadLayout resolves the path, lets DriverFor choose by the
// presence of a header file, and hands one ByteFile to ReadNativeLayout or ReadXBaseLayout, which
// fill the fields and counts or put a reason in *pError. Index names come last, because they
// depend on the driver and on each field's position. The layout is filled as reading proceeds, so
// after a failure it may hold only part of the table.
const char* DriverDll(Driver d) { return d == Driver::Native ? "LYC3.DLL" : "MXB.DLL"; }
const char* DriverName(Driver d) { return d == Driver::Native ? "native" : "xBase"; }

// OF_EXIST leaves no handle open to close. *pResolved is set only on success; an empty path counts
// as missing.
bool FileThere(const std::string& path, std::string* pResolved) {
  OFSTRUCT ofs;
  if (path.empty() || OpenFile(path.c_str(), &ofs, OF_EXIST) == HFILE_ERROR) return false;
  if (pResolved) *pResolved = ofs.szPathName;
  return true;
}

// Returns an empty string when no header name can be formed, which DriverFor takes to mean an
// xBase table.
std::string HeaderFileName(const std::string& table) {
  char name[OFS_MAXPATHNAME] = {0};
  if (!M3CFile::MakeHeaderFileName(name, sizeof name, table.c_str())) return "";
  return name;
}

std::string MemoFileName(const std::string& table) {
  std::string s = table;
  if (s.size() > 1) s.back() = 'T';
  return s;
}

std::string MemoFileName(const std::string& table, std::uint8_t version) {
  if (!MXB::IsFoxProVersion(version)) return MemoFileName(table);
  std::vector<char> name(table.begin(), table.end());
  // Five zero bytes past the name leave room for a four-character extension and its terminator,
  // since the name is rewritten in place.
  name.resize(table.size() + 5, 0);
  if (!MXB::GetFoxProMemoFileName(name.data(), name.size())) return MemoFileName(table);
  return name.data();
}

Driver DriverFor(const std::string& table) {
  std::string header = HeaderFileName(table);
  return !header.empty() && FileThere(header) ? Driver::Native : Driver::XBase;
}

std::string IndexFileName(const std::string& table, Driver d, const std::string& field, unsigned number) {
  if (d == Driver::Native) {
    char name[OFS_MAXPATHNAME] = {0};
    LYC3 driver;
    if (driver.GetIndexFileName(name, table.c_str(), field.c_str()) != nullptr && name[0] != 0) {
      std::size_t dir = table.find_last_of("/\\:");
      return (dir == std::string::npos ? std::string() : table.substr(0, dir + 1)) + name;  // beside the table
    }
  }
  // Looks backwards for the extension's dot but stops at a path separator, so a dot in a directory
  // name is not mistaken for one: data.v1/FUND with number 3 gives data.v1/FUND.3, and
  // data.v1/FUND.DBF gives the same.
  std::size_t dot = table.size();
  for (std::size_t i = table.size(); i > 0; --i) {
    char c = table[i - 1];
    if (c == '.') {
      dot = i - 1;
      break;
    }
    if (c == '/' || c == '\\' || c == ':') break;
  }
  return table.substr(0, dot) + "." + std::to_string(number);
}

// The length is taken once here and bounds later reads. If seeking fails it stays 0, so Open() is
// true but Read refuses any request for bytes.
ByteFile::ByteFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long n = std::ftell(f);
    length_ = n > 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  f_ = f;
}

ByteFile::~ByteFile() {
  if (f_) std::fclose(static_cast<std::FILE*>(f_));
}

bool ByteFile::Read(std::uint64_t offset, void* p, std::size_t n) {
  // Testing offset first keeps length_ - offset from wrapping, and subtracting avoids an overflow
  // in offset + n. With 100 bytes, 10 at offset 90 are read and 11 are refused.
  if (!f_ || offset > length_ || n > length_ - offset) return false;
  std::FILE* f = static_cast<std::FILE*>(f_);
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(p, 1, n, f) == n;
}

namespace {

// Both arguments are passed as unsigned long, so fmt may use only l-sized conversions; a text with
// one conversion ignores b. Output past 199 characters is cut.
std::string Format(const char* fmt, unsigned long a, unsigned long b = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// The descriptors of a .DBF header, checked as the xBase driver checks them.
bool ReadXBaseLayout(ByteFile& f, TableLayout* t, std::string* pError) {
  std::uint8_t h[32];
  if (!f.Read(0, h, sizeof h)) {
    *pError = Format("the file is %lu bytes long, shorter than the 32-byte table header", f.Length());
    return false;
  }
  t->version = h[0];
  t->languageDriver = h[29];
  t->storedCount = Get32(h + 4);
  t->headerSize = Get16(h + 8);
  t->recordSize = Get16(h + 10);
  // 33 is the least that fits: the 32-byte block and one byte for the terminator.
  if (t->headerSize < 33 || t->headerSize > f.Length()) {
    *pError = Format("the header size %lu does not fit a file of %lu bytes", t->headerSize, f.Length());
    return false;
  }
  // Offset 0 is the deletion byte, so fields start at 1. A C field of 10 and an N field of 8 get
  // offsets 1 and 11 and leave offset at 19, the smallest record size accepted below.
  std::uint32_t offset = 1;
  unsigned memo = 0;
  for (std::uint32_t at = 32; at + 32 <= t->headerSize; at += 32) {
    std::uint8_t d[32];
    if (!f.Read(at, d, 1)) break;
    // The terminator may come before headerSize is used up; stopping here keeps the header bytes
    // after it from being read as descriptors.
    if (d[0] == 0x0D) break;
    if (!f.Read(at, d, sizeof d)) break;
    FieldLayout fl;
    std::size_t nName = strnlen(reinterpret_cast<const char*>(d), 11);
    unsigned number = static_cast<unsigned>(t->fields.size() + 1);
    if (nName == 0 || nName > 10) {
      *pError = Format("field %lu has no valid name (a name of 1 to 10 characters ending in a zero byte)", number);
      return false;
    }
    fl.name.assign(reinterpret_cast<const char*>(d), nName);
    char c = static_cast<char>(d[11]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    fl.letter = c;
    fl.width = fl.length = d[16];
    fl.decimals = d[17];
    fl.indexed = d[31] == 1;
    fl.offset = offset;
    unsigned wMin = 1, wMax = 254;
    char pic[40];
    const bool foxPro = MXB::IsFoxProVersion(t->version);
    // Refused before the switch, which would otherwise accept T as four characters of text even in
    // a FoxPro table.
    if (foxPro && !(c == 'C' || c == 'N' || c == 'F' || c == 'D' || c == 'L' || c == 'M')) {
      *pError = "field " + fl.name + " has the FoxPro type '" +
                (d[11] >= 0x20 && d[11] < 0x7F ? std::string(1, static_cast<char>(d[11]))
                                                : Format("\\x%02lX", d[11])) + "', which cannot be read";
      return false;
    }
    // Visual FoxPro memo pointers: 4 bytes, binary.
    const bool binaryMemo = c == 'M' && fl.width == 4 && MXB::IsVisualFoxProVersion(t->version);
    switch (c) {
      case 'C': fl.type = FT_CHAR; std::snprintf(pic, sizeof pic, "%uX", fl.width); break;
      case 'T': fl.type = FT_CHAR; fl.length = 4; std::snprintf(pic, sizeof pic, "##:##"); break;
      case 'D': fl.type = FT_DATE; wMin = wMax = 8; std::snprintf(pic, sizeof pic, "##/##/####"); break;
      case 'L': fl.type = FT_LOGICAL; wMin = wMax = 1; std::snprintf(pic, sizeof pic, "L"); break;
      case 'M': fl.type = FT_MEMO; wMin = wMax = binaryMemo ? 4 : 10; std::snprintf(pic, sizeof pic, "10M"); ++memo; break;
      case 'N': case 'F':
        fl.type = FT_NUMERIC;
        // Decimals need at least one digit and the point before them: with 2 decimals the
        // narrowest value is 0.00, so 4 characters.
        wMin = fl.decimals ? fl.decimals + 2 : 1;
        wMax = 20;
        if (fl.decimals) std::snprintf(pic, sizeof pic, "%u#.%u#", fl.width, fl.decimals);
        else std::snprintf(pic, sizeof pic, "%u#", fl.width);
        break;
      default:
        *pError = "field " + fl.name + " has the unknown type letter '" +
                  (d[11] >= 0x20 && d[11] < 0x7F ? std::string(1, static_cast<char>(d[11]))
                                                  : Format("\\x%02lX", d[11])) + "'";
        return false;
    }
    if (fl.width < wMin || fl.width > wMax) {
      *pError = "field " + fl.name + Format(" is %lu characters wide, outside %lu", fl.width, wMin) +
                Format(" to %lu for its type", wMax);
      return false;
    }
    if (fl.decimals != 0 && fl.type != FT_NUMERIC) {
      *pError = "field " + fl.name + " has decimal places but is not numeric";
      return false;
    }
    fl.picture = pic;
    // Advances by the stored width, not by length, which is fixed at 4 for T fields.
    offset += fl.width;
    t->fields.push_back(fl);
  }
  if (t->fields.empty()) {
    *pError = "the header describes no field";
    return false;
  }
  if (t->recordSize < offset) {
    *pError = Format("the record size %lu is smaller than the fields need (%lu bytes)", t->recordSize, offset);
    return false;
  }
  t->hasMemo = memo != 0;
  return true;
}

bool ReadNativeLayout(ByteFile& f, TableLayout* t, std::string* pError) {
  M3CFile header(t->path.c_str());
  TFLE* list = header.Bad() ? nullptr : header.BuildList();
  if (list == nullptr) {
    const char* why = LYC3ErrorText(header.GetError());
    std::string field = header.BadField()[0] != 0 ? std::string("field ") + header.BadField() + ": " : "";
    *pError = "its header file " + HeaderFileName(t->path) + " cannot be read: " + field +
              (why ? why : ("error " + std::to_string(header.GetError())));
    return false;
  }
  const TFLE* e = list;
  // The list is circular, so the walk ends on coming back to its head. Names and pictures are
  // copied into strings, because the list is destroyed right after.
  do {
    FieldLayout fl;
    const TFIELDDEF* d = e->FieldDef;
    fl.name = d->lpszName ? d->lpszName : "";
    fl.type = d->dwType;
    fl.letter = d->dwType == FT_NUMERIC ? 'N' : d->dwType == FT_MEMO ? 'M' : 'C';
    fl.width = fl.length = d->wLength;
    fl.indexed = d->bIndexed != 0;
    fl.offset = e->lpOffset;
    fl.picture = d->lpszPicture ? d->lpszPicture : "";
    if (fl.type == FT_MEMO) t->hasMemo = true;
    t->fields.push_back(fl);
    e = e->next;
  } while (e != list);
  DestroyFieldList(&list);

  std::uint8_t h[HEADER_SIZE];
  if (!f.Read(0, h, sizeof h)) {
    *pError = Format("the data file is %lu bytes long, shorter than its 20-byte header block", f.Length());
    return false;
  }
  t->deletedHead = Get32(h);
  t->deletedCount = Get32(h + 4);
  t->storedCount = Get32(h + 12);
  t->recordSize = Get32(h + 16);
  // Both files state the slot size; if they disagree, the field offsets from the header file
  // cannot be applied to the data file's slots.
  if (t->recordSize != header.GetRecordSize()) {
    *pError = Format("the data file's slot size %lu differs from the header file's %lu", t->recordSize,
                     header.GetRecordSize());
    return false;
  }
  if (t->storedCount == 0) {
    *pError = "the data file's header block counts no slot (it must count itself)";
    return false;
  }
  return true;
}

}  // namespace

bool ReadLayout(const std::string& table, TableLayout* t, std::string* pError) {
  std::string path;
  if (!FileThere(table, &path)) {
    *pError = "no such file";
    return false;
  }
  *t = TableLayout();
  t->path = table;
  t->driver = DriverFor(table);
  ByteFile f(path);
  if (!f.Open()) {
    *pError = "the file cannot be opened for reading";
    return false;
  }
  t->fileLength = f.Length();
  bool ok = t->driver == Driver::Native ? ReadNativeLayout(f, t, pError) : ReadXBaseLayout(f, t, pError);
  if (!ok) return false;
  unsigned n = 0;
  for (FieldLayout& fl : t->fields) {
    // Counts unindexed fields too: an indexed third field is number 3 even when the first two have
    // no index.
    ++n;
    if (fl.indexed && fl.length > MaxKeySize) fl.indexed = false;
    if (fl.indexed) fl.indexFile = IndexFileName(table, t->driver, fl.name, n);
  }
  return true;
}

}  // namespace ledgerly
