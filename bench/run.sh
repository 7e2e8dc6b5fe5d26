#!/usr/bin/env bash
# Storage diagnostics next to their peers on the same data: appends (with and
# without the append lock), the scan by ReadRecord, by raw reads and by
# ReadRecords, memos, and B+tree inserts with the 32-page and a 512-page cache,
# with the pages each insert read and wrote. Each program runs BENCH_ROUNDS
# times (at least 3), the order reversed every other round; the table gives
# the median times and the median of the per-round ratios (our time / peer
# time; below 1 is faster). The table of record, every row against its peer,
# is bench/table.sh's; this one shows where the storage layer's time goes.
#   bash bench/run.sh                 1,000,000 records, 100,000 memos
#   BENCH_N=100000 bash bench/run.sh  a quicker run
# Peers (built from ../shared/peers/src): shapelib (append, scan), SQLite (TEXT
# memos in one transaction, flushed at its commit; CREATE INDEX on NAME). Our
# appends, memos and index pages are not flushed to the disk.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PEERS="${PEERS_SRC:-$ROOT/../shared/peers/src}"
N="${BENCH_N:-1000000}"
M="${BENCH_MEMOS:-100000}"
ROUNDS="${BENCH_ROUNDS:-3}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

[ -f "$PEERS/gen.h" ] || { echo "peers' sources not found at $PEERS" >&2; exit 1; }
[ "$ROUNDS" -ge 3 ] || { echo "BENCH_ROUNDS must be at least 3" >&2; exit 1; }
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" -j4 bench_mxb bench_btree bench_btree_bigcache >/dev/null
gcc -O2 -o "$WORK/shp_write" "$PEERS/shp_write.c" -lshp
gcc -O2 -o "$WORK/shp_read" "$PEERS/shp_read.c" -lshp
gcc -O2 -o "$WORK/sq_bench" "$PEERS/sq_bench.c" -lsqlite3
B="$BUILD/bench"

# The programs of one round, as NAME COMMAND...; a round runs them in this
# order or the reverse one.
steps=(
  "shp_write|$WORK/shp_write $WORK/shp.dbf $N"
  "our_append|$B/bench_mxb append $WORK/our.dbf $N"
  "our_appendlocked|$B/bench_mxb appendlocked $WORK/ourlk.dbf $N"
  "shp_read|$WORK/shp_read $WORK/our.dbf"
  "our_scan|$B/bench_mxb scan $WORK/our.dbf"
  "our_scanraw|$B/bench_mxb scanraw $WORK/our.dbf"
  "our_scanblock|$B/bench_mxb scanblock $WORK/our.dbf"
  "sq_memo|$WORK/sq_bench $WORK/memo.db $M memo"
  "our_memo|$B/bench_mxb memo $WORK/our.dbt $M"
  "sq_idx|$WORK/sq_bench $WORK/idx.db $N 1"
  "our_idx|$B/bench_btree $WORK/our.idx $N 1"
  "big_idx|$B/bench_btree_bigcache $WORK/big.idx $N 1"
)
"$B/bench_mxb" append "$WORK/our.dbf" "$N" >/dev/null  # the scans' table, before any round
for ((r = 0; r < ROUNDS; r++)); do
  order=("${steps[@]}")
  if ((r % 2)); then
    order=(); for ((i = ${#steps[@]} - 1; i >= 0; i--)); do order+=("${steps[i]}"); done
  fi
  for s in "${order[@]}"; do
    name="${s%%|*}"
    rm -f "$WORK/our.idx" "$WORK/big.idx"
    ${s#*|} > "$WORK/$name.$r.out"
  done
  echo "round $((r + 1)) of $ROUNDS done" >&2
done

python3 - "$WORK" "$N" "$ROUNDS" <<'PY'
import statistics, sys
w, n, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def rd(name, r):
    d = {}
    for line in open(f"{w}/{name}.{r}.out"):
        p = line.split()
        if len(p) >= 3: d[(p[0], p[1])] = p[2]
    return d
def T(name, step): return [float(rd(name, r)[("T", step)]) for r in range(rounds)]
def C(name, step): return rd(name, 0).get(("CHK", step), "?")
for name in ("our_scan", "our_scanraw", "our_scanblock"):
    if any(rd(name, r).get(("CHK", "recs")) != str(n) for r in range(rounds)):
        sys.exit(f"{name} did not read {n} records")
memob = int(C("our_memo", "memobytes")) / 1e6
if C("our_memo", "hash") != C("sq_memo", "hash"):
    sys.exit("our memos and SQLite's read back different texts")
rows = [
  ("append records", n, T("our_append", "write"), "shapelib DBFWrite*", T("shp_write", "write")),
  ("append records, append lock each", n, T("our_appendlocked", "write"), "shapelib DBFWrite*", T("shp_write", "write")),
  ("append lock each vs no locks", n, T("our_appendlocked", "write"), "our appends, no locks", T("our_append", "write")),
  ("scan, every field as text (ReadRecord)", n, T("our_scan", "scan"), "shapelib DBFReadString", T("shp_read", "scan")),
  ("scan without the count read per record", n, T("our_scanraw", "scan"), "shapelib DBFReadString", T("shp_read", "scan")),
  ("scan with ReadRecords (512 a call)", n, T("our_scanblock", "scan"), "shapelib DBFReadString", T("shp_read", "scan")),
  ("write memos (MB)", memob, T("our_memo", "write"), "SQLite TEXT insert", T("sq_memo", "write")),
  ("read memos (MB)", memob, T("our_memo", "read"), "SQLite TEXT select", T("sq_memo", "read")),
  ("B+tree insert 30-char keys", n, T("our_idx", "insert"), "SQLite CREATE INDEX name", T("sq_idx", "build_name")),
  ("B+tree insert, 512-page cache", n, T("big_idx", "insert"), "SQLite CREATE INDEX name", T("sq_idx", "build_name")),
]
print(f"medians of {rounds} rounds, caches warm; ratio = median of the per-round ratios")
print(f"| step | count | ours s | per s | peer | peer s | per s | ours/peer time |")
print("|---|---|---|---|---|---|---|---|")
for step, cnt, ours, peer, ps in rows:
    o, p = statistics.median(ours), statistics.median(ps)
    ratio = statistics.median(a / b for a, b in zip(ours, ps))
    print(f"| {step} | {cnt:,.0f} | {o:.3f} | {cnt/o:,.0f} | {peer} | {p:.3f} | {cnt/p:,.0f} | {ratio:.2f} |")
print()
print(f"checks: scan hash {C('our_scan','hash')} (block {C('our_scanblock','hash')}), records {C('our_scan','recs')}; "
      f"memos read {C('our_memo','memobytes')} of {C('our_memo','written')} bytes (SQLite {C('sq_memo','memobytes')})")
print(f"B+tree pages per insert: reads {int(C('our_idx','insert_page_reads'))/n:.2f}, writes {int(C('our_idx','insert_page_writes'))/n:.2f} "
      f"(512-page cache: {int(C('big_idx','insert_page_reads'))/n:.2f}, {int(C('big_idx','insert_page_writes'))/n:.2f})")
print("(B+tree lookups, fetching whole records as SQLite does: bench/table.sh)")
PY
