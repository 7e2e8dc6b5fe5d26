// One step of the side-by-side table (bench/table.sh): the data engine or its
// peer doing the same work on the same rows, timed inside the program (open
// to close, no process start-up). Every call times one side once; the driver
// alternates the sides round by round and takes the medians.
//
//   bench_rows prepare DIR N          the funds rows (gen.h) as xBase tables and
//                                     SQLite databases, untimed (see Prepare)
//   bench_rows STEP ours|peer DIR N [COUNT]
//
// Steps (ours / peer):
//   walk     TSTDFILE FirstRecord, then per record every field as text,
//            isLastRecord and NextRecord, as a report walks / (shapelib: the
//            driver runs shp_read itself)
//   ixwalk   TSTDFILE in NAME order: FirstRecord, then per record every
//            field as text and NextRecord / SELECT * ORDER BY name (its index),
//            every column
//   eq       COUNT point queries NUMBER = k through Query, every field of the
//            match read / prepared SELECT * WHERE number=?, every column read,
//            all in one read transaction
//   eqauto   the same; SQLite in autocommit (each SELECT takes its own lock,
//            as each of our queries looks at the table afresh)
//   eqfloor  ours only: per query of `eq` the index lock around one read of
//            an index page, and one read of the matched record, as bare calls
//            (what a query on the lock protocol makes at least when its leaf
//            is not in the 32-page cache)
//   range    NUMBER > bound (1 % of the rows) ordered by NUMBER, every field of
//            every match / SELECT * ... ORDER BY number, every column
//   ne       SHARES NE 0 (no index serves it), every field of every match read
//            / SELECT * WHERE shares <> 0, every column
//   idxnum   open of a table whose NUMBER is indexed and has no index file:
//            the index is built from the records / CREATE INDEX on number
//   idxname  the same for NAME / CREATE INDEX on name
//   btree    N random NAME keys added to a new BPlusTree (32-page cache) /
//            CREATE INDEX on name
//   btfloor  ours only: the last btree step's page reads and writes as bare
//            pread/pwrite calls on a file that grows as the tree's did, no
//            tree work (the floor of that step while every miss is a read)
//   bsearch  COUNT Search calls on that tree, each record fetched and every
//            field read as text / SELECT * WHERE name=?, one read transaction
//   reindex  Reindex of NUMBER and NAME / REINDEX of both
//   pack     PackDatafile of a table with every tenth record deleted (both
//            indexes rebuilt, the copy flushed to the disk) / VACUUM after the
//            same rows were deleted (synchronous=FULL: flushed as well)
//   memo     N memos of 200-2000 characters written, then read back, each
//            side as one memo step on its open memo file (as a program that
//            holds the memo lock for them) / the same texts as SQLite TEXT
//            rows in one transaction, then read back
//   memofloor ours only: the memo step's writes alone as bare pwrite calls
//            (per memo: header, text and padding at the end, then the 8
//            bytes of block 0 naming the new end)
//
// Durability: the engine does not flush table, memo or index writes (only a
// pack flushes its copy); SQLite runs those steps with synchronous=OFF, so
// neither side waits for the disk. Pack and VACUUM both flush.
// Prints "T <seconds>" (memo: "T write" and "T read"), "CHK <name> <value>"
// lines the driver compares between the sides, and "RSS <kB>" (peak).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include "gen.h"
}
#include "data/stdfile.h"
#include "platform/fileio.h"
#include "platform/ui.h"
#include "storage/btree.h"
#include "storage/mxb.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_rows: %s\n", what.c_str());
  std::exit(1);
}

std::string Text(const fund_rec& r, int k) {
  if (k == 1) return r.name;
  if (k == 9) return r.date;
  std::int64_t sc[NFIELDS];
  rec_scaled(&r, sc);
  char buf[40];
  fmt_fixed(buf, sc[k], F_DEC[k]);
  return buf;
}

TFLE* FundsFields(int iIndexed) {
  TFLE* head = nullptr;
  for (int k = 0; k < NFIELDS; ++k) {
    auto* d = new TFIELDDEF;
    d->SetName(F_NAME[k]);
    d->SetPicture("X");
    d->dwNumber = static_cast<std::uint32_t>(k + 1);
    d->dwType = F_TYPE[k] == 'N' ? FT_NUMERIC : (F_TYPE[k] == 'D' ? FT_DATE : FT_CHAR);
    d->wLength = static_cast<std::uint16_t>(F_LEN[k]);
    d->bDecimalPlaces = static_cast<std::uint8_t>(F_DEC[k]);
    d->bIndexed = (iIndexed >> k) & 1;
    auto* e = new TFLE;
    e->FieldDef = d;
    AppendFieldEntry(&head, e);
  }
  return head;
}

