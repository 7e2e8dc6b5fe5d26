// TSTDFILE maintenance: field definitions, the index rebuild with its meter,
// the pack and the table's time stamp.
//
// The pack never writes the table while it copies. It builds the packed
// table beside it (same directory, a unique name "CPxxxxxx" with the table's
// extension, and that name's memo or header file), then puts it in place by
// renames, and rebuilds the indexes. A journal NAME.PKJ next to the table
// (NAME: the table's name without its extension) records how far it got, so
// that a pack stopped at any moment (a kill, a power cut) is finished or
// undone when the table is next opened (FinishInterruptedPack, from the
// constructor). The journal is text, lines ended by CR LF, names without a
// directory (every file lies in the journal's directory):
//   LEDGERLY-PACK 1
//   STATE B | C | R        B: building the copies (undo: remove them)
//                          C: copies complete and flushed (redo: the moves)
//                          R: moved; the indexes still have to be rebuilt
//   MOVE <copy>\t<table file>   the memo file's line first, then the table's
//   DROP <file>                 removed once the moves are done
// It is always replaced whole (written beside it as NAME.PKT, flushed,
// renamed), so it is either the old or the new journal. Thus at every moment
// the disk holds the old table (with its memo and header files) or the
// packed one, or the packed one's files with a journal that completes it.
#include <strings.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/datastrings.h"
#include "data/stdfile.h"
#include "data/tablelock.h"
#include "platform/filelock.h"
#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/fileat.h"
#include "platform/fileio.h"
#include "platform/fileops.h"
#include "platform/msgbox.h"
#include "meter/meter.h"
#include "storage/btree.h"
#include "storage/compare.h"
#include "storage/fileutil.h"
#include "storage/lyc3.h"
#include "storage/m3cfile.h"
#include "storage/mxb.h"

namespace {

constexpr const char* kModule = "STDFILE.CPP";
constexpr unsigned IDS_REINDEXING = 7017;
constexpr unsigned IDS_PACK_UNREADABLE = 7020;
constexpr unsigned IDS_PACK_MEMO_UNREADABLE = 7021;

void EnsureMaintStrings() {
  static const StringResource kStrings[] = {
      {IDS_REINDEXING, "Re-Indexing DataFile"},
      {IDS_PACK_UNREADABLE, "Record %lu cannot be read. The table was not packed and is as it was."},
      {IDS_PACK_MEMO_UNREADABLE, "The memo %s of record %lu cannot be read. The table was not packed and is as it was."},
  };
  HINSTANCE program = platform::GetProgramInstance();
  for (const auto& s : kStrings)
    if (platform::FindString(program, s.uId) == nullptr) platform::AddStringTable(program, &s, 1);
}

// ---- the pack's names and journal ----

std::size_t NameStart(const std::string& p) {
  std::size_t i = p.find_last_of("/\\:");
  return i == std::string::npos ? 0 : i + 1;
}

std::string DirOf(const std::string& p) { return p.substr(0, NameStart(p)); }
std::string BaseOf(const std::string& p) { return p.substr(NameStart(p)); }

// The name without its extension (the extension starts at the last dot of the name part).
std::string StemOf(const std::string& p) {
  std::size_t n = NameStart(p);
  std::size_t dot = p.rfind('.');
  return dot == std::string::npos || dot < n ? p : p.substr(0, dot);
}
std::string ExtOf(const std::string& p) { return p.substr(StemOf(p).size()); }

std::string JournalName(const std::string& table) { return StemOf(table) + ".PKJ"; }

struct Journal {
  char state = 0;
  std::vector<std::pair<std::string, std::string>> moves;  // names in the journal's directory
  std::vector<std::string> drops;
};

bool Exists(const std::string& p) { return FileExists(p.c_str()) != 0; }

void Remove(const std::string& p) {
  if (p.empty()) return;
  OFSTRUCT ofs;
  OpenFile(p.c_str(), &ofs, OF_DELETE);
}

bool ReadJournal(const std::string& path, Journal& j) {
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_READ);
  if (h == HFILE_ERROR) return false;
  std::string text;
  char buf[4096];
  for (;;) {
    UINT n = _lread(h, buf, sizeof buf);
    if (n == 0 || n == static_cast<UINT>(-1) || text.size() > 65536) break;
    text.append(buf, n);
  }
  _lclose(h);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;  // every line ends with CR LF
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() < 2 || lines[0] != "LEDGERLY-PACK 1" || lines[1].size() != 7 || lines[1].compare(0, 6, "STATE ") != 0)
    return false;
  j = Journal{};
  j.state = lines[1][6];
  if (j.state != 'B' && j.state != 'C' && j.state != 'R') return false;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.compare(0, 5, "MOVE ") == 0) {
      std::size_t tab = l.find('\t', 5);
      if (tab == std::string::npos || tab == 5 || tab + 1 >= l.size()) return false;
      j.moves.emplace_back(l.substr(5, tab - 5), l.substr(tab + 1));
    } else if (l.compare(0, 5, "DROP ") == 0 && l.size() > 5) {
      j.drops.push_back(l.substr(5));
    } else {
      return false;
    }
  }
  for (const auto& m : j.moves)  // names only: a journal cannot reach outside its directory
    if (BaseOf(m.first) != m.first || BaseOf(m.second) != m.second) return false;
  for (const auto& d : j.drops)
    if (BaseOf(d) != d) return false;
  return true;
}

