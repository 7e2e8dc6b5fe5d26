// Queries of the data engine against SQLite on the peers' funds table, side by
// side in one run: the same records (gen.h) in an xBase table with indexes on
// NUMBER and NAME, and in an SQLite table with the same two indexes.
//   bench_query DIR N [EQ_QUERIES]
// Steps, each timed for both and printed with the ratio (ours / SQLite):
//   index  build the two indexes of an existing table / CREATE INDEX twice
//   eq     EQ_QUERIES point queries NUMBER = k, every field of the match read
//   range  NUMBER > 990000 ordered by NUMBER, every field of every match read
//   ne     SHARES NE 0 (no index can serve it), every record tested; SQLite's
//          figure is a full scan reading every field
//   reindex Reindex of both indexes / REINDEX of SQLite's two
//   pack   PackDatafile after every tenth record was deleted / cp of the table
//          file (the least any copy costs) and SQLite's VACUUM
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include "gen.h"
}
#include "data/stdfile.h"
#include "platform/fileio.h"
#include "platform/ui.h"
#include "storage/mxb.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Fixed(char* out, std::size_t cch, std::int64_t v, int dec) {
  if (dec == 0) {
    std::snprintf(out, cch, "%lld", static_cast<long long>(v));
    return;
  }
  std::int64_t p = 1;
  for (int i = 0; i < dec; ++i) p *= 10;
  std::int64_t a = v < 0 ? -v : v;
  std::snprintf(out, cch, "%s%lld.%0*lld", v < 0 ? "-" : "", static_cast<long long>(a / p), dec,
                static_cast<long long>(a % p));
}

std::string Text(const fund_rec& r, int k) {
  if (k == 1) return r.name;
  if (k == 9) return r.date;
  std::int64_t sc[NFIELDS];
  rec_scaled(&r, sc);
  char buf[40];
  Fixed(buf, sizeof buf, sc[k], F_DEC[k]);
  return buf;
}

// The funds table through the driver, NUMBER and NAME flagged as indexed.
bool WriteTable(const std::string& path, long n) {
  TFLE* head = nullptr;
  for (int k = 0; k < NFIELDS; ++k) {
    auto* d = new TFIELDDEF;
    d->SetName(F_NAME[k]);
    d->SetPicture("X");
    d->dwNumber = static_cast<std::uint32_t>(k + 1);
    d->dwType = F_TYPE[k] == 'N' ? FT_NUMERIC : (F_TYPE[k] == 'D' ? FT_DATE : FT_CHAR);
    d->wLength = static_cast<std::uint16_t>(F_LEN[k]);
    d->bDecimalPlaces = static_cast<std::uint8_t>(F_DEC[k]);
    d->bIndexed = k < 2;
    auto* e = new TFLE;
    e->FieldDef = d;
    AppendFieldEntry(&head, e);
  }
  OFSTRUCT ofs;
  int h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  if (h < 0) return false;
  MXB mxb(nullptr, ofs);
  unsigned long rs = 0, count = 0;
  if (!mxb.WriteHeader(h, &head, &rs, &count)) return false;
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
    if (!mxb.WriteRecord(h, &num, rec.data(), &count, &del)) return false;
  }
  DestroyFieldList(&head);
  _lclose(h);
  return true;
}

// Reads every field of the current record as text; returns a checksum.
unsigned long ReadAll(TSTDFILE& t) {
  unsigned long sum = 0;
  char buf[64];
  for (unsigned char k = 1; k <= NFIELDS; ++k) {
    t.GetFieldData(k, buf);
    for (const char* c = buf; *c; ++c) sum += static_cast<unsigned char>(*c);
  }
  return sum;
}

unsigned long SqlRow(sqlite3_stmt* st) {
  unsigned long sum = 0;
  for (int k = 0; k < NFIELDS; ++k)
    for (const unsigned char* c = sqlite3_column_text(st, k); c && *c; ++c) sum += *c;
  return sum;
}