// The funds table through the driver; iIndexed flags fields (bit k: field k).
void WriteTable(const std::string& path, long n, int iIndexed) {
  TFLE* head = FundsFields(iIndexed);
  OFSTRUCT ofs;
  int h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  if (h < 0) Fail("cannot create " + path);
  MXB mxb(nullptr, ofs);
  unsigned long rs = 0, count = 0;
  if (!mxb.WriteHeader(h, &head, &rs, &count)) Fail("cannot write the header of " + path);
  std::vector<TFLE*> fields;
  TFLE* p = head;
  do fields.push_back(p), p = p->next;
  while (p != head);
  std::vector<char> rec(rs);
  for (long i = 0; i < n; ++i) {
    fund_rec r;
    gen_rec(i, &r);
    rec[0] = ' ';
    for (int k = 0; k < NFIELDS; ++k) {
      const TFIELDDEF* f = fields[static_cast<std::size_t>(k)]->FieldDef;
      MXB::ProcessFieldWrite(rec.data() + fields[static_cast<std::size_t>(k)]->lpOffset, Text(r, k).c_str(), f->wLength,
                             f->dwType);
    }
    unsigned long num = 0;
    int del = 0;
    if (!mxb.WriteRecord(h, &num, rec.data(), &count, &del)) Fail("cannot append to " + path);
  }
  DestroyFieldList(&head);
  _lclose(h);
}

sqlite3* OpenDb(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot open " + path);
  return db;
}

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) Fail(std::string(sql) + ": " + (err ? err : "?"));
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Fail(std::string(sql) + ": " + sqlite3_errmsg(db));
  return st;
}