bool WriteJournal(const std::string& path, const Journal& j) {
  std::string text = "LEDGERLY-PACK 1\r\nSTATE ";
  text += j.state;
  text += "\r\n";
  for (const auto& m : j.moves) text += "MOVE " + m.first + "\t" + m.second + "\r\n";
  for (const auto& d : j.drops) text += "DROP " + d + "\r\n";
  std::string tmp = StemOf(path) + ".PKT";
  OFSTRUCT ofs;
  HFILE h = OpenFile(tmp.c_str(), &ofs, OF_CREATE | OF_WRITE);
  if (h == HFILE_ERROR) return false;
  bool ok = _lwrite(h, text.data(), static_cast<UINT>(text.size())) == text.size();
  ok = _lclose(h) == 0 && ok;
  ok = ok && platform::FlushFile(tmp.c_str()) && platform::ReplaceFile(tmp.c_str(), path.c_str()) &&
       platform::FlushDirectoryOf(path.c_str());
  if (!ok) Remove(tmp);
  return ok;
}

// Undoes a pack that had not reached its commit point: its copies go.
void UndoPack(const std::string& dir, const Journal& j) {
  for (const auto& m : j.moves) Remove(dir + m.first);
  for (const auto& d : j.drops) Remove(dir + d);
}

// Puts the packed files in place (those not moved yet) and drops the rest.
bool RedoPack(const std::string& dir, const Journal& j) {
  for (const auto& m : j.moves)
    if (Exists(dir + m.first) && !platform::ReplaceFile((dir + m.first).c_str(), (dir + m.second).c_str()))
      return false;
  for (const auto& d : j.drops) Remove(dir + d);
  return platform::FlushDirectoryOf((dir + "x").c_str());
}

}  // namespace

// ---- field definitions ----

int TSTDFILE::AddField(const TFIELDDEF* aFieldDef) {
  if (!LY_ASSERT(aFieldDef != NULL, kModule)) return 0;
  bool named = LY_ASSERT(lstrlen( aFieldDef->lpszName ) > 0, kModule);
  bool pictured = LY_ASSERT(lstrlen( aFieldDef->lpszPicture ) > 0, kModule);
  if (!named || !pictured) return 0;  // a field without a name or picture cannot be stored
  int bDupExists = 0;
  if (myFirstField != nullptr) {
    TFLE* p = myFirstField;
    do {
      if (lstrcmpi(p->FieldDef->lpszName, aFieldDef->lpszName) == 0) {
        bDupExists = 1;
        LY_ASSERT(!bDupExists, kModule);
        *p->FieldDef = *aFieldDef;  // the existing field takes the new definition
        return myCurrentField != nullptr;
      }
      p = p->next;
    } while (p != myFirstField && p != nullptr);
  }
  auto* entry = new TFLE;
  entry->FieldDef = new TFIELDDEF(*aFieldDef);
  if (myFirstField == nullptr) {
    entry->next = entry->prev = entry;
    myFirstField = entry;
  } else {
    TFLE* after = myCurrentField ? myCurrentField : myFirstField->prev;
    entry->prev = after;
    entry->next = after->next;
    after->next->prev = entry;
    after->next = entry;
  }
  myCurrentField = entry;
  ++myNumberofFields;
  RenumberFields(1);
  return myCurrentField != nullptr;
}

int TSTDFILE::DeleteField(TFIELDDEF* aFieldDef) {
  if (myCurrentField == nullptr || aFieldDef == nullptr || aFieldDef->lpszName == nullptr) return 0;
  TFLE* found = nullptr;
  TFLE* p = myFirstField;
  do {
    if (lstrcmpi(p->FieldDef->lpszName, aFieldDef->lpszName) == 0) found = p;
    p = p->next;
  } while (!found && p != myFirstField && p != nullptr);
  if (found == nullptr) return 0;
  if (found->next == found) {
    myFirstField = nullptr;
    myCurrentField = nullptr;
  } else {
    found->prev->next = found->next;
    found->next->prev = found->prev;
    if (found == myFirstField) {
      myFirstField = found->next;
      myCurrentField = found->next;
    } else if (found->next == myFirstField) {
      myCurrentField = found->prev;  // the last field: the one before it
    } else {
      myCurrentField = found->next;
    }
  }
  delete found;
  --myNumberofFields;
  if (myCurrentField != nullptr) GetFieldInfo(aFieldDef);
  RenumberFields(1);
  return 1;
}

