// Timing program for the B+tree: N random 30-character keys (the NAME field of
// the peers' funds table) inserted with their record numbers, then random
// Search calls for the keys of random records (the peers' lookup sequence).
//   bench_btree FILE N LOOKUPS
// Prints "T insert", "T search" and the page reads and writes that went to
// the file, and "CHK found".
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" {
#include "gen.h"
}
#include "storage/btree.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_btree FILE N LOOKUPS\n");
    return 2;
  }
  long n = std::atol(argv[2]), lookups = std::atol(argv[3]);
  double t0 = now_s();
  auto tree = std::make_unique<BPlusTree>(argv[1], 30, CHAR_INDEX, 1, 1, 0);
  if (tree->GetError()) return 1;
  for (long i = 0; i < n; ++i) {
    fund_rec r;
    gen_rec(i, &r);
    if (!tree->Add(r.name, static_cast<unsigned long>(i + 1))) return 1;
  }
  double t1 = now_s();
  unsigned long reads = tree->GetRecordFile().dwPageReads, writes = tree->GetRecordFile().dwPageWrites;
  uint64_t s = 999;
  long found = 0;
  for (long q = 0; q < lookups; ++q) {
    long i = static_cast<long>(sm64(&s) % static_cast<uint64_t>(n));
    fund_rec r;
    gen_rec(i, &r);
    unsigned long num = 0;
    if (tree->Search(r.name, num) && num == static_cast<unsigned long>(i + 1)) ++found;
  }
  double t2 = now_s();
  std::printf("T insert %.6f\nT search %.6f\nCHK found %ld\nCHK insert_page_reads %lu\nCHK insert_page_writes %lu\n"
              "CHK search_page_reads %lu\nCHK cache_pages %d\n",
              t1 - t0, t2 - t1, found, reads, writes, tree->GetRecordFile().dwPageReads - reads, BT_CACHE_PAGES);
  tree.reset();
  return 0;
}
