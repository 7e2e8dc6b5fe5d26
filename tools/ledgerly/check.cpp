// The table check: header, records, memos and indexes of a table read
// straight from its files (see check.h for what is checked).
#include "tools/ledgerly/check.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "data/indexrec.h"
#include "data/keyfilt.h"
#include "platform/byteorder.h"
#include "platform/fileio.h"
#include "storage/btree.h"
#include "storage/btreecheck.h"
#include "storage/btreepage.h"
#include "storage/compare.h"
#include "storage/lyc3.h"
#include "storage/mxb.h"
#include "storage/recfile.h"
#include "storage/storerec.h"
#include "tools/ledgerly/tablefile.h"

namespace ledgerly {
namespace {

// Problems of one kind beyond this many are summed up in one line.
constexpr unsigned kMaxPerKind = 20;

// The attribute makes the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it in this place on a definition.
std::string F(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 bytes is cut off without notice. Callers therefore join text of open length,
// such as printable keys and file names, with + outside the call.
std::string F(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Collects the problems of one kind, keeping the first few.
class Reporter {
 public:
  // Keeps a reference to the result, which must outlive the reporter.
  Reporter(CheckResult& r, std::string file) : r_(r), file_(std::move(file)) {}
  ~Reporter() { Flush(); }
  // Counts every problem but stores only the first kMaxPerKind of its kind. With 23 of one kind,
  // 20 lines are stored and Flush adds one saying 3 more. The kind string is the grouping key, so
  // messages that should share a limit must use the same spelling.
  void Add(const std::string& kind, const std::string& text) {
    unsigned& n = counts_[kind];
    if (++n <= kMaxPerKind) r_.problems.push_back(file_ + ": " + text);
  }
  void Flush() {
    for (auto& [kind, n] : counts_)
      if (n > kMaxPerKind) r_.problems.push_back(file_ + F(": %u more problems of this kind (", n - kMaxPerKind) + kind + ")");
    // Starts the counts afresh, so the destructor's Flush does not repeat a summary already
    // written.
    counts_.clear();
  }

 private:
  CheckResult& r_;
  std::string file_;
  std::map<std::string, unsigned> counts_;
};

// Makes control bytes visible: a tab becomes \x09. Bytes from 0x80 up pass unchanged. The loop
// variable is unsigned because a negative char would fail the first comparison and be escaped.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
    else out += F("\\x%02X", c);
  }
  return out;
}

// Key filters named in the table's auxiliary file, by field name.
struct FilterInfo {
  KEYFILT func = nullptr;
  std::string name;
  bool segmented = false;
};

// Returns an empty map if the auxiliary file cannot be opened, which means no field has a filter.
// If a field is named twice, the later line wins.
std::map<std::string, FilterInfo> ReadKeyFilters(const std::string& table) {
  std::map<std::string, FilterInfo> out;
  AuxInfo aux(table.c_str());
  std::FILE* f = std::fopen(aux.FileName(), "rb");
  if (!f) return out;
  static const std::pair<const char*, KEYFILT> kFilters[] = {
      {"KfAlphaRev", KfAlphaRev},         {"KfDateRev", KfDateRev},     {"KfLowerCase", KfLowerCase},
      {"KfLowerCaseRev", KfLowerCaseRev}, {"KfNumericRev", KfNumericRev}, {"KfUpperCase", KfUpperCase},
      {"KfUpperCaseRev", KfUpperCaseRev}};
  char line[200];
  int skip = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (skip > 0) {
      --skip;
      continue;
    }
    char field[160] = {0}, filter[160] = {0};
    // The width 159 leaves room for the null in the 160-byte buffers. Lines with fewer than two
    // words are passed over.
    if (std::sscanf(line, "%159s%159s", field, filter) < 2) continue;
    FilterInfo info;
    info.name = filter;
    if (std::strcmp(filter, "KfSegmentedKey") == 0) {
      info.segmented = true;
      char count[40] = {0};
      // The line after a segmented key gives a count, and 2 * count + 1 further lines belong to
      // the same entry: a count of 3 skips 7 lines. Without the skip, those lines could be taken
      // for field and filter pairs.
      if (std::fgets(count, sizeof count, f)) skip = 2 * std::atoi(count) + 1;
    } else {
      for (auto& [n, fn] : kFilters)
        if (std::strcmp(filter, n) == 0) info.func = fn;
      if (!info.func) continue;
    }
    std::string key = field;
    // PlanIndexes puts its field names in upper case too, so the two match whatever case the file
    // uses.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out[key] = info;
  }
  std::fclose(f);
  return out;
}

// The keys an index should hold: (formatted key, record number) with counts.
using KeyCounts = std::map<std::pair<std::string, std::uint32_t>, unsigned>;

// Passed along in three steps: PlanIndexes sets the description, the walk over the table fills
// expected, and IndexChecker compares that with the index. field points into the layout's field
// list, which must stay alive and unchanged until then.
struct IndexPlan {
  const FieldLayout* field = nullptr;
  IndexTypes type = CHAR_INDEX;
  unsigned keyLength = 0;
  FilterInfo filter;
  bool compareKeys = true;
  KeyCounts expected;
};

// Pads to the full key width, on the left for numeric indexes and on the right for the others:
// "42" at width 5 becomes "   42" or "42   ". strnlen never exceeds width, so the pad length
// cannot wrap below zero.
std::string FormatKey(const char* raw, unsigned width, IndexTypes type) {
  std::size_t n = strnlen(raw, width);
  std::string s(raw, n);
  std::string pad(width - n, ' ');
  return type == NUMERIC_INDEX ? pad + s : s + pad;
}

// Strips the padding for messages. Blanks that belonged to the value on that side go too, and an
// all-blank key becomes empty, so the result is not used for comparing.
std::string Unformat(const std::string& key, IndexTypes type) {
  std::size_t a = 0, b = key.size();
  if (type == NUMERIC_INDEX) while (a < b && key[a] == ' ') ++a;
  else while (b > a && key[b - 1] == ' ') --b;
  return key.substr(a, b - a);
}

// The key of one field value, as the engine builds it: cut to the key length,
// then through the field's key filter.
void AddExpectedKey(IndexPlan& plan, const char* value, std::uint32_t record) {
  // Zero-filled and one byte larger than the key buffer, so the copied value is terminated before
  // a filter sees it.
  char key[KEY_BUFFER_SIZE + 1] = {0};
  std::size_t n = strnlen(value, plan.keyLength);
  std::memcpy(key, value, n);
  if (plan.filter.func) {
    TINDEXREC rec;
    // The filter is given the key length and the index type through this temporary record; the
    // other members are not set here.
    rec.KeyLength = static_cast<std::uint8_t>(plan.keyLength);
    rec.itIndexType = plan.type;
    plan.filter.func(&rec, key);
    // Ends the key at its full length again after the filter has rewritten it in place.
    key[plan.keyLength] = 0;
  }
  ++plan.expected[{FormatKey(key, plan.keyLength, plan.type), record}];
}

// The text form of a field in a record image, as the driver gives it.
std::string FieldText(const TableLayout& t, const FieldLayout& f, const std::uint8_t* record) {
  // The native branch converts in place, so it works on this copy and leaves the record image
  // untouched; the caller still reads other fields from it.
  char buf[MAXFIELDLENGTH + 2] = {0};
  if (t.driver == Driver::XBase) {
    MXB::ProcessFieldRead(buf, reinterpret_cast<const char*>(record + f.offset), f.length, f.type);
  } else {
    std::memcpy(buf, record + f.offset, f.length + 1);
    LYC3::ProcessFieldRead(buf, f.length, f.type);
  }
  buf[MAXFIELDLENGTH + 1] = 0;
  return buf;
}

// Makes one plan for each indexed field, in field order. Where the keys cannot be worked out from
// a single field value, the plan keeps its page check but turns the key comparison off and says so
// in a note.
std::vector<IndexPlan> PlanIndexes(const TableLayout& t, CheckResult& r) {
  std::vector<IndexPlan> plans;
  std::map<std::string, FilterInfo> filters = ReadKeyFilters(t.path);
  for (const FieldLayout& f : t.fields) {
    if (!f.indexed) continue;
    IndexPlan p;
    p.field = &f;
    p.type = (f.type & FT_NUMERIC_KEY_MASK) ? NUMERIC_INDEX : CHAR_INDEX;
    // A field longer than MaxKeySize is indexed by its first MaxKeySize characters only.
    p.keyLength = f.length < MaxKeySize ? f.length : MaxKeySize;
    std::string upper = f.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = filters.find(upper);
    if (it != filters.end()) p.filter = it->second;
    if (p.filter.segmented) {
      p.compareKeys = false;
      r.notes.push_back(f.indexFile + ": keys composed from several fields; the index's pages were checked, its keys were not compared with the records");
    } else if (f.type == FT_MEMO) {
      p.compareKeys = false;
      r.notes.push_back(f.indexFile + ": index on a memo field; its keys were not compared with the records");
    }
    plans.push_back(std::move(p));
  }
  return plans;
}

// ---- memo files ---------------------------------------------------------------

// Blocks of the .DBT file claimed by memos and free runs.
class XBaseMemos {
 public:
  // Picks the layout by table version and, for .DBT files other than version 0x83, walks the free
  // chain at once. If the file is missing or its header unusable, file_ ends up null; Pointer then
  // still checks the pointer text but nothing inside the file.
  XBaseMemos(const TableLayout& t, CheckResult& r)
      : name_(MemoFileName(t.path, t.version)), rep_(r, MemoFileName(t.path, t.version)), dbase3_(t.version == 0x83),
        foxPro_(MXB::IsFoxProVersion(t.version)), binary_(MXB::IsVisualFoxProVersion(t.version)) {
    std::string path;
    if (!FileThere(name_, &path)) {
      rep_.Add("memo file", "the memo file is missing");
      return;
    }
    file_ = std::make_unique<ByteFile>(path);
    if (foxPro_) {
      OpenFoxPro();
      return;
    }
    std::uint8_t h[24];
    if (!file_->Read(0, h, sizeof h)) {
      rep_.Add("memo file", F("the memo file is %llu bytes long, too short for its header",
                              static_cast<unsigned long long>(file_->Length())));
      file_.reset();
      return;
    }
    // Version 0x83 uses fixed 512-byte blocks; the others store the size at offset 20, where 0 is
    // taken as 512. The division below needs it to be nonzero.
    block_ = dbase3_ ? 512 : Get16(h + 20);
    if (block_ == 0) block_ = 512;
    // Rounds up so that a partly filled last block counts: 1025 bytes in 512-byte blocks are 3
    // blocks.
    blocks_ = (file_->Length() + block_ - 1) / block_;
    // Free runs are claimed before any record is read, so a memo lying on a free block is reported
    // as overlapping that run.
    if (!dbase3_) CheckFreeChain(Get32(h));
  }