int TSTDFILE::WriteField(const TFIELDDEF* aFieldDef) {
  if (!LY_ASSERT(myCurrentField != NULL, kModule)) return 0;
  if (!LY_ASSERT(aFieldDef != NULL, kModule)) return 0;
  if (!LY_ASSERT(aFieldDef->lpszName != NULL, kModule)) return 0;
  bool named = LY_ASSERT(lstrlen( aFieldDef->lpszName ) > 0, kModule);
  bool pictured = LY_ASSERT(lstrlen( aFieldDef->lpszPicture ) > 0, kModule);
  if (!named || !pictured) return 0;
  TFIELDDEF* def = myCurrentField->FieldDef;
  def->SetName(aFieldDef->lpszName);
  def->SetPicture(aFieldDef->lpszPicture);
  def->dwNumber = aFieldDef->dwNumber;
  def->dwType = aFieldDef->dwType;
  def->wLength = aFieldDef->wLength;
  def->bDecimalPlaces = aFieldDef->bDecimalPlaces;
  def->bIndexed = aFieldDef->bIndexed;
  return 1;
}

int TSTDFILE::GetFieldInfo(TFIELDDEF* aFieldDef) const {
  if (myCurrentField == nullptr || aFieldDef == nullptr) return 0;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  aFieldDef->dwNumber = def->dwNumber;
  aFieldDef->dwType = def->dwType;
  aFieldDef->wLength = def->wLength;
  aFieldDef->bDecimalPlaces = def->bDecimalPlaces;
  aFieldDef->bIndexed = def->bIndexed;
  // The caller's buffers hold the driver's longest name and picture.
  if (aFieldDef->lpszName)
    std::snprintf(aFieldDef->lpszName, GetMaxFieldNameLength() + 1u, "%s", def->lpszName ? def->lpszName : "");
  if (aFieldDef->lpszPicture)
    std::snprintf(aFieldDef->lpszPicture, GetMaxFieldPictureLength() + 1u, "%s",
                  def->lpszPicture ? def->lpszPicture : "");
  return 1;
}

unsigned TSTDFILE::GetLongestFieldLength() {
  TFLE* keep = myCurrentField;
  unsigned longest = 0;
  if (FirstField()) {
    do {
      if (myCurrentField->FieldDef->wLength > longest) longest = myCurrentField->FieldDef->wLength;
    } while (NextField());
  }
  myCurrentField = keep;
  return longest;
}

int TSTDFILE::GetLowestFieldName(char* lpszLowestFieldName) {
  lpszLowestFieldName[0] = 0;
  TFLE* keep = myCurrentField;
  const char* best = nullptr;
  if (FirstField()) {
    do {
      const char* n = myCurrentField->FieldDef->lpszName;
      if (best == nullptr || lstrcmpi(n, best) < 0) best = n;
    } while (NextField());
  }
  myCurrentField = keep;
  if (best == nullptr) return 0;
  std::snprintf(lpszLowestFieldName, GetMaxFieldNameLength() + 1u, "%s", best);
  return 1;
}

int TSTDFILE::GetHighestFieldName(char* lpszHighestFieldName) {
  lpszHighestFieldName[0] = 0;
  TFLE* keep = myCurrentField;
  const char* best = nullptr;
  if (FirstField()) {
    do {
      const char* n = myCurrentField->FieldDef->lpszName;
      if (best == nullptr || lstrcmpi(n, best) > 0) best = n;
    } while (NextField());
  }
  myCurrentField = keep;
  if (best == nullptr) return 0;
  std::snprintf(lpszHighestFieldName, GetMaxFieldNameLength() + 1u, "%s", best);
  return 1;
}

unsigned long TSTDFILE::GetLowestFieldNumber() {
  unsigned long lowest = 0;
  if (FirstField()) {
    lowest = myCurrentField->FieldDef->dwNumber;
    while (NextField())
      if (myCurrentField->FieldDef->dwNumber < lowest) lowest = myCurrentField->FieldDef->dwNumber;
  }
  return lowest;
}

unsigned long TSTDFILE::GetHighestFieldNumber() {
  unsigned long highest = 0;
  if (FirstField()) {
    do {
      if (myCurrentField->FieldDef->dwNumber > highest) highest = myCurrentField->FieldDef->dwNumber;
    } while (NextField());
  }
  return highest;
}

// ---- the index rebuild ----

// The rebuild holds the table for maintenance (data/tablelock.h) from the
// first cleared index to the last key, and each index exclusively through its
// own handle (single-user mode, with the open marker) for the whole run.
int TSTDFILE::Reindex(unsigned hWnd) {
  if (LookOnly()) return 0;
  if (!BeginMaintenance()) {
    myErrorCode = WRITE_ERROR;
    return 0;
  }
  GetNumberofRecords();
  IndexModes mode = imIndexMode;
  TQI* criteria = myRecordValidation;
  myRecordValidation = nullptr;
  imIndexMode = NATURAL;
  auto restore = [&] {
    imIndexMode = mode;
    myRecordValidation = criteria;
  };
  SetIndexCache(1);
  if (!ClearIndexFiles() || !ReOpenDataFile(OF_READ)) {
    SetIndexCache(0);
    restore();
    EndMaintenance();
    return 0;
  }
  int result = 1;
  DataFile::GetNumberofRecords();
  // The table as the walk finds it: what the rebuilt indexes are stamped with
  // (a change made meanwhile by another program leaves them behind it).
  TableStamp walked;
  bool bStamp = ReadTableStamp(hfDataFile, &walked) != 0;
  bool bComplete = true;  // every index holds the keys of every record
  if (myNumberofRecords != 0) {
    // The first record without its memos (keys need none): from record 0 on.
    myRecordNumber = 0;
    if (DataFile::QuickNextRecord()) {
      result = DoReIndex(hWnd);
      bComplete = result != 0;
    } else if (MoveStoppedAtUnreadableRecord()) {
      // Not a table without live records: its first record could not be read.
      myErrorCode = DF_INDEX_NOT_REBUILT;
      bComplete = false;
      result = 0;
    } else {
      result = 0;  // no live record: the indexes are rightly empty
    }
  }
  CloseDataFile();
  // The keys on disk, and a failed write seen now: a rebuild that could not
  // be written is a failure, never a success.
  if (!FlushIndexes()) {
    myErrorCode = DF_INDEX_NOT_REBUILT;
    result = 0;
    bComplete = false;
  }
  if (bComplete && bStamp && !SetIndexStamps(walked)) result = 0;
  SetIndexCache(0);
  restore();
  EndMaintenance();
  FirstRecord();
  return result;
}