void Report(const char* step, double ours, double theirs, unsigned long a, unsigned long b) {
  std::printf("%-6s ours %9.4f s  sqlite %9.4f s  ratio %6.2f  (matches %lu / %lu)\n", step, ours, theirs,
              theirs > 0 ? ours / theirs : 0.0, a, b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_query DIR N [EQ_QUERIES]\n");
    return 2;
  }
  ui::Settings settings;
  settings.scriptPath = "/dev/null";
  ui::Configure(settings);
  const std::string dir = argv[1];
  const long n = std::atol(argv[2]);
  const long eqQueries = argc > 3 ? std::atol(argv[3]) : 1000;
  mkdir(dir.c_str(), 0777);
  setenv("TMPDIR", dir.c_str(), 1);
  const std::string table = dir + "/FUNDS.DBF";
  std::remove((dir + "/FUNDS.1").c_str());  // indexes of an earlier run would not be rebuilt
  std::remove((dir + "/FUNDS.2").c_str());
  if (!WriteTable(table, n)) return 1;

  // SQLite: the same rows in one transaction (not timed), then the indexes.
  const std::string dbPath = dir + "/funds.db";
  std::remove(dbPath.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE funds(number INTEGER, name TEXT, shares REAL, book_val REAL, cur_val REAL, lst_amt REAL,"
               " tot_val REAL, gain_dol REAL, gain_per REAL, trade_dt TEXT)",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO funds VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  for (long i = 0; i < n; ++i) {
    fund_rec r;
    gen_rec(i, &r);
    for (int k = 0; k < NFIELDS; ++k) {
      std::string v = Text(r, k);
      if (k == 0) sqlite3_bind_int64(ins, 1, r.number);
      else if (k == 1 || k == 9) sqlite3_bind_text(ins, k + 1, v.c_str(), -1, SQLITE_TRANSIENT);
      else sqlite3_bind_double(ins, k + 1, std::atof(v.c_str()));
    }
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

  double t0 = Now();
  TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);  // no index files yet: both are built
  double ourIndex = Now() - t0;
  t0 = Now();
  sqlite3_exec(db, "CREATE INDEX i_number ON funds(number); CREATE INDEX i_name ON funds(name)", nullptr, nullptr,
               nullptr);
  double sqlIndex = Now() - t0;
  Report("index", ourIndex, sqlIndex, t.GetNumberofIndexes(), 2);

  // EQ: point queries.
  std::vector<long> keys;
  std::uint64_t seed = 42;
  for (long q = 0; q < eqQueries; ++q) keys.push_back(key_number(static_cast<long>(sm64(&seed) % n)));
  unsigned long ourSum = 0, sqlSum = 0, ourMatches = 0, sqlMatches = 0;
  unsigned char numberField = 1;
  t0 = Now();
  for (long k : keys) {
    TQI q(numberField, std::to_string(k).c_str(), EQ, nullptr);
    if (t.Query(&q, "NUMBER", 0)) {
      ++ourMatches;
      ourSum += ReadAll(t);
    }
  }
  double ourEq = Now() - t0;
  sqlite3_stmt* eq = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM funds WHERE number = ? ORDER BY number", -1, &eq, nullptr);
  t0 = Now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (long k : keys) {
    sqlite3_bind_int64(eq, 1, k);
    while (sqlite3_step(eq) == SQLITE_ROW) {
      ++sqlMatches;
      sqlSum += SqlRow(eq);
    }
    sqlite3_reset(eq);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double sqlEq = Now() - t0;
  sqlite3_finalize(eq);
  Report("eq", ourEq, sqlEq, ourMatches, sqlMatches);

  // Range: NUMBER > 990000 (ordered by NUMBER).
  const long bound = n >= 1000000 ? 990000 : static_cast<long>(n * 0.99);
  t0 = Now();
  TQI gt(numberField, std::to_string(bound).c_str(), GT, nullptr);
  ourMatches = t.Query(&gt, "NUMBER", 0);
  ourSum = 0;
  if (ourMatches) {
    ourSum += ReadAll(t);
    while (t.NextRecord()) ourSum += ReadAll(t);
  }
  double ourRange = Now() - t0;
  sqlite3_stmt* rg = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM funds WHERE number > ? ORDER BY number", -1, &rg, nullptr);
  sqlite3_bind_int64(rg, 1, bound);
  t0 = Now();
  sqlMatches = 0;
  while (sqlite3_step(rg) == SQLITE_ROW) {
    ++sqlMatches;
    sqlSum += SqlRow(rg);
  }
  double sqlRange = Now() - t0;
  sqlite3_finalize(rg);
  Report("range", ourRange, sqlRange, ourMatches, sqlMatches);
  t.ClearQuery();

  // NE: no index helps, every record is tested.
  t.SetIndexMode(NATURAL);
  t0 = Now();
  TQI ne(3, "0", NE, nullptr);
  ourMatches = t.Query(&ne, "", 0);
  double ourNe = Now() - t0;
  sqlite3_stmt* sc = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM funds WHERE shares <> 0", -1, &sc, nullptr);
  t0 = Now();
  sqlMatches = 0;
  while (sqlite3_step(sc) == SQLITE_ROW) {
    ++sqlMatches;
    sqlSum += SqlRow(sc);
  }
  double sqlNe = Now() - t0;
  sqlite3_finalize(sc);
  Report("ne", ourNe, sqlNe, ourMatches, sqlMatches);
  // Reindex: both indexes again from the records.
  t0 = Now();
  t.Reindex(0);
  double ourReindex = Now() - t0;
  t0 = Now();
  sqlite3_exec(db, "REINDEX", nullptr, nullptr, nullptr);
  Report("reindex", ourReindex, Now() - t0, t.GetNumberofIndexes(), 2);

  // Pack: every tenth record deleted, then the table copied without them.
  {
    OFSTRUCT ofs;
    int h = OpenFile(table.c_str(), &ofs, OF_READWRITE);
    MXB mxb(nullptr, ofs);
    TFLE* list = nullptr;
    unsigned long rs = 0, count = 0;
    mxb.ReadHeader(h, &list, &rs, &count);
    for (unsigned long r = 1; r <= count; r += 10) {
      unsigned long num = r;
      int del = 0;
      mxb.DeleteRecord(h, &num, &count, &del);
    }
    DestroyFieldList(&list);
    _lclose(h);
  }
  t0 = Now();
  t.PackDatafile(0);
  double ourPack = Now() - t0;
  t0 = Now();
  std::string cp = "cp " + table + " " + dir + "/copy.dbf";
  if (std::system(cp.c_str()) != 0) return 1;
  double cpTime = Now() - t0;
  sqlite3_exec(db, "DELETE FROM funds WHERE rowid % 10 = 1", nullptr, nullptr, nullptr);
  t0 = Now();
  sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
  double vacuum = Now() - t0;
  Report("pack", ourPack, cpTime, t.GetNumberofRecords(), 0);
  Report("pack", ourPack, vacuum, t.GetNumberofRecords(), 0);
  std::printf("(pack: the first ratio is against cp of the table file, the second against SQLite's VACUUM)\n");

  // Keep the reads from being optimised away.
  if (ourSum == 1 && sqlSum == 1) std::printf("\n");
  sqlite3_close(db);
  return 0;
}