  void Pointer(std::uint32_t record, const FieldLayout& f, const std::uint8_t* bytes) {
    std::string text(reinterpret_cast<const char*>(bytes), f.width);
    std::uint32_t value = 0;
    MemoPointer kind = MemoPointer::None;
    // In this form the four bytes are a number, not digits, so ParseMemoPointer must not see them.
    // Zero and four blanks both mean no memo.
    if (binary_ && f.width == 4) {
      value = Get32(bytes);  // a binary block number; blanks are no memo
      if (value != 0 && value != 0x20202020u) kind = MemoPointer::Memo;
    } else {
      kind = ParseMemoPointer(text.data(), text.size(), &value);  // the engine's own reading of it
    }
    if (kind == MemoPointer::Damaged) {
      rep_.Add("memo pointer", F("record %u: the memo pointer of %s is \"", record, f.name.c_str()) +
                                   Printable(text) + "\", not a block number");
      return;
    }
    unsigned long long blockNo = value;
    // Comes after the damage report, so a bad pointer is still listed when the memo file could not
    // be opened.
    if (kind == MemoPointer::None || !file_) return;
    std::string where = F("record %u, field %s: memo block %llu", record, f.name.c_str(), blockNo);
    // Blocks are numbered from 0, so blocks_ itself is already outside.
    if (blockNo >= blocks_) {
      rep_.Add("memo pointer", where + F(" lies past the end of the memo file (%llu blocks)",
                                         static_cast<unsigned long long>(blocks_)));
      return;
    }
    if (dbase3_) return;  // text up to the first end mark: nothing more to check
    if (foxPro_) return FoxProMemo(blockNo, where);
    std::uint8_t h[8];
    std::uint64_t at = blockNo * block_;
    if (!file_->Read(at, h, sizeof h) || !(h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00)) {
      rep_.Add("memo block", where + " does not start with the memo signature FF FF 08 00");
      return;
    }
    // The stored length includes the 8 bytes of the block header, so anything below 8 is
    // impossible. A length of 600 in 512-byte blocks claims 2 blocks.
    std::uint32_t length = Get32(h + 4);
    if (length < 8 || at + length > file_->Length()) {
      rep_.Add("memo block", where + F(" gives the length %u, which runs past the end of the memo file", length));
      return;
    }
    Claim(blockNo, (length + block_ - 1) / block_, where);
  }