namespace {

// The memory a rebuild may hold for its keys: the keys of the indexes rebuilt
// in one walk of the table, or the part of one index's keys sorted at a time.
// LEDGERLY_REBUILD_BUDGET (bytes) can only lower it (the tests of the turns
// and of the sort in parts use it).
std::size_t KeyBudget() {
  constexpr std::size_t kKeyBudget = 32u << 20;
  const char* e = std::getenv("LEDGERLY_REBUILD_BUDGET");
  if (e == nullptr || *e == 0) return kKeyBudget;
  char* end = nullptr;
  unsigned long long v = std::strtoull(e, &end, 10);
  if (end == e || *end != 0 || v == 0) return kKeyBudget;
  return std::min<std::size_t>(kKeyBudget, static_cast<std::size_t>(v));
}

// One key waiting for its sort: the first of its order (StoredKeyPrefix),
// its record number and where its stored key lies.
struct SortHandle {
  std::uint64_t prefix;
  std::uint32_t number;
  std::uint32_t at;
};

// The keys of one index, gathered in record order and given back in the
// tree's order: sorted once in memory, or, when they do not fit the budget,
// sorted in parts that go to temporary files and are merged.
class KeySorter {
 public:
  KeySorter(const BPlusTree& tree, std::size_t expected, std::size_t budget)
      : tree(tree), width(tree.GetMaxKeySize()), record(12 + width) {
    perRun = std::max<std::size_t>(1024, budget / (sizeof(SortHandle) + width));
    std::size_t n = std::min(expected, perRun);
    keys.reserve(n * width);
    handles.reserve(n);
  }
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;
  ~KeySorter() {
    for (Run& r : runs)
      if (r.f) std::fclose(r.f);
  }

  bool Add(const char* lpszStored, std::uint32_t dwNumber) {
    if (handles.size() >= perRun && !Spill()) return false;
    SortHandle h{StoredKeyPrefix(lpszStored, width, tree.GetType(), tree.GetKeyDecoder()), dwNumber,
                 static_cast<std::uint32_t>(handles.size())};
    keys.insert(keys.end(), lpszStored, lpszStored + width);
    handles.push_back(h);
    ++count;
    return true;
  }

  // Sorts what is held; the keys are then ready for Next.
  bool Finish() {
    if (!runs.empty()) {
      if (!handles.empty() && !Spill()) return false;
      for (Run& r : runs) {
        std::rewind(r.f);
        r.buffer.resize(record * 1024);
        if (!Refill(r)) return false;
      }
      return true;
    }
    Sort();
    return true;
  }

  std::size_t Count() const { return count; }

  // The next key in the tree's order (width characters and a zero byte).
  int Next(char* lpszStored, std::uint32_t& dwNumber) {
    if (runs.empty()) {
      if (given >= handles.size()) return 0;
      // The keys lie in record order: the next ones are fetched ahead.
      if (given + 16 < handles.size()) __builtin_prefetch(&keys[static_cast<std::size_t>(handles[given + 16].at) * width]);
      const SortHandle& h = handles[given++];
      std::memcpy(lpszStored, &keys[static_cast<std::size_t>(h.at) * width], width);
      lpszStored[width] = 0;
      dwNumber = h.number;
      return 1;
    }
    Run* best = nullptr;
    for (Run& r : runs)
      if (r.have && (best == nullptr || Less(r, *best))) best = &r;
    if (best == nullptr) return 0;
    const char* p = best->buffer.data() + best->pos;
    std::memcpy(&dwNumber, p + 8, 4);
    std::memcpy(lpszStored, p + 12, width);
    lpszStored[width] = 0;
    best->pos += record;
    if (best->pos >= best->end && !Refill(*best)) return bFailed ? 0 : 1;
    return 1;
  }

  bool Failed() const { return bFailed; }

 private:
  struct Run {
    std::FILE* f = nullptr;
    std::vector<char> buffer;
    std::size_t pos = 0, end = 0;
    bool have = false;
  };

