#!/usr/bin/env bash
# Runs the storage benchmarks and their peers side by side on the same data and
# prints one table with the ratios (our time / peer time; below 1 is faster).
#   bash bench/run.sh                 1,000,000 records, 100,000 memos and lookups
#   BENCH_N=100000 bash bench/run.sh  a quicker run
# Peers (built from ../shared/peers/src): shapelib (append, scan), SQLite (TEXT
# memos, CREATE INDEX on the 30-character NAME, lookups in one read transaction).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PEERS="${PEERS_SRC:-$ROOT/../shared/peers/src}"
N="${BENCH_N:-1000000}"
M="${BENCH_MEMOS:-100000}"
L="${BENCH_LOOKUPS:-100000}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

[ -f "$PEERS/gen.h" ] || { echo "peers' sources not found at $PEERS" >&2; exit 1; }
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" bench_mxb bench_btree bench_btree_bigcache >/dev/null
gcc -O2 -o "$WORK/shp_write" "$PEERS/shp_write.c" -lshp
gcc -O2 -o "$WORK/shp_read" "$PEERS/shp_read.c" -lshp
gcc -O2 -o "$WORK/sq_bench" "$PEERS/sq_bench.c" -lsqlite3

# t FILE STEP: the seconds a program printed as "T STEP s".
t() { awk -v s="$2" '$1=="T" && $2==s {print $3}' "$1"; }
c() { awk -v s="$2" '$1=="CHK" && $2==s {print $3}' "$1"; }
B="$BUILD/bench"

"$WORK/shp_write" "$WORK/shp.dbf" "$N" > "$WORK/shp_write.out"
"$B/bench_mxb" append "$WORK/our.dbf" "$N" > "$WORK/our_append.out"
"$B/bench_mxb" appendlocked "$WORK/ourlk.dbf" "$N" > "$WORK/our_appendlocked.out"
"$WORK/shp_read" "$WORK/our.dbf" > "$WORK/shp_read.out"
"$B/bench_mxb" scan "$WORK/our.dbf" > "$WORK/our_scan.out"
"$B/bench_mxb" scanraw "$WORK/our.dbf" > "$WORK/our_scanraw.out"
"$B/bench_mxb" scanblock "$WORK/our.dbf" > "$WORK/our_scanblock.out"
"$WORK/sq_bench" "$WORK/memo.db" "$M" memo > "$WORK/sq_memo.out"
"$B/bench_mxb" memo "$WORK/our.dbt" "$M" > "$WORK/our_memo.out"
"$WORK/sq_bench" "$WORK/idx.db" "$N" "$L" > "$WORK/sq_idx.out"
"$B/bench_btree" "$WORK/our.idx" "$N" "$L" > "$WORK/our_idx.out"
"$B/bench_btree_bigcache" "$WORK/big.idx" "$N" "$L" > "$WORK/big_idx.out"

python3 - "$WORK" "$N" "$M" "$L" <<'PY'
import sys
w, n, m, l = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def rd(name):
    d = {}
    for line in open(f"{w}/{name}.out"):
        p = line.split()
        if len(p) >= 3: d[(p[0], p[1])] = p[2]
    return d
def T(name, step): return float(rd(name)[("T", step)])
def C(name, step): return rd(name).get(("CHK", step), "?")
memob = int(C("our_memo", "memobytes")) / 1e6
rows = [
  ("1 append records", n, T("our_append", "write"), "shapelib DBFWrite*", T("shp_write", "write")),
  ("1 append records, append lock each", n, T("our_appendlocked", "write"), "shapelib DBFWrite*", T("shp_write", "write")),
  ("1 append lock each vs no locks", n, T("our_appendlocked", "write"), "our appends, no locks", T("our_append", "write")),
  ("2 scan, every field as text (ReadRecord)", n, T("our_scan", "scan"), "shapelib DBFReadString", T("shp_read", "scan")),
  ("2 scan without the count read per record", n, T("our_scanraw", "scan"), "shapelib DBFReadString", T("shp_read", "scan")),
  ("2 scan with ReadRecords (512 a call)", n, T("our_scanblock", "scan"), "shapelib DBFReadString", T("shp_read", "scan")),
  ("3 write memos (MB)", memob, T("our_memo", "write"), "SQLite TEXT insert", T("sq_memo", "write")),
  ("3 read memos (MB)", memob, T("our_memo", "read"), "SQLite TEXT select", T("sq_memo", "read")),
  ("4 B+tree insert 30-char keys", n, T("our_idx", "insert"), "SQLite CREATE INDEX name", T("sq_idx", "build_name")),
  ("4 B+tree insert, 512-page cache", n, T("big_idx", "insert"), "SQLite CREATE INDEX name", T("sq_idx", "build_name")),
  ("4 B+tree Search", l, T("our_idx", "search"), "SQLite lookup (one txn)", T("sq_idx", "txn_name")),
  ("4 B+tree Search, 512-page cache", l, T("big_idx", "search"), "SQLite lookup (one txn)", T("sq_idx", "txn_name")),
]
print(f"| step | count | ours s | per s | peer | peer s | per s | ours/peer time |")
print("|---|---|---|---|---|---|---|---|")
for step, cnt, ours, peer, ps in rows:
    print(f"| {step} | {cnt:,.0f} | {ours:.3f} | {cnt/ours:,.0f} | {peer} | {ps:.3f} | {cnt/ps:,.0f} | {ours/ps:.2f} |")
print()
print(f"checks: scan hash {C('our_scan','hash')} (block {C('our_scanblock','hash')}), records {C('our_scan','recs')}; "
      f"memos read {C('our_memo','memobytes')} of {C('our_memo','written')} bytes (SQLite {C('sq_memo','memobytes')}); "
      f"B+tree found {C('our_idx','found')}/{l}")
print(f"B+tree pages per insert: reads {int(C('our_idx','insert_page_reads'))/n:.2f}, writes {int(C('our_idx','insert_page_writes'))/n:.2f} "
      f"(512-page cache: {int(C('big_idx','insert_page_reads'))/n:.2f}, {int(C('big_idx','insert_page_writes'))/n:.2f}); "
      f"per Search: {int(C('our_idx','search_page_reads'))/l:.2f} reads")
PY