 private:
  // FoxPro's .FPT: a 512-byte header with the next free block and the block
  // size, big-endian; each memo: type and length (big-endian), then the data.
  static std::uint32_t Big32(const std::uint8_t* p) { return byteorder::GetBig32(p); }

  void OpenFoxPro() {
    std::uint8_t h[8];
    if (file_->Length() < 512 || !file_->Read(0, h, sizeof h)) {
      rep_.Add("memo file", F("the memo file is %llu bytes long, too short for its 512-byte header",
                              static_cast<unsigned long long>(file_->Length())));
      file_.reset();
      return;
    }
    block_ = byteorder::GetBig16(h + 6);
    // Here a block size of 0 is an error with no default, and going on would divide by zero below.
    if (block_ == 0) {
      rep_.Add("memo file", "the memo file's header gives the block size 0");
      file_.reset();
      return;
    }
    blocks_ = (file_->Length() + block_ - 1) / block_;
    nextFree_ = Big32(h);
    // A next free block equal to blocks_ is correct: the file is full up to its end and the next
    // memo would be appended there.
    if (nextFree_ > blocks_)
      rep_.Add("memo file", F("the header's next free block %llu lies past the end of the memo file (%llu blocks)",
                              static_cast<unsigned long long>(nextFree_), static_cast<unsigned long long>(blocks_)));
  }