  const BPlusTree& tree;
  const unsigned width;
  const std::size_t record;  // a key in a run file: prefix, number, key
  std::size_t perRun = 0;
  std::vector<char> keys;
  std::vector<SortHandle> handles;
  std::vector<Run> runs;
  std::size_t count = 0, given = 0;
  bool bFailed = false;

  const char* KeyOf(const SortHandle& h) const { return &keys[static_cast<std::size_t>(h.at) * width]; }

  void Sort() {
    std::sort(handles.begin(), handles.end(), [this](const SortHandle& a, const SortHandle& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return tree.CompareStored(KeyOf(a), a.number, KeyOf(b), b.number) < 0;
    });
  }

  bool Spill() {
    Sort();
    Run r;
    r.f = std::tmpfile();
    if (r.f == nullptr) return Fail();
    runs.push_back(std::move(r));
    std::FILE* f = runs.back().f;
    std::vector<char> out(record);
    for (const SortHandle& h : handles) {
      std::memcpy(out.data(), &h.prefix, 8);
      std::memcpy(out.data() + 8, &h.number, 4);
      std::memcpy(out.data() + 12, KeyOf(h), width);
      if (std::fwrite(out.data(), 1, record, f) != record) return Fail();
    }
    if (std::fflush(f) != 0) return Fail();
    handles.clear();
    keys.clear();
    return true;
  }

  bool Refill(Run& r) {
    std::size_t got = std::fread(r.buffer.data(), 1, r.buffer.size(), r.f);
    if (got % record != 0 || (got == 0 && std::ferror(r.f))) return Fail();
    r.pos = 0;
    r.end = got;
    r.have = got > 0;
    return r.have;
  }

  bool Less(const Run& a, const Run& b) const {
    const char* pa = a.buffer.data() + a.pos;
    const char* pb = b.buffer.data() + b.pos;
    std::uint64_t xa, xb;
    std::uint32_t na, nb;
    std::memcpy(&xa, pa, 8);
    std::memcpy(&xb, pb, 8);
    if (xa != xb) return xa < xb;
    std::memcpy(&na, pa + 8, 4);
    std::memcpy(&nb, pb + 8, 4);
    return tree.CompareStored(pa + 12, na, pb + 12, nb) < 0;
  }

  bool Fail() {
    bFailed = true;
    return false;
  }
};

}  // namespace

// The keys of every index are gathered from one walk of the records, sorted
// once and loaded into the emptied trees bottom-up (BPlusTree::Load). Indexes
// whose keys together would not fit the budget are rebuilt in turns, one walk
// each.
int TSTDFILE::DoReIndex(unsigned) {
  EnsureMaintStrings();
  char title[100];
  LoadText(IDS_REINDEXING, title, sizeof title);
  std::vector<TINDEX*> indexes;
  for (TINDEX* p = myFirstIndex; p != nullptr; p = p->next)
    if (p->IndexRec.pxIndex != nullptr) indexes.push_back(p);
  const std::size_t records = static_cast<std::size_t>(myNumberofRecords);
  const std::size_t budget = KeyBudget();
  std::vector<std::vector<TINDEX*>> turns;
  std::size_t held = 0;
  for (TINDEX* p : indexes) {
    std::size_t need = records * (sizeof(SortHandle) + p->IndexRec.pxIndex->GetMaxKeySize());
    if (turns.empty() || held + need > budget) {
      turns.emplace_back();
      held = 0;
    }
    turns.back().push_back(p);
    held += need;
  }
  // The meter's owner: handles of this engine's callers are numbers, not windows.
  Meter meter(nullptr, nullptr, static_cast<DWORD>(myNumberofRecords * (turns.empty() ? 1 : turns.size())), title, 0);
  bReIndexing = 1;
  int result = 1;
  // A key that cannot be stored fails the rebuild (a full disk, say): the
  // caller learns it, never "rebuilt" over an index with keys missing.
  bool bKeysLost = false;
  TINDEX* keepIndex = myCurrentIndex;
  TFLE* keepField = myCurrentField;
  for (std::size_t turn = 0; result && turn < turns.size(); ++turn) {
    const std::vector<TINDEX*>& group = turns[turn];
    if (turn > 0) {
      // The walk again from the first record.
      myRecordNumber = 0;
      if (!DataFile::QuickNextRecord()) {
        bKeysLost = true;
        result = 0;
        break;
      }
    }
    std::vector<std::unique_ptr<KeySorter>> sorters;
    for (TINDEX* p : group)
      sorters.push_back(std::make_unique<KeySorter>(*p->IndexRec.pxIndex, records,
                                                    group.size() == 1 ? budget : SIZE_MAX));
    do {
      for (std::size_t i = 0; i < group.size(); ++i) {
        TINDEXREC& rec = group[i]->IndexRec;
        if (!FindFieldNumber(rec.byFieldNumber)) continue;
        myCurrentIndex = group[i];
        char value[MAXFIELDLENGTH + 2] = {0};
        GetFieldData(value);
        char key[KEY_BUFFER_SIZE];
        ExecuteAnyKeyFilter(rec, key, value);
        char stored[MaxKeyLen + 1];
        rec.pxIndex->FormatStoredKey(key, stored);
        if (!sorters[i]->Add(stored, static_cast<std::uint32_t>(myRecordNumber))) {
          bKeysLost = true;
          result = 0;
        }
      }
      if (!result) break;
      if (meter.AnotherPartDone()) {
        sorters.clear();
        ClearIndexFiles();
        result = 0;
        break;
      }
    } while (DataFile::QuickNextRecord());
    // A record that could not be read ends the walk early: its keys, and those
    // of the records after it, are missing.
    if (result && MoveStoppedAtUnreadableRecord()) {
      bKeysLost = true;
      result = 0;
    }
    for (std::size_t i = 0; result && i < group.size(); ++i) {
      KeySorter& keys = *sorters[i];
      BPlusTree& tree = *group[i]->IndexRec.pxIndex;
      if (!keys.Finish() ||
          !tree.Load(keys.Count(), [&](char* k, std::uint32_t& n) { return keys.Next(k, n); }) ||
          !tree.Flush()) {
        bKeysLost = true;
        result = 0;
      }
      sorters[i].reset();  // its memory is free for the next index
    }
  }
  if (bKeysLost) myErrorCode = DF_INDEX_NOT_REBUILT;
  myCurrentIndex = keepIndex;
  myCurrentField = keepField;
  bReIndexing = 0;
  return result;
}