// The same rows as the peers' SQLite program loads them (one transaction).
void WriteDb(const std::string& path, long n) {
  std::remove(path.c_str());
  sqlite3* db = OpenDb(path);
  Exec(db,
       "CREATE TABLE funds(number INTEGER, name TEXT, shares REAL, book_val REAL, cur_val REAL, lst_amt REAL,"
       " tot_val REAL, gain_dol REAL, gain_per REAL, trade_dt TEXT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* st = Prepare(db, "INSERT INTO funds VALUES(?,?,?,?,?,?,?,?,?,?)");
  for (long i = 0; i < n; ++i) {
    fund_rec r;
    gen_rec(i, &r);
    std::int64_t sc[NFIELDS];
    rec_scaled(&r, sc);
    sqlite3_bind_int(st, 1, static_cast<int>(r.number));
    sqlite3_bind_text(st, 2, r.name, 30, SQLITE_STATIC);
    for (int k = 2; k <= 8; ++k) sqlite3_bind_double(st, k + 1, static_cast<double>(sc[k]) / POW10[F_DEC[k]]);
    sqlite3_bind_text(st, 10, r.date, 8, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) Fail(std::string("insert: ") + sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) Fail(command + " failed");
}

void QuietUi() {
  ui::Settings settings;
  settings.scriptPath = "/dev/null";
  ui::Configure(settings);
}

// Every field of the current record as text; returns NUMBER's value and adds
// the text lengths to *pBytes.
long ReadFields(TSTDFILE& t, long long* pBytes) {
  char buf[64];
  long number = -1;
  for (unsigned char k = 1; k <= NFIELDS; ++k) {
    if (!t.GetFieldData(k, buf)) Fail("GetFieldData failed");
    *pBytes += static_cast<long long>(std::strlen(buf));
    if (k == 1) number = std::atol(buf);
  }
  return number;
}

long SqlRow(sqlite3_stmt* st, long long* pBytes) {
  for (int k = 0; k < NFIELDS; ++k) {
    sqlite3_column_text(st, k);
    *pBytes += sqlite3_column_bytes(st, k);
  }
  return static_cast<long>(sqlite3_column_int64(st, 0));
}

long PeakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

std::vector<long> QueryKeys(long n, long count) {
  std::vector<long> keys;
  std::uint64_t seed = 42;
  for (long q = 0; q < count; ++q) keys.push_back(key_number(static_cast<long>(sm64(&seed) % static_cast<std::uint64_t>(n))));
  return keys;
}

// NUMBER > bound matches exactly n / 100 records (NUMBER is unique).
long RangeBound(long n) {
  std::vector<long> v;
  v.reserve(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) v.push_back(key_number(i));
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(n - n / 100 - 1)];
}

struct Dirs {
  std::string root;
  std::string Plain() const { return root + "/plain/FUNDS.DBF"; }       // nothing indexed
  std::string Number() const { return root + "/number/FUNDS.DBF"; }     // NUMBER indexed, no index file
  std::string Name() const { return root + "/name/FUNDS.DBF"; }         // NAME indexed, no index file
  std::string Both() const { return root + "/both/FUNDS.DBF"; }         // NUMBER and NAME, indexes built
  std::string Packed() const { return root + "/pack/FUNDS.DBF"; }       // a fresh copy of packsrc/ per round
  std::string PackSrc() const { return root + "/packsrc"; }             // Both, every tenth record deleted
  std::string Db() const { return root + "/funds.db"; }                 // no indexes
  std::string DbIx() const { return root + "/funds_ix.db"; }            // number and name indexed
  std::string DbPack() const { return root + "/funds_pack.db"; }        // a fresh copy of DbPackSrc per round
  std::string DbPackSrc() const { return root + "/funds_packsrc.db"; }  // DbIx, every tenth row deleted
  std::string Tree() const { return root + "/names.idx"; }
  std::string TreeIo() const { return root + "/names.io"; }  // the last btree step's page reads and writes
};

// Tables that other steps copy before they change them (the driver copies
// pack/ and the databases afresh for each round).
int Prepare(const Dirs& d, long n) {
  for (const char* sub : {"plain", "number", "name", "both", "packsrc"}) mkdir((d.root + "/" + sub).c_str(), 0777);
  const std::string packSrc = d.PackSrc() + "/FUNDS.DBF";
  WriteTable(d.Plain(), n, 0);
  WriteTable(d.Number(), n, 1 << 0);
  WriteTable(d.Name(), n, 1 << 1);
  WriteTable(d.Both(), n, 3);
  WriteTable(packSrc, n, 3);
  {
    TSTDFILE t("MXB.DLL", d.Both().c_str(), 1, -1);  // builds both indexes
    if (t.GetNumberofIndexes() != 2) Fail("the indexes of " + d.Both() + " were not built");
  }
  {
    TSTDFILE t("MXB.DLL", packSrc.c_str(), 1, -1);
    if (t.GetNumberofIndexes() != 2) Fail("the indexes of " + packSrc + " were not built");
    for (unsigned long r = 1; r <= static_cast<unsigned long>(n); r += 10)
      if (!t.AlignRecord(r) || !t.DeleteRecord()) Fail("cannot delete record " + std::to_string(r));
  }
  WriteDb(d.Db(), n);
  WriteDb(d.DbIx(), n);
  sqlite3* db = OpenDb(d.DbIx());
  Exec(db, "CREATE INDEX ix_number ON funds(number); CREATE INDEX ix_name ON funds(name)");
  sqlite3_close(db);
  Run("cp " + d.DbIx() + " " + d.DbPackSrc());
  db = OpenDb(d.DbPackSrc());
  Exec(db, "DELETE FROM funds WHERE rowid % 10 = 1");  // the records deleted above: 1, 11, 21, ...
  sqlite3_close(db);
  std::printf("CHK prepared %ld\n", n);
  return 0;
}

int Walk(const Dirs& d) {
  double t0 = now_s();
  long recs = 0;
  long long numsum = 0, bytes = 0;
  {
    TSTDFILE t("MXB.DLL", d.Plain().c_str(), 1, -1);
    if (t.FirstRecord()) {
      for (;;) {
        numsum += ReadFields(t, &bytes);
        ++recs;
        if (t.isLastRecord()) break;
        if (!t.NextRecord()) break;
      }
    }
  }  // closed inside the time, as shapelib's DBFClose is
  double t1 = now_s();
  std::printf("T %.6f\nCHK recs %ld\nCHK numsum %lld\n", t1 - t0, recs, numsum);
  return 0;
}

int IxWalk(const Dirs& d, bool bOurs) {
  long recs = 0;
  long long numsum = 0, bytes = 0;
  double t0 = 0, t1 = 0;
  if (bOurs) {
    t0 = now_s();
    {
      TSTDFILE t("MXB.DLL", d.Both().c_str(), 1, -1);
      t.SetCurrentIndexField("NAME");
      t.SetIndexMode(INDEX);
      if (t.FirstRecord()) {
        do {
          numsum += ReadFields(t, &bytes);
          ++recs;
        } while (t.NextRecord());
      }
    }
    t1 = now_s();
  } else {
    sqlite3* db = OpenDb(d.DbIx());
    t0 = now_s();
    sqlite3_stmt* st = Prepare(db, "SELECT * FROM funds ORDER BY name");
    while (sqlite3_step(st) == SQLITE_ROW) numsum += SqlRow(st, &bytes), ++recs;
    sqlite3_finalize(st);
    t1 = now_s();
    sqlite3_close(db);
  }
  std::printf("T %.6f\nCHK recs %ld\nCHK numsum %lld\n", t1 - t0, recs, numsum);
  return 0;
}

int Eq(const Dirs& d, bool bOurs, long n, long count, bool bAutocommit) {
  std::vector<long> keys = QueryKeys(n, count);
  long found = 0;
  long long bytes = 0;
  double t0 = 0, t1 = 0;
  if (bOurs) {
    TSTDFILE t("MXB.DLL", d.Both().c_str(), 1, -1);
    t0 = now_s();
    for (long k : keys) {
      TQI q(1, std::to_string(k).c_str(), EQ, nullptr);
      if (t.Query(&q, "NUMBER", 0) == 1 && ReadFields(t, &bytes) == k) ++found;
    }
    t1 = now_s();
  } else {
    sqlite3* db = OpenDb(d.DbIx());
    sqlite3_stmt* st = Prepare(db, "SELECT * FROM funds WHERE number = ?");
    t0 = now_s();
    if (!bAutocommit) Exec(db, "BEGIN");
    for (long k : keys) {
      sqlite3_bind_int64(st, 1, k);
      long rows = 0, hit = 0;
      while (sqlite3_step(st) == SQLITE_ROW) ++rows, hit = SqlRow(st, &bytes) == k;
      if (rows == 1 && hit) ++found;
      sqlite3_reset(st);
    }
    if (!bAutocommit) Exec(db, "COMMIT");
    t1 = now_s();
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  std::printf("T %.6f\nCHK found %ld\n", t1 - t0, found);
  return 0;
}

int Range(const Dirs& d, bool bOurs, long n) {
  const long bound = RangeBound(n);
  long matches = 0, ordered = 1, last = -1;
  long long bytes = 0;
  double t0 = 0, t1 = 0;
  auto see = [&](long number) {
    if (number <= bound || number <= last) ordered = 0;
    last = number;
    ++matches;
  };
  if (bOurs) {
    TSTDFILE t("MXB.DLL", d.Both().c_str(), 1, -1);
    t0 = now_s();
    TQI gt(1, std::to_string(bound).c_str(), GT, nullptr);
    if (t.Query(&gt, "NUMBER", 0)) {
      see(ReadFields(t, &bytes));
      while (t.NextRecord()) see(ReadFields(t, &bytes));
    }
    t1 = now_s();
  } else {
    sqlite3* db = OpenDb(d.DbIx());
    t0 = now_s();
    sqlite3_stmt* st = Prepare(db, "SELECT * FROM funds WHERE number > ? ORDER BY number");
    sqlite3_bind_int64(st, 1, bound);
    while (sqlite3_step(st) == SQLITE_ROW) see(SqlRow(st, &bytes));
    sqlite3_finalize(st);
    t1 = now_s();
    sqlite3_close(db);
  }
  std::printf("T %.6f\nCHK matches %ld\nCHK expected %ld\nCHK ordered %ld\n", t1 - t0, matches, n / 100, ordered);
  return 0;
}

int Ne(const Dirs& d, bool bOurs) {
  long matches = 0;
  long long numsum = 0, bytes = 0;
  double t0 = 0, t1 = 0;
  if (bOurs) {
    TSTDFILE t("MXB.DLL", d.Both().c_str(), 1, -1);
    t.SetIndexMode(NATURAL);
    t0 = now_s();
    TQI ne(3, "0", NE, nullptr);
    if (t.Query(&ne, "", 0)) {
      do numsum += ReadFields(t, &bytes), ++matches;
      while (t.NextRecord());
    }
    t1 = now_s();
  } else {
    sqlite3* db = OpenDb(d.DbIx());
    t0 = now_s();
    sqlite3_stmt* st = Prepare(db, "SELECT * FROM funds WHERE shares <> 0");
    while (sqlite3_step(st) == SQLITE_ROW) numsum += SqlRow(st, &bytes), ++matches;
    sqlite3_finalize(st);
    t1 = now_s();
    sqlite3_close(db);
  }
  std::printf("T %.6f\nCHK matches %ld\nCHK numsum %lld\n", t1 - t0, matches, numsum);
  return 0;
}

void NoSync(sqlite3* db) { Exec(db, "PRAGMA synchronous=OFF"); }

// The keys an index file holds, walked in its order (untimed, after a build):
// the count, or -1 when two neighbours are out of order.
long CountKeys(const std::string& path, int iField) {
  const bool bNumber = iField == 0;
  BPlusTree tree(path.c_str(), static_cast<unsigned>(F_LEN[iField]), bNumber ? NUMERIC_INDEX : CHAR_INDEX, 1, 0, 0);
  if (tree.GetError()) Fail("cannot open " + path);
  char key[MaxKeySize + 2] = {0}, prev[MaxKeySize + 2] = {0};
  unsigned long num = 0;
  long keys = 0;
  for (int ok = tree.FirstItem(key, num); ok; ok = tree.NextItem(key, num)) {
    if (keys > 0 && (bNumber ? std::atof(prev) > std::atof(key) : std::strcmp(prev, key) > 0)) return -1;
    std::memcpy(prev, key, sizeof prev);
    ++keys;
  }
  return keys;
}

std::string IndexFile(const std::string& table, int iField) {
  return table.substr(0, table.size() - 4) + "." + std::to_string(iField + 1);
}

// The rows SQLite's index holds.
long CountIndexed(sqlite3* db, const char* index) {
  const std::string sql = std::string("SELECT count(*) FROM funds INDEXED BY ") + index;
  sqlite3_stmt* st = Prepare(db, sql.c_str());
  long rows = sqlite3_step(st) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(st, 0)) : -1;
  sqlite3_finalize(st);
  return rows;
}

int BuildIndex(const Dirs& d, bool bOurs, int iField) {
  double t0 = 0, t1 = 0;
  long indexes = 0, keys = 0;
  if (bOurs) {
    const std::string table = iField == 0 ? d.Number() : d.Name();
    const std::string index = IndexFile(table, iField);
    std::remove(index.c_str());  // an earlier round's: the open builds it anew
    struct stat st {};
    if (stat(index.c_str(), &st) == 0) Fail("cannot remove " + index);
    t0 = now_s();
    {
      TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
      indexes = t.GetNumberofIndexes();
      if (t.GetErrorState()) Fail("the index build reported error " + std::to_string(t.GetErrorState()));
    }
    t1 = now_s();
    if (stat(index.c_str(), &st) != 0 || st.st_size == 0) Fail(index + " was not built");
    keys = CountKeys(index, iField);
  } else {
    sqlite3* db = OpenDb(d.Db());
    NoSync(db);
    Exec(db, iField == 0 ? "DROP INDEX IF EXISTS ix_number" : "DROP INDEX IF EXISTS ix_name");
    t0 = now_s();
    Exec(db, iField == 0 ? "CREATE INDEX ix_number ON funds(number)" : "CREATE INDEX ix_name ON funds(name)");
    t1 = now_s();
    keys = CountIndexed(db, iField == 0 ? "ix_number" : "ix_name");
    sqlite3_close(db);
    indexes = 1;
  }
  std::printf("T %.6f\nCHK indexes %ld\nCHK keys %ld\nRSS %ld\n", t1 - t0, indexes, keys, PeakKb());
  return 0;
}

int BTree(const Dirs& d, bool bOurs, long n) {
  double t0 = 0, t1 = 0;
  long keys = 0;
  unsigned long reads = 0, writes = 0;
  if (bOurs) {
    // The keys are made before the clock starts: SQLite finds them in its rows.
    std::vector<std::array<char, 31>> names(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
      fund_rec r;
      gen_rec(i, &r);
      std::memcpy(names[static_cast<std::size_t>(i)].data(), r.name, 31);
    }
    std::remove(d.Tree().c_str());
    t0 = now_s();
    {
      auto tree = std::make_unique<BPlusTree>(d.Tree().c_str(), 30, CHAR_INDEX, 1, 1, 0);
      if (tree->GetError()) Fail("cannot create " + d.Tree());
      for (long i = 0; i < n; ++i)
        if (!tree->Add(names[static_cast<std::size_t>(i)].data(), static_cast<unsigned long>(i + 1))) Fail("Add failed");
      reads = tree->GetRecordFile().dwPageReads;
      writes = tree->GetRecordFile().dwPageWrites;
    }
    t1 = now_s();
    keys = CountKeys(d.Tree(), 1);
    // For the floor step: how many pages went each way.
    if (FILE* f = std::fopen(d.TreeIo().c_str(), "w")) {
      std::fprintf(f, "%lu %lu\n", reads, writes);
      std::fclose(f);
    }
  } else {
    sqlite3* db = OpenDb(d.Db());
    NoSync(db);
    Exec(db, "DROP INDEX IF EXISTS ix_name");
    t0 = now_s();
    Exec(db, "CREATE INDEX ix_name ON funds(name)");
    t1 = now_s();
    keys = CountIndexed(db, "ix_name");
    sqlite3_close(db);
  }
  std::printf("T %.6f\nCHK keys %ld\nRSS %ld\n", t1 - t0, keys, PeakKb());
  return 0;
}

// Lookups by NAME, each fetching the whole record.
int BSearch(const Dirs& d, bool bOurs, long n, long count) {
  // The peers' lookup sequence, its records made before the clock starts.
  std::vector<fund_rec> recs(static_cast<std::size_t>(count));
  std::uint64_t s = 999;
  for (fund_rec& r : recs) gen_rec(static_cast<long>(sm64(&s) % static_cast<std::uint64_t>(n)), &r);
  long found = 0;
  long long bytes = 0;
  double t0 = 0, t1 = 0;
  if (bOurs) {
    t0 = now_s();
    auto tree = std::make_unique<BPlusTree>(d.Tree().c_str(), 30, CHAR_INDEX, 1, 0, 0);
    if (tree->GetError()) Fail("cannot open " + d.Tree() + " (run the btree step first)");
    OFSTRUCT ofs;
    int h = OpenFile(d.Plain().c_str(), &ofs, OF_READ);
    if (h < 0) Fail("cannot open " + d.Plain());
    MXB mxb(nullptr, ofs);
    TFLE* list = nullptr;
    unsigned long rs = 0, dwCount = 0;
    if (!mxb.ReadHeader(h, &list, &rs, &dwCount)) Fail("cannot read " + d.Plain());
    std::vector<std::pair<std::uint32_t, const TFIELDDEF*>> fields;
    TFLE* p = list;
    do fields.push_back({p->lpOffset, p->FieldDef}), p = p->next;
    while (p != list);
    std::vector<char> rec(rs);
    char text[256];
    for (const fund_rec& r : recs) {
      unsigned long num = 0;
      int del = 0;
      if (!tree->Search(r.name, num) || !mxb.ReadRecord(h, &num, rec.data(), &dwCount, &del)) continue;
      long number = -1;
      for (std::size_t k = 0; k < fields.size(); ++k) {
        MXB::ProcessFieldRead(text, rec.data() + fields[k].first, fields[k].second->wLength, fields[k].second->dwType);
        bytes += static_cast<long long>(std::strlen(text));
        if (k == 0) number = std::atol(text);
      }
      if (number == r.number) ++found;
    }
    DestroyFieldList(&list);
    _lclose(h);
    tree.reset();
    t1 = now_s();
  } else {
    sqlite3* db = OpenDb(d.DbIx());
    t0 = now_s();
    sqlite3_stmt* st = Prepare(db, "SELECT * FROM funds WHERE name = ?");
    Exec(db, "BEGIN");
    for (const fund_rec& r : recs) {
      sqlite3_bind_text(st, 1, r.name, 30, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW && SqlRow(st, &bytes) == r.number) ++found;
      sqlite3_reset(st);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(st);
    t1 = now_s();
    sqlite3_close(db);
  }
  std::printf("T %.6f\nCHK found %ld\n", t1 - t0, found);
  return 0;
}

int Reindex(const Dirs& d, bool bOurs) {
  double t0 = 0, t1 = 0;
  long indexes = 0, keys = 0;
  if (bOurs) {
    {
      TSTDFILE t("MXB.DLL", d.Both().c_str(), 1, -1);
      indexes = t.GetNumberofIndexes();
      t0 = now_s();
      if (!t.Reindex(0)) Fail("Reindex failed");
      t1 = now_s();
    }
    const long a = CountKeys(IndexFile(d.Both(), 0), 0), b = CountKeys(IndexFile(d.Both(), 1), 1);
    keys = a < 0 || b < 0 ? -1 : a + b;
  } else {
    sqlite3* db = OpenDb(d.DbIx());
    NoSync(db);
    t0 = now_s();
    Exec(db, "REINDEX");
    t1 = now_s();
    keys = CountIndexed(db, "ix_number") + CountIndexed(db, "ix_name");
    sqlite3_close(db);
    indexes = 2;
  }
  std::printf("T %.6f\nCHK indexes %ld\nCHK keys %ld\nRSS %ld\n", t1 - t0, indexes, keys, PeakKb());
  return 0;
}

int Pack(const Dirs& d, bool bOurs) {
  double t0 = 0, t1 = 0;
  long left = 0;
  // A fresh copy of the deleted rows each time, the time stamps kept (the
  // indexes are in step with the table they were copied with).
  Run("rm -rf " + d.root + "/pack " + d.DbPack() + " && cp -a " + d.PackSrc() + " " + d.root + "/pack && cp " +
      d.DbPackSrc() + " " + d.DbPack());
  if (bOurs) {
    TSTDFILE t("MXB.DLL", d.Packed().c_str(), 1, -1);
    t0 = now_s();
    if (!t.PackDatafile(0)) Fail("PackDatafile failed");
    t1 = now_s();
    left = static_cast<long>(t.GetNumberofRecords());
  } else {
    sqlite3* db = OpenDb(d.DbPack());
    t0 = now_s();
    Exec(db, "VACUUM");
    t1 = now_s();
    sqlite3_stmt* st = Prepare(db, "SELECT count(*) FROM funds");
    if (sqlite3_step(st) == SQLITE_ROW) left = static_cast<long>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  std::printf("T %.6f\nCHK records %ld\nRSS %ld\n", t1 - t0, left, PeakKb());
  return 0;
}

int Memo(const Dirs& d, bool bOurs, long n) {
  std::vector<char> buf(MAX_MEMO + 1, 0);
  long long wbytes = 0, rbytes = 0;
  fnv_t f;
  fnv_init(&f);
  double t0 = 0, t1 = 0, t2 = 0;
  if (bOurs) {
    const std::string path = d.root + "/MEMO.DBT";
    std::remove(path.c_str());
    t0 = now_s();
    OFSTRUCT ofs;
    int h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
    if (h < 0) Fail("cannot create " + path);
    MXB mxb(nullptr, ofs);
    char name[] = "MEMO.DBT";
    if (!mxb.MemoFileWriteHeader(h, name)) Fail("cannot write the memo header");
    mxb.BeginMemoStep(h, false);
    std::vector<std::array<char, 11>> ptrs(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
      int len = gen_memo(i, buf.data());
      wbytes += len;
      char ptr[11] = "0000000000";
      if (!mxb.WriteMemo(h, buf.data(), ptr)) Fail("WriteMemo failed");
      std::memcpy(ptrs[static_cast<std::size_t>(i)].data(), ptr, 11);
    }
    mxb.EndMemoStep();
    _lclose(h);
    t1 = now_s();
    h = OpenFile(path.c_str(), &ofs, OF_READ);
    if (h < 0) Fail("cannot open " + path);
    MXB reader(nullptr, ofs);
    reader.BeginMemoStep(h, false);
    for (long i = 0; i < n; ++i) {
      char ptr[11];
      std::memcpy(ptr, ptrs[static_cast<std::size_t>(i)].data(), 11);
      if (!reader.ReadMemo(h, buf.data(), ptr)) Fail("ReadMemo failed");
      std::size_t len = std::strlen(buf.data());
      rbytes += static_cast<long long>(len);
      fnv_field(&f, buf.data(), len);
    }
    reader.EndMemoStep();
    _lclose(h);
    t2 = now_s();
  } else {
    const std::string path = d.root + "/memo.db";
    std::remove(path.c_str());
    t0 = now_s();
    sqlite3* db = OpenDb(path);
    NoSync(db);
    Exec(db, "CREATE TABLE memos(number INTEGER, note TEXT)");
    Exec(db, "BEGIN");
    sqlite3_stmt* st = Prepare(db, "INSERT INTO memos VALUES(?,?)");
    for (long i = 0; i < n; ++i) {
      int len = gen_memo(i, buf.data());
      wbytes += len;
      sqlite3_bind_int(st, 1, static_cast<int>(i % 1000000));
      sqlite3_bind_text(st, 2, buf.data(), len, SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) Fail(std::string("insert: ") + sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    t1 = now_s();
    db = OpenDb(path);
    st = Prepare(db, "SELECT note FROM memos");
    while (sqlite3_step(st) == SQLITE_ROW) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      std::size_t len = static_cast<std::size_t>(sqlite3_column_bytes(st, 0));
      rbytes += static_cast<long long>(len);
      fnv_field(&f, text, len);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    t2 = now_s();
  }
  std::printf("T write %.6f\nT read %.6f\nCHK written %lld\nCHK read %lld\nCHK hash %016llx\n", t1 - t0, t2 - t1, wbytes,
              rbytes, static_cast<unsigned long long>(f.h));
  return 0;
}


// The floor of the btree step: its page reads and writes (the counts of the
// last `btree ours` run, the record size of the file it left) as bare pread
// and pwrite calls, no tree work at all. The file grows to the tree's size as
// the tree's did; each read and rewrite goes to a random page already in it.
// What the tree itself cannot go below while every cache miss is one read.
int BTreeFloor(const Dirs& d, long n) {
  unsigned long reads = 0, writes = 0;
  FILE* f = std::fopen(d.TreeIo().c_str(), "r");
  if (f == nullptr || std::fscanf(f, "%lu %lu", &reads, &writes) != 2) Fail("run `btree ours` first: no " + d.TreeIo());
  std::fclose(f);
  struct stat st {};
  unsigned char head[20] = {0};
  int h = open(d.Tree().c_str(), O_RDONLY);
  if (h < 0 || fstat(h, &st) != 0 || pread(h, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) Fail("cannot read " + d.Tree());
  close(h);
  const long size = static_cast<long>(head[16]) | static_cast<long>(head[17]) << 8;
  if (size <= 0) Fail("no record size in " + d.Tree());
  const long pages = st.st_size / size;  // header record included
  const unsigned long rewrites = writes > static_cast<unsigned long>(pages) ? writes - static_cast<unsigned long>(pages) : 0;
  const std::string path = d.root + "/floor.idx";
  std::remove(path.c_str());
  std::vector<unsigned char> page(static_cast<std::size_t>(size), 0x20);
  uint64_t s = 12345;
  double t0 = now_s();
  h = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (h < 0) Fail("cannot create " + path);
  long have = 0;
  unsigned long did_w = 0, done_r = 0, done_w = 0;
  for (long i = 0; i < n; ++i) {
    const long want = 1 + (pages - 1) * (i + 1) / n;
    for (; have < want; ++have, ++did_w)
      if (pwrite(h, page.data(), page.size(), have * size) != size) Fail("write failed");
    const unsigned long to_r = reads * static_cast<unsigned long>(i + 1) / static_cast<unsigned long>(n);
    const unsigned long to_w = rewrites * static_cast<unsigned long>(i + 1) / static_cast<unsigned long>(n);
    for (; done_r < to_r; ++done_r) {
      long at = have > 1 ? 1 + static_cast<long>(sm64(&s) % static_cast<uint64_t>(have - 1)) : 0;
      if (pread(h, page.data(), page.size(), at * size) != size) Fail("read failed");
    }
    for (; done_w < to_w; ++done_w) {
      long at = have > 1 ? 1 + static_cast<long>(sm64(&s) % static_cast<uint64_t>(have - 1)) : 0;
      page[0] = static_cast<unsigned char>(done_w);
      if (pwrite(h, page.data(), page.size(), at * size) != size) Fail("write failed");
    }
  }
  close(h);
  double t1 = now_s();
  std::remove(path.c_str());
  std::printf("T %.6f\nCHK reads %lu\nCHK writes %lu\n", t1 - t0, done_r, did_w + done_w);
  return 0;
}

// The floor of the memo step's writes: for each memo what an append at the
// end of the file writes (its block header, text and padding to the block in
// one write, then the 8 bytes of block 0 that name the new end), as bare
// pwrite calls; the texts made inside the timing as in `memo`.
int MemoFloor(const Dirs& d, long n) {
  constexpr long kBlock = 512;
  std::vector<char> buf(MAX_MEMO + 1 + 2 * kBlock, 0);
  const std::string path = d.root + "/floor.dbt";
  std::remove(path.c_str());
  long long wbytes = 0;
  double t0 = now_s();
  int h = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (h < 0) Fail("cannot create " + path);
  std::vector<char> block0(kBlock, 0);
  if (pwrite(h, block0.data(), block0.size(), 0) != kBlock) Fail("write failed");
  uint32_t next = 1;
  for (long i = 0; i < n; ++i) {
    int len = gen_memo(i, buf.data() + 8);
    wbytes += len;
    buf[0] = buf[1] = static_cast<char>(0xFF);
    std::memcpy(buf.data() + 4, &len, 4);
    long blocks = (len + 8 + kBlock - 1) / kBlock;
    std::memset(buf.data() + 8 + len, 0, static_cast<std::size_t>(blocks * kBlock - 8 - len));
    if (pwrite(h, buf.data(), static_cast<std::size_t>(blocks * kBlock), static_cast<off_t>(next) * kBlock) != blocks * kBlock)
      Fail("write failed");
    next += static_cast<uint32_t>(blocks);
    std::memcpy(block0.data(), &next, 4);
    if (pwrite(h, block0.data(), 8, 0) != 8) Fail("write failed");
  }
  close(h);
  double t1 = now_s();
  std::remove(path.c_str());
  std::printf("T write %.6f\nCHK written %lld\n", t1 - t0, wbytes);
  return 0;
}

// The floor of an EQ query on the lock protocol with a 32-page cache and no
// other work: per query the index lock taken and let go around one read of
// an index page (a leaf that the cache does not hold), then one read of the
// record; the records are those the `eq` step's queries find.
int EqFloor(const Dirs& d, long n, long count) {
  const std::string table = d.Both(), index = d.root + "/both/FUNDS.1";
  int ht = open(table.c_str(), O_RDONLY), hi = open(index.c_str(), O_RDONLY);
  unsigned char dbf[12] = {0}, ix[20] = {0};
  struct stat st {};
  if (ht < 0 || hi < 0 || pread(ht, dbf, sizeof dbf, 0) != 12 || pread(hi, ix, sizeof ix, 0) != 20 || fstat(hi, &st) != 0)
    Fail("cannot read " + table + " and its NUMBER index");
  const long head = dbf[8] | dbf[9] << 8, recsize = dbf[10] | dbf[11] << 8;
  const long pagesize = ix[16] | ix[17] << 8, pages = st.st_size / std::max(1L, pagesize);
  if (recsize <= 0 || pagesize <= 0 || pages < 2) Fail("bad header in " + table + " or its index");
  std::vector<long> recs;
  std::uint64_t seed = 42;
  for (long q = 0; q < count; ++q) recs.push_back(static_cast<long>(sm64(&seed) % static_cast<std::uint64_t>(n)));
  std::vector<unsigned char> page(static_cast<std::size_t>(pagesize)), rec(static_cast<std::size_t>(recsize));
  std::uint64_t s = 7;
  long found = 0;
  double t0 = now_s();
  for (long i : recs) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(hi, F_OFD_SETLKW, &fl) != 0) Fail("lock failed");
    const long at = 1 + static_cast<long>(sm64(&s) % static_cast<std::uint64_t>(pages - 1));
    if (pread(hi, page.data(), page.size(), at * pagesize) != pagesize) Fail("read failed");
    fl.l_type = F_UNLCK;
    if (fcntl(hi, F_OFD_SETLK, &fl) != 0) Fail("unlock failed");
    if (pread(ht, rec.data(), rec.size(), head + i * recsize) != recsize) Fail("read failed");
    found += rec[0] == ' ';
  }
  double t1 = now_s();
  close(ht);
  close(hi);
  std::printf("T %.6f\nCHK found %ld\n", t1 - t0, found);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench_rows prepare DIR N\n"
                 "       bench_rows walk|ixwalk|eq|eqauto|eqfloor|range|ne|idxnum|idxname|btree|btfloor|bsearch|reindex|pack|memo|memofloor "
                 "ours|peer DIR "
                 "N [COUNT]\n");
    return 2;
  }
  QuietUi();
  const std::string step = argv[1];
  if (step == "prepare") {
    Dirs d{argv[2]};
    setenv("TMPDIR", d.root.c_str(), 1);
    return Prepare(d, std::atol(argv[3]));
  }
  if (argc < 5) return 2;
  const std::string side = argv[2];
  if (side != "ours" && side != "peer") return 2;
  const bool bOurs = side == "ours";
  Dirs d{argv[3]};
  setenv("TMPDIR", d.root.c_str(), 1);  // the query's own files go next to the tables
  const long n = std::atol(argv[4]);
  const long count = argc > 5 ? std::atol(argv[5]) : 10000;
  if (n <= 0) Fail("N must be positive");
  if (step == "walk" && bOurs) return Walk(d);
  if (step == "ixwalk") return IxWalk(d, bOurs);
  if (step == "eq") return Eq(d, bOurs, n, count, false);
  if (step == "eqauto") return Eq(d, bOurs, n, count, true);
  if (step == "range") return Range(d, bOurs, n);
  if (step == "ne") return Ne(d, bOurs);
  if (step == "idxnum") return BuildIndex(d, bOurs, 0);
  if (step == "idxname") return BuildIndex(d, bOurs, 1);
  if (step == "btree") return BTree(d, bOurs, n);
  if (step == "bsearch") return BSearch(d, bOurs, n, count);
  if (step == "reindex") return Reindex(d, bOurs);
  if (step == "pack") return Pack(d, bOurs);
  if (step == "memo") return Memo(d, bOurs, n);
  if (step == "eqfloor" && bOurs) return EqFloor(d, n, count);
  if (step == "btfloor" && bOurs) return BTreeFloor(d, n);
  if (step == "memofloor" && bOurs) return MemoFloor(d, n);
  return 2;
}