  void FoxProMemo(std::uint64_t blockNo, const std::string& where) {
    std::uint64_t at = blockNo * block_;
    // Small blocks let a pointer land in the header: with 64-byte blocks, numbers 0 to 7 do.
    if (at < 512) {
      rep_.Add("memo pointer", where + " lies inside the memo file's 512-byte header");
      return;
    }
    std::uint8_t h[8];
    if (!file_->Read(at, h, sizeof h)) {
      rep_.Add("memo block", where + " has no room for its 8-byte block header before the end of the memo file");
      return;
    }
    // Held in 64 bits so that adding the position cannot wrap. Unlike in the .DBT form, this
    // length leaves out the 8-byte block header, so it is added separately: 100 bytes in 64-byte
    // blocks take (8 + 100 + 63) / 64 = 2 blocks.
    std::uint64_t length = Big32(h + 4);
    if (at + 8 + length > file_->Length()) {
      rep_.Add("memo block", where + F(" gives the length %llu, which runs past the end of the memo file",
                                       static_cast<unsigned long long>(length)));
      return;
    }
    std::uint64_t count = (8 + length + block_ - 1) / block_;
    // Reported but not fatal: the memo is readable, so its blocks are still claimed below to find
    // overlaps.
    if (blockNo + count > nextFree_)
      rep_.Add("memo block", where + F(" ends after the header's next free block %llu",
                                       static_cast<unsigned long long>(nextFree_)));
    Claim(blockNo, count, where);
  }

  // Records who uses each block and stops at the first conflict, giving one message per claim
  // instead of one per block. Two records pointing to the same memo are caught here as well. The
  // loop runs once per block, so callers must pass a count already limited by the file's size.
  void Claim(std::uint64_t first, std::uint64_t count, const std::string& who) {
    for (std::uint64_t b = first; b < first + count; ++b) {
      auto [it, fresh] = owner_.emplace(b, who);
      if (!fresh) {
        rep_.Add("memo block shared", who + F(" overlaps block %llu, ", static_cast<unsigned long long>(b)) +
                                          "already used by " + it->second);
        return;
      }
    }
  }

  // Each free run starts with the number of the next run and its own length in blocks. The chain
  // must rise strictly, which also keeps it from looping.
  void CheckFreeChain(std::uint32_t first) {
    std::uint64_t cur = 0, next = first;
    for (std::uint64_t steps = 0; steps <= blocks_ + 1; ++steps) {
      // cur starts at 0, so a first run at block 0, the header, is refused as well.
      if (next <= cur) {
        rep_.Add("free chain", F("the free-block chain goes back from block %llu to %llu",
                                 static_cast<unsigned long long>(cur), static_cast<unsigned long long>(next)));
        return;
      }
      cur = next;
      std::uint8_t h[8];
      // A failed read is the normal end of the chain: the last run names the block just after the
      // file.
      if (!file_->Read(cur * block_, h, sizeof h)) {
        // The chain ends at the end of the file; one that names a block past
        // it leaves the blocks in between neither free nor used.
        if (cur > blocks_)
          rep_.Add("free chain", F("the free-block chain ends at block %llu, past the end of the memo file (%llu blocks)",
                                   static_cast<unsigned long long>(cur), static_cast<unsigned long long>(blocks_)));
        return;
      }
      if (h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
        rep_.Add("free chain", F("the free-block chain names block %llu, which holds a memo",
                                 static_cast<unsigned long long>(cur)));
        return;
      }
      next = Get32(h);
      std::uint32_t count = Get32(h + 4);
      // The run at cur must end at or before the next one: a run of 3 blocks at block 5 needs a
      // next run at 8 or later.
      if (count == 0 || cur + count > next) {
        rep_.Add("free chain", F("the free run at block %llu (%u blocks) overlaps the next run at %llu",
                                 static_cast<unsigned long long>(cur), count, static_cast<unsigned long long>(next)));
        return;
      }
      // The count is capped because a chain that names a distant next block may carry a huge one,
      // and Claim would loop over all of it.
      Claim(cur, count < blocks_ ? count : blocks_, F("the free run at block %llu", static_cast<unsigned long long>(cur)));
    }
  }

