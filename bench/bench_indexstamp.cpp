// What it costs an index to notice what others did: the table stamp our own
// writes keep in the index headers, and the walk of every page when a table's
// indexes are opened. Each step runs with the feature and without it in one
// program, and prints both times and their ratio (with / without).
//   bench_indexstamp DIR N [DELETES [ROUNDS]]
// Steps (a table NUMBER N 8, NAME C 20, both indexed):
//   append1  N appends (WriteRecord(1)), single-user indexes
//   appendM  N appends, multi-user indexes (every header write goes to disk)
//   deleteM  DELETES deletes, multi-user indexes (the stamp costs a header write)
//   open     opening the table with its indexes in step, against the same
//            open without the page walk; and a rebuild of both indexes, for scale
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/stdfile.h"
#include "platform/fileio.h"
#include "platform/ui.h"
#include "storage/mxb.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Remove(const std::string& p) { std::remove(p.c_str()); }

// An empty table with its two indexed fields.
bool Create(const std::string& path) {
  std::string stem = path.substr(0, path.size() - 4);
  for (const std::string& f : {path, stem + ".1", stem + ".2"}) Remove(f);
  TFLE* head = nullptr;
  const char* names[] = {"NUMBER", "NAME"};
  for (int k = 0; k < 2; ++k) {
    auto* d = new TFIELDDEF;
    d->SetName(names[k]);
    d->SetPicture("X");
    d->dwNumber = static_cast<std::uint32_t>(k + 1);
    d->dwType = k == 0 ? FT_NUMERIC : FT_CHAR;
    d->wLength = k == 0 ? 8 : 20;
    d->bIndexed = 1;
    auto* e = new TFLE;
    e->FieldDef = d;
    AppendFieldEntry(&head, e);
  }
  OFSTRUCT ofs;
  int h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  if (h < 0) return false;
  MXB mxb(nullptr, ofs);
  unsigned long rs = 0, count = 0;
  bool ok = mxb.WriteHeader(h, &head, &rs, &count) != 0;
  DestroyFieldList(&head);
  _lclose(h);
  return ok;
}

double Appends(const std::string& path, long n, long lOffset) {
  if (!Create(path)) return -1;
  TSTDFILE t("MXB.DLL", path.c_str(), 1, lOffset);
  double t0 = Now();
  char num[16], name[32];
  for (long i = 0; i < n; ++i) {
    std::snprintf(num, sizeof num, "%ld", (i * 7919) % 1000003);
    std::snprintf(name, sizeof name, "Fund %ld", (i * 104729) % 999983);
    t.ClearRecord();
    t.SetFieldData("NUMBER", num);
    t.SetFieldData("NAME", name);
    if (!t.WriteRecord(1)) return -1;
  }
  return Now() - t0;
}

double Deletes(const std::string& path, long n) {
  TSTDFILE t("MXB.DLL", path.c_str(), 1, 0);
  t.SetIndexMode(NATURAL);
  if (!t.FirstRecord()) return -1;
  double t0 = Now();
  for (long i = 0; i < n; ++i)
    if (!t.DeleteRecord()) return -1;
  return Now() - t0;
}

double Open(const std::string& path) {
  double t0 = Now();
  TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
  return Now() - t0;
}

void Line(const char* step, double with, double without) {
  std::printf("T %s-with %.6f\nT %s-without %.6f\nRATIO %s %.3f\n", step, with, step, without, step,
              without > 0 ? with / without : 0.0);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_indexstamp DIR N [DELETES [ROUNDS]]\n");
    return 2;
  }
  ui::Settings s;
  s.backend = ui::Backend::Terminal;
  ui::Configure(s);
  std::string dir = argv[1];
  long n = std::atol(argv[2]);
  long deletes = argc > 3 ? std::atol(argv[3]) : n / 10;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  std::string a = dir + "/A.DBF", b = dir + "/B.DBF";
  // Each round runs both forms, in alternating order (the machine is shared);
  // the medians are printed.
  std::vector<double> w1, o1, wM, oM, wD, oD, wO, oO, rb;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      bool with = (k == 0) == (round % 2 == 0);
      DataFile::bKeepIndexStamps = with;
      const std::string& path = with ? a : b;
      (with ? w1 : o1).push_back(Appends(path, n, -1));
      (with ? wM : oM).push_back(Appends(path, n, 0));
      (with ? wD : oD).push_back(Deletes(path, deletes));
    }
    // Opens of the table whose indexes are in step (A): with and without the walk.
    DataFile::bKeepIndexStamps = true;
    { TSTDFILE t("MXB.DLL", a.c_str(), 1, -1); }  // stamped, in the page cache
    for (int k = 0; k < 2; ++k) {
      bool with = (k == 0) == (round % 2 == 0);
      DataFile::bVerifyIndexes = with;
      (with ? wO : oO).push_back(Open(a));
    }
    DataFile::bVerifyIndexes = true;
    double r0 = Now();
    {
      TSTDFILE t("MXB.DLL", a.c_str(), 1, -1);
      t.Reindex(0);
    }
    rb.push_back(Now() - r0);
  }
  Line("append1", Median(w1), Median(o1));
  Line("appendM", Median(wM), Median(oM));
  Line("deleteM", Median(wD), Median(oD));
  Line("open", Median(wO), Median(oO));
  std::printf("T rebuild %.6f\nRATIO open-walk/rebuild %.3f\n", Median(rb), (Median(wO) - Median(oO)) / Median(rb));
  return 0;
}