// ---- the pack ----

const char* TSTDFILE::FinishInterruptedPack(const char* lpcFileName) {
  if (lpcFileName == nullptr || *lpcFileName == 0 || LookOnly()) return lpcFileName;
  std::string journal = JournalName(lpcFileName);
  std::string half = StemOf(lpcFileName) + ".PKT";  // a journal that was being written: never the live one
  if (!Exists(journal) && !Exists(half)) return lpcFileName;
  // A pack in progress in another program holds the table: wait for it to
  // end. Only a pack whose program is gone leaves its journal to finish.
  OFSTRUCT ofs;
  HFILE hGate = OpenFile(lpcFileName, &ofs, OF_READWRITE);
  if (hGate == HFILE_ERROR) return lpcFileName;
  if (!platform::LockRegion(hGate, tablelock::kGateOffset, tablelock::kGateLength, platform::LockKind::Exclusive,
                            true)) {
    _lclose(hGate);
    return lpcFileName;
  }
  struct GateCloser {
    HFILE h;
    ~GateCloser() { _lclose(h); }
  } closer{hGate};
  if (Exists(half)) Remove(half);
  if (!Exists(journal)) return lpcFileName;
  Journal j;
  if (!ReadJournal(journal, j)) return lpcFileName;  // not ours to judge: left alone
  std::string dir = DirOf(lpcFileName);
  if (j.state == 'B') {
    UndoPack(dir, j);
    Remove(journal);
  } else if (j.state == 'C' && RedoPack(dir, j)) {
    Journal done = j;
    done.state = 'R';
    done.moves.clear();
    done.drops.clear();
    WriteJournal(journal, done);
  }
  return lpcFileName;
}

void TSTDFILE::ResumePackRebuild() {
  if (!bUsedIndexes || lpDataFileName[0] == 0) return;
  std::string journal = JournalName(lpDataFileName);
  if (!Exists(journal)) return;
  Journal j;
  if (!ReadJournal(journal, j) || j.state != 'R') return;
  if (RebuildAfterPack(0)) Remove(journal);
}

int TSTDFILE::RebuildAfterPack(unsigned hwnd) {
  if (!bUsedIndexes || myFirstIndex == nullptr) return 1;
  // A count that cannot be read is no empty table: the rebuild waits for the
  // next open (the journal says it is due) rather than empty the indexes.
  int ok = myNumberofFields != 0 && ReOpenDataFile(OF_READ);
  if (ok) {
    ok = pDriver->GetNumberofRecords(hfDataFile, &myNumberofRecords);
    CloseDataFile();
  }
  if (!ok) {
    myErrorCode = DF_INDEX_NOT_REBUILT;
    return 0;
  }
  if (myNumberofRecords == 0) return ClearIndexFiles();
  return Reindex(hwnd);
}

long TSTDFILE::FileDate() {
  if (lpDataFileName[0] == 0) return 0;
  OFSTRUCT ofs;
  HFILE h = OpenFile(lpDataFileName, &ofs, OF_READ);
  if (h == HFILE_ERROR) return 0;
  long t = platform::FileModificationTime(h);
  _lclose(h);
  return t < 0 ? 0 : t;
}

int TSTDFILE::CopyMemoFields(TSTDFILE& tsCopy) {
  if (!bMemosUsed || myFirstField == nullptr) return 1;
  TFLE* p = myFirstField;
  do {
    if ((p->FieldDef->dwType & FT_MEMO) && FindMemoPointer(p->FieldDef->lpszName) &&
        tsCopy.FindMemoPointer(p->FieldDef->lpszName))
      CopyMemoText(tsCopy.myCurrentMemo, myCurrentMemo);
    p = p->next;
  } while (p != myFirstField && p != nullptr);
  return 1;
}