  std::string name_;
  Reporter rep_;
  bool dbase3_;
  bool foxPro_;
  bool binary_;
  // Set and used for FoxPro files only.
  std::uint64_t nextFree_ = 0;
  std::unique_ptr<ByteFile> file_;
  std::uint64_t block_ = 512;
  std::uint64_t blocks_ = 0;
  // Maps a block number to the text naming its user, which becomes the second half of the overlap
  // message.
  std::map<std::uint64_t, std::string> owner_;
};

// ---- xBase tables ---------------------------------------------------------------

void CheckXBase(const TableLayout& t, ByteFile& f, Reporter& rep, CheckResult& r, std::vector<IndexPlan>& plans,
                std::set<std::uint32_t>& live, std::uint32_t& lastRecord) {
  const std::uint64_t body = t.fileLength - t.headerSize;
  const std::uint64_t held = body / t.recordSize;
  // Widened before multiplying, since the product of a large table does not fit in 32 bits.
  const std::uint64_t need = static_cast<std::uint64_t>(t.recordSize) * t.storedCount;
  if (body < need) {
    rep.Add("length", F("the header counts %u records (%llu bytes after the header), but the file holds only "
                        "%llu bytes: the table is truncated after record %llu",
                        t.storedCount, static_cast<unsigned long long>(need), static_cast<unsigned long long>(body),
                        static_cast<unsigned long long>(held)));
  } else if (body - need > 1) {
    // One byte beyond the records is accepted, as dBASE files commonly end with an end-of-file
    // mark. That byte is taken off before counting: with 50-byte records, 101 extra bytes are 2
    // uncounted records.
    std::uint64_t extra = body - need;
    if (extra - 1 >= t.recordSize)
      rep.Add("length", F("the file holds %llu more records than the %u its header counts",
                          static_cast<unsigned long long>((extra - 1) / t.recordSize), t.storedCount));
    else
      rep.Add("length", F("the file holds %llu stray bytes after its last record", static_cast<unsigned long long>(extra)));
  }
  // Only records that are both counted in the header and completely present are read, so a
  // truncated table is still checked up to its break.
  std::uint32_t records = static_cast<std::uint32_t>(held < t.storedCount ? held : t.storedCount);
  lastRecord = records;
  std::unique_ptr<XBaseMemos> memos;
  if (t.hasMemo) memos = std::make_unique<XBaseMemos>(t, r);

  constexpr std::uint32_t kChunk = 256;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(t.recordSize) * kChunk);
  for (std::uint32_t first = 1; first <= records; first += kChunk) {
    // The last chunk may be short: 600 records are read as 256, 256 and 88.
    std::uint32_t n = records - first + 1 < kChunk ? records - first + 1 : kChunk;
    if (!f.Read(t.headerSize + static_cast<std::uint64_t>(first - 1) * t.recordSize, buf.data(),
                static_cast<std::size_t>(n) * t.recordSize)) {
      rep.Add("read", F("records %u to %u cannot be read", first, first + n - 1));
      return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* rec = buf.data() + static_cast<std::size_t>(i) * t.recordSize;
      std::uint32_t number = first + i;
      // A record with any other mark is not entered as live, and neither its memos nor its keys
      // are looked at.
      if (rec[0] != ' ' && rec[0] != '*') {
        rep.Add("deletion mark", F("record %u: the deletion mark is 0x%02X, neither a blank nor '*'", number, rec[0]));
        continue;
      }
      // Stands before the test for '*', so deleted records have their memo pointers checked and
      // their blocks claimed too.
      if (memos)
        for (const FieldLayout& fl : t.fields)
          if (fl.type == FT_MEMO) memos->Pointer(number, fl, rec + fl.offset);
      if (rec[0] == '*') continue;
      // From here on the record is live: its number and keys are what the indexes are compared
      // with.
      live.insert(number);
      for (IndexPlan& p : plans)
        if (p.compareKeys) AddExpectedKey(p, FieldText(t, *p.field, rec).c_str(), number);
    }
  }
}

// ---- native tables ---------------------------------------------------------------

void CheckNative(const TableLayout& t, ByteFile& f, Reporter& rep, std::vector<IndexPlan>& plans,
                 std::set<std::uint32_t>& live, std::uint32_t& lastRecord) {
  // The table is a row of equal slots with the header block in slot 0, so a record's number is its
  // slot number and the loops start at 1.
  const std::uint32_t R = t.recordSize;
  const std::uint64_t held = t.fileLength / R;
  if (t.fileLength % R != 0)
    rep.Add("length", F("the file's length %llu is not a whole number of %u-byte slots",
                        static_cast<unsigned long long>(t.fileLength), R));
  if (held < t.storedCount)
    rep.Add("length", F("the header block counts %u slots, but the file holds only %llu: the table is truncated",
                        t.storedCount, static_cast<unsigned long long>(held)));
  else if (held > t.storedCount)
    rep.Add("length", F("the file holds %llu slots, more than the %u its header block counts",
                        static_cast<unsigned long long>(held), t.storedCount));
  const std::uint32_t slots = static_cast<std::uint32_t>(held < t.storedCount ? held : t.storedCount);
  // Slot 0 is counted in slots, so 10 slots make 9 the highest record number.
  lastRecord = slots > 0 ? slots - 1 : 0;

  enum Kind : std::uint8_t { kUnknown, kData, kMemo, kDeleted, kBad };
  std::vector<std::uint8_t> kind(slots, kUnknown);
  // The link of each memo slot, kept from the one pass over the file so that the chains can be
  // followed later without reading again. 0 ends a chain.
  std::vector<std::uint32_t> memoNext(slots, 0);
  // Set aside until all slots are classified, because a record may point to a memo slot further on
  // in the file.
  std::vector<std::pair<std::uint32_t, std::string>> pointers;  // first memo slot, owner
  std::vector<std::uint8_t> slot(R);
  for (std::uint32_t s = 1; s < slots; ++s) {
    if (!f.Read(static_cast<std::uint64_t>(s) * R, slot.data(), R)) {
      rep.Add("read", F("slot %u cannot be read", s));
      kind[s] = kBad;
      continue;
    }
    // The first word of a slot tells what it is. The fixed marks for records and memos are tested
    // first; what remains must be a link in the deleted list.
    std::uint32_t status = Get32(slot.data());
    if (status == LYC3_DATA_RECORD) {
      kind[s] = kData;
      live.insert(s);
      for (const FieldLayout& fl : t.fields) {
        if (fl.type != FT_MEMO) continue;
        const char* raw = reinterpret_cast<const char*>(slot.data() + fl.offset);
        std::uint32_t value = 0;
        MemoPointer kind = ParseMemoPointer(raw, 4, &value);  // the engine's own reading of it
        if (kind == MemoPointer::Damaged)
          rep.Add("memo pointer", F("record %u: the memo pointer of %s is \"", s, fl.name.c_str()) +
                                      Printable(std::string(raw, 4)) + "\", not a slot number");
        else if (kind == MemoPointer::Memo)
          pointers.emplace_back(value, F("record %u, field %s", s, fl.name.c_str()));
      }
      for (IndexPlan& p : plans)
        if (p.compareKeys) AddExpectedKey(p, FieldText(t, *p.field, slot.data()).c_str(), s);
    } else if (status == LYC3_MEMO_STATUS) {
      kind[s] = kMemo;
      memoNext[s] = Get32(slot.data() + R - 4);
    } else if (status != LYC3_END_OF_LIST && (status == 0 || status >= t.storedCount)) {
      kind[s] = kBad;
      rep.Add("deletion mark", F("slot %u: the status word 0x%08X names neither a record, a memo chunk nor a deleted slot",
                                 s, status));
    } else {
      // The status word is the number of the next deleted slot, or the end mark. Apart from it, a
      // deleted slot must be zero except for the four bytes tested here.
      kind[s] = kDeleted;
      bool pattern = slot[8] == 1 && slot[12] == 2 && slot[16] == 25 && slot[17] == 4;
      for (std::uint32_t i = 4; i < R && pattern; ++i)
        if (i != 8 && i != 12 && i != 16 && i != 17 && slot[i] != 0) pattern = false;
      if (!pattern) rep.Add("deletion mark", F("slot %u: a deleted slot that does not carry the deleted-slot pattern", s));
    }
  }

  // The deleted list: every deleted slot once, nothing else, no loop.
  std::vector<std::uint8_t> onList(slots, 0);
  std::uint32_t listed = 0;
  std::uint32_t cur = t.deletedHead;
  while (cur != LYC3_END_OF_LIST) {
    // Must come first, as cur comes from the file and is used as an index into onList and kind
    // below.
    if (cur == 0 || cur >= slots) {
      rep.Add("deleted list", F("the deleted list names slot %u, outside the table", cur));
      break;
    }
    // A slot already visited means a loop; without this test the walk would not end.
    if (onList[cur]) {
      rep.Add("deleted list", F("the deleted list loops back to slot %u", cur));
      break;
    }
    if (kind[cur] != kDeleted) {
      rep.Add("deleted list", F("the deleted list names slot %u, which is not a deleted slot", cur));
      break;
    }
    onList[cur] = 1;
    ++listed;
    std::uint8_t st[4];
    // The link is read from the file again, because the first pass kept the kind of a deleted slot
    // but not its status word.
    if (!f.Read(static_cast<std::uint64_t>(cur) * R, st, 4)) break;
    cur = Get32(st);
  }
  std::uint32_t deleted = 0;
  for (std::uint32_t s = 1; s < slots; ++s)
    if (kind[s] == kDeleted) {
      ++deleted;
      // If the list walk broke off early, the deleted slots behind the break are reported here
      // too.
      if (!onList[s]) rep.Add("deleted list", F("slot %u is deleted but not on the deleted list", s));
    }
  if (t.deletedCount != deleted)
    rep.Add("deleted list", F("the header block counts %u deleted slots, the file holds %u", t.deletedCount, deleted));

  // Memo chains: memo slots inside the table, descending, each in one chain.
  std::map<std::uint32_t, std::string> owner;
  for (auto& [first, who] : pointers) {
    std::uint32_t s = first;
    for (std::uint32_t steps = 0; s != 0; ++steps) {
      if (s >= slots) {
        rep.Add("memo chain", who + F(": the memo chain names slot %u, past the end of the table", s));
        break;
      }
      if (kind[s] != kMemo) {
        rep.Add("memo chain", who + F(": the memo chain names slot %u, which is not a memo chunk", s));
        break;
      }
      // Each memo slot remembers the pointer that reached it first. Meeting it again from the same
      // pointer is a loop; from another one, two chains share the slot. Either way the walk stops,
      // so no chain is followed twice.
      auto [it, fresh] = owner.emplace(s, who);
      if (!fresh) {
        rep.Add("memo chain", who + F(": memo slot %u already belongs to ", s) +
                                  (it->second == who ? std::string("this chain (a loop)") : it->second));
        break;
      }
      if (steps > slots) break;
      s = memoNext[s];
    }
  }
}