int TSTDFILE::CopyUnDeletedRecords(const char* sFileCopy, Meter& PackMeter) {
  const char* driver = pDriver->DLLName();
  {
    // The copy's header: this table's fields, written by the driver.
    TSTDFILE shape(driver, sFileCopy, 0, -1);
    if (shape.GetNumberofFields() != 0) return 0;  // not the new empty file
    for (TFLE* p = myFirstField; p != nullptr;) {
      TFIELDDEF def(*p->FieldDef);
      if (!shape.AddField(&def)) return 0;
      p = p->next;
      if (p == myFirstField) break;
    }
    if (!shape.WriteHeader()) return 0;
  }
  if (pDriver->Traits().bKeepsCodePage) {
    // The copy keeps the table's code page (header byte 29).
    OFSTRUCT ofs;
    std::uint8_t b = 0;
    HFILE from = OpenFile(lpDataFileName, &ofs, OF_READ);
    const bool got = from != HFILE_ERROR && _lreadat(from, 29, &b, 1) == 1;
    if (from != HFILE_ERROR) _lclose(from);
    HFILE to = got ? OpenFile(sFileCopy, &ofs, OF_READWRITE) : HFILE_ERROR;
    if (to != HFILE_ERROR) {
      const bool ok = _lwriteat(to, 29, &b, 1) == 1;
      _lclose(to);
      if (!ok) return 0;
    }
  }
  TSTDFILE copy(driver, sFileCopy, 0, -1);  // reads that header, makes the memo file
  if (copy.GetNumberofFields() != myNumberofFields || copy.GetRecordSize() != myRecordSize ||
      copy.GetErrorState() != 0 || !copy.ReOpenDataFile(OF_READWRITE))
    return 0;

  IndexModes mode = imIndexMode;
  TQI* criteria = myRecordValidation;
  myRecordValidation = nullptr;
  imIndexMode = NATURAL;
  int result = 0;
  if (ReOpenDataFile(OF_READ)) {
    DataFile::GetNumberofRecords();
    result = 1;
    // A table without memos whose driver takes blocks of records (xBase) is
    // copied in blocks: the copy is this pack's own file, and a block goes to
    // it in one write.
    const bool bBlocks = pDriver->Traits().bReadsInBlocks && copy.pDriver->Traits().bReadsInBlocks && !bMemosUsed;
    constexpr unsigned long kBlockRecords = 512;
    std::vector<char> block;
    unsigned long dwHeld = 0;
    auto flushBlock = [&] {
      if (dwHeld == 0) return true;
      unsigned long count = 0;
      bool ok = copy.pDriver->AppendRecords(copy.hfDataFile, block.data(), dwHeld, &count) != 0;
      dwHeld = 0;
      return ok;
    };
    if (bBlocks) block.resize(kBlockRecords * myRecordSize);
    // Every slot in record order, each record that is not deleted copied once.
    // A record or memo that cannot be read stops the pack before anything is
    // replaced: it is never taken for the end of the table, nor left out.
    for (unsigned long n = 1; result && n <= myNumberofRecords; ++n) {
      myRecordNumber = n;
      const int bRead = DriverReadRecord();
      if (!bRead && bSlotNotARecord) continue;  // a memo chunk: copied with its record's text
      if (!bRead) {
        ReportPackFailure(n, nullptr);
        result = 0;
        break;
      }
      if (myDeleteFlag) continue;
      if (bBlocks) {
        std::memcpy(block.data() + dwHeld * myRecordSize, lpRecordBuffer, myRecordSize);
        if (++dwHeld == kBlockRecords && !flushBlock()) result = 0;
        if (PackMeter.AnotherPartDone()) result = 0;
        continue;
      }
      std::memcpy(lpRecordBufferCopy, lpRecordBuffer, myRecordSize);
      if (bMemosUsed && !ReadMemos()) {
        const TFIELDDEF* bad = myUnreadableMemo != nullptr ? myUnreadableMemo->FieldDef : nullptr;
        ReportPackFailure(n, bad != nullptr && bad->lpszName != nullptr ? bad->lpszName : "");
        result = 0;
        break;
      }
      copy.SetRecordData(lpRecordBuffer);
      CopyMemoFields(copy);
      if (!copy.QuickAddRecord() || PackMeter.AnotherPartDone()) result = 0;
    }
    if (result && !flushBlock()) result = 0;
    CloseDataFile();
  }
  imIndexMode = mode;
  myRecordValidation = criteria;
  if (!copy.CloseDataFile()) result = 0;
  return result;
}

void TSTDFILE::ReportPackFailure(unsigned long dwRecord, const char* lpcszMemo) {
  EnsureMaintStrings();
  char szFormat[160], szText[320], szTitle[DF_PATH_SIZE + 16];
  LoadText(lpcszMemo ? IDS_PACK_MEMO_UNREADABLE : IDS_PACK_UNREADABLE, szFormat, sizeof szFormat);
  if (lpcszMemo)
    std::snprintf(szText, sizeof szText, szFormat, lpcszMemo, dwRecord);
  else
    std::snprintf(szText, sizeof szText, szFormat, dwRecord);
  std::snprintf(szTitle, sizeof szTitle, "Packing - %s", lpDataFileName);
  myErrorCode = lpcszMemo ? BAD_MEMO : READ_ERROR;
  MessageBox(nullptr, szText, szTitle, MB_SYSTEMMODAL | MB_ICONSTOP | MB_OK);
}