// ---- indexes ---------------------------------------------------------------

class IndexChecker {
 public:
  // Keeps references to the plan, the live set and the result, so all three must outlive the
  // checker. The table must have been walked before, since that fills the expected keys and the
  // live records.
  IndexChecker(IndexPlan& plan, const std::set<std::uint32_t>& live, std::uint32_t lastRecord, CheckResult& r)
      : plan_(plan), live_(live), last_(lastRecord), r_(r), rep_(r, plan.field->indexFile) {}

  void Run() {
    std::string path;
    if (!FileThere(plan_.field->indexFile, &path)) {
      rep_.Add("missing", "the index file of field " + plan_.field->name + " is missing");
      return;
    }
    ByteFile f(path);
    std::uint8_t h[20];
    if (!f.Read(0, h, sizeof h)) {
      rep_.Add("header", "the index file is too short for its header");
      return;
    }
    size_ = BtRecordSize(plan_.keyLength);
    std::uint32_t stored = Get32(h + 16);
    // The record size follows from the key length, and the pages are laid out by it. With a
    // mismatch the pages could not be read sensibly, so the check ends here.
    if (stored != size_) {
      rep_.Add("header", F("the record size %u does not fit the key size %u of field ", stored, plan_.keyLength) +
                             plan_.field->name + F(" (it should be %u)", size_));
      return;
    }
    // The first header word has two uses: the open mark, or the head of the free list. While it is
    // the mark there is no list head to follow, which is why !open is passed to the walk.
    bool open = Get32(h) == culInvalidHeader;
    if (open) rep_.Add("header", "the index was not closed properly (its header is still marked open)");
    std::uint8_t ours[8];
    // A different key order is a note and not a problem. A file too short to hold these eight
    // bytes gets no note.
    if (f.Read(20, ours, sizeof ours) && (Get32(ours) != culIndexMagic || Get32(ours + 4) != kKeyOrderVersion))
      r_.notes.push_back(plan_.field->indexFile +
                         ": not written in this engine's key order (another program's index, or an older one); "
                         "it is rebuilt when the table is next opened with its indexes");
    std::int32_t root = static_cast<std::int32_t>(Get32(h + 8));
    // The pages and the free list (the free list only when the header holds its head).
    IndexFileCheck walk(
        plan_.keyLength, plan_.type,
        [&f](std::uint64_t at, void* buf, std::size_t n) { return f.Read(at, buf, n); },
        [this](const char* kind, const std::string& text) { rep_.Add(kind, text); },
        [this](const std::string& key, std::uint32_t number) { ++found_[{key, number}]; },
        ReversedKeyDecoder(plan_.filter.func));
    // Checks the pages and, through the third callback, collects each key with its record number
    // in found_. CompareKeys depends on that and has to come after.
    walk.Run(f.Length(), root, static_cast<std::int32_t>(Get32(h)), !open);
    if (plan_.compareKeys) CompareKeys();
  }