int TSTDFILE::PackDatafile(const unsigned hwnd) {
  if (lpDataFileName[0] == 0 || LookOnly()) return 0;
  if (pDriver->ReadOnly()) return pDriver->RefuseWrite();  // the copy would be a dBase table
  // The pack holds the table for maintenance from the first record copied
  // to the last key rebuilt (data/tablelock.h).
  if (!BeginMaintenance()) {
    myErrorCode = WRITE_ERROR;
    return 0;
  }
  HFILE hCopyGate = HFILE_ERROR;
  int result = DoPack(hwnd, hCopyGate);
  EndMaintenance();
  if (hCopyGate != HFILE_ERROR) _lclose(hCopyGate);
  TakeTableReplaced();  // the replacement was this pack's own
  return result;
}

int TSTDFILE::DoPack(const unsigned hwnd, HFILE& rhCopyGate) {
  GetNumberofRecords();
  if (myNumberofRecords == 0) return 1;
  if (myNumberofFields == 0) return 0;

  char title[DF_PATH_SIZE + 16];
  std::snprintf(title, sizeof title, "Packing - %s", lpDataFileName);
  Meter PackMeter(nullptr, nullptr, static_cast<DWORD>(myNumberofRecords), title, 0);

  // The copies' names, in the table's own directory.
  const std::string table = lpDataFileName;
  const std::string dir = DirOf(table);
  char unique[DF_PATH_SIZE];
  if (!MakeUniqueFileName(unique, sizeof unique, dir.empty() ? nullptr : dir.c_str())) return 0;
  const std::string placeholder = unique;  // reserves the name until the pack ends
  const std::string dataCopy = StemOf(placeholder) + ExtOf(table);
  std::string memoCopy, headerCopy;
  if (bMemosUsed && bSeparateMemoFile) {
    char m[DF_PATH_SIZE];
    std::snprintf(m, sizeof m, "%s", dataCopy.c_str());
    if (pDriver->MakeMemoFileName(m, sizeof m)) memoCopy = m;
  }
  if (pDriver->Traits().bHeaderFile) {
    char h[DF_PATH_SIZE];
    if (M3CFile::MakeHeaderFileName(h, sizeof h, dataCopy.c_str())) headerCopy = h;
  }
  Journal j;
  j.state = 'B';
  if (!memoCopy.empty()) j.moves.emplace_back(BaseOf(memoCopy), BaseOf(myMemoFileName));
  j.moves.emplace_back(BaseOf(dataCopy), BaseOf(table));
  if (!headerCopy.empty()) j.drops.push_back(BaseOf(headerCopy));
  j.drops.push_back(BaseOf(placeholder));
  const std::string journal = JournalName(table);
  auto discard = [&] {
    UndoPack(dir, j);
    Remove(journal);
  };
  if (Exists(dataCopy) || (!memoCopy.empty() && Exists(memoCopy)) || !WriteJournal(journal, j)) {
    Remove(placeholder);
    return 0;
  }

  int result = CopyUnDeletedRecords(dataCopy.c_str(), PackMeter);
  if (result) {
    // The commit point: the copies are complete and on the disk.
    result = platform::FlushFile(dataCopy.c_str()) && (memoCopy.empty() || platform::FlushFile(memoCopy.c_str()));
    j.state = 'C';
    result = result && WriteJournal(journal, j);
  }
  if (!result) {
    // Cancelled or failed: the table was never touched, nor were its indexes.
    discard();
    FirstRecord();
    return 0;
  }
  // The packed copy is held too before it takes the table's name, so that a
  // program opening the table meanwhile waits until the indexes are rebuilt.
  OFSTRUCT ofsCopy;
  rhCopyGate = OpenFile(dataCopy.c_str(), &ofsCopy, OF_READWRITE);
  if (rhCopyGate == HFILE_ERROR ||
      !platform::LockRegion(rhCopyGate, tablelock::kGateOffset, tablelock::kGateLength, platform::LockKind::Exclusive,
                            true)) {
    discard();
    FirstRecord();
    return 0;
  }
  if (!RedoPack(dir, j)) return 0;  // the journal stays: the next open finishes the moves
  Journal moved;
  moved.state = 'R';
  WriteJournal(journal, moved);

  // The table on the disk is the packed one now.
  myErrorCode = 0;
  if (!ReadHeader()) {
    myErrorCode = DF_INDEX_NOT_REBUILT;  // the journal stays: the next open rebuilds the indexes
    return 0;
  }
  myCurrentField = myFirstField;
  if (bMemosUsed) ReadMemoHeader();
  myRecordNumber = 0;
  int rebuilt = RebuildAfterPack(hwnd);
  if (rebuilt) Remove(journal);  // else the next open with indexes rebuilds them
  FirstRecord();
  return rebuilt;
}