 private:
  // Compares both ways: first each expected key against the index, then each found key against the
  // records. If a record's value went from A to B without the index following, it shows up twice,
  // as a missing key B and an extra key A.
  void CompareKeys() {
    const std::string& field = plan_.field->name;
    for (auto& [item, want] : plan_.expected) {
      auto it = found_.find(item);
      unsigned have = it == found_.end() ? 0 : it->second;
      std::string key = "\"" + Printable(Unformat(item.first, plan_.type)) + "\"";
      if (have == 0)
        rep_.Add("missing key", F("record %u: its key ", item.second) + key + " (field " + field + ") is missing");
      else if (have > want)
        rep_.Add("extra key", F("record %u: its key ", item.second) + key + F(" is present %u times", have));
    }
    for (auto& [item, have] : found_) {
      // Keys that were expected have been judged in the first loop, including any surplus copies.
      if (plan_.expected.count(item)) continue;
      std::string key = "\"" + Printable(Unformat(item.first, plan_.type)) + "\"";
      // The order of the tests gives the most exact reason: a number outside the table is not live
      // either, and would otherwise be called deleted.
      if (item.second == 0 || item.second > last_)
        rep_.Add("extra key", "key " + key + F(" names record %u, which the table does not hold", item.second));
      else if (!live_.count(item.second))
        rep_.Add("extra key", "key " + key + F(" names record %u, which is deleted", item.second));
      else
        rep_.Add("extra key", "key " + key + F(" does not match the value of %s in record %u", field.c_str(), item.second));
    }
  }

  IndexPlan& plan_;
  const std::set<std::uint32_t>& live_;
  std::uint32_t last_;
  CheckResult& r_;
  Reporter rep_;
  unsigned size_ = 0;
  // Has the same form as the expected keys, with padding included, so the two maps can be looked
  // up with each other's entries.
  KeyCounts found_;
};

}  // namespace

// Runs in a fixed order: layout, index plans, then the table itself, which fills the plans and the
// live set, and last the indexes that are compared with them. If the layout cannot be read, that
// one problem is the whole result.
CheckResult CheckTable(const std::string& table) {
  CheckResult r;
  TableLayout t;
  std::string error;
  if (!ReadLayout(table, &t, &error)) {
    r.problems.push_back(table + ": " + error);
    return r;
  }
  std::string path;
  FileThere(table, &path);
  ByteFile f(path);
  std::vector<IndexPlan> plans = PlanIndexes(t, r);
  std::set<std::uint32_t> live;
  std::uint32_t last = 0;
  {
    // The inner block ends the reporter's life before the indexes are checked, so its summary
    // lines stand with the table's other problems.
    Reporter rep(r, table);
    if (t.driver == Driver::XBase) CheckXBase(t, f, rep, r, plans, live, last);
    else CheckNative(t, f, rep, plans, live, last);
  }
  for (IndexPlan& p : plans) IndexChecker(p, live, last, r).Run();
  return r;
}

}  // namespace ledgerly
