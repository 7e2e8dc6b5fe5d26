#!/usr/bin/env bash
# The engine against its peers, every row of the performance table in one run:
# valuation against LibreOffice, the report walk against shapelib, queries,
# index builds, B+tree, reindex, pack, memos and dump against SQLite. Prints
# the table with the measured ratios (our time / peer time) and the goals, and
# the peak memory of valuation and of an index build. Progress goes to stderr.
#   bash bench/table.sh                                 full run (about 10 min)
#   BENCH_N=100000 BENCH_ROUNDS=3 bash bench/table.sh   a quick run
# Knobs: BENCH_N (records, 1,000,000), BENCH_ROUNDS (3, at least 3),
# BENCH_QUERIES (EQ and B+tree lookups, 10,000), BENCH_MEMOS (100,000),
# BENCH_VAL_N (valuation's funds: a tenth of BENCH_N, at most 100,000),
# BENCH_MEM_N (valuation's funds for its memory figure: BENCH_N),
# BENCH_BUILD (build-bench), PEERS_SRC.
# Fails (non-zero, with the reason) when a peer is missing or the two sides of
# a row did not see the same rows; no figure is ever taken from an earlier run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PEERS="${PEERS_SRC:-$ROOT/../shared/peers/src}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench}"
[ -f "$PEERS/gen.h" ] || { echo "table: the peers' sources are not at $PEERS" >&2; exit 1; }
for tool in soffice sqlite3 pdfinfo gcc python3; do
  command -v "$tool" >/dev/null || { echo "table: $tool is not installed" >&2; exit 1; }
done
WORK="$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-table-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" -j4 bench_rows ledgerly valuation >/dev/null
mkdir -p "$WORK/peers"
gcc -O2 -o "$WORK/peers/shp_read" "$PEERS/shp_read.c" -lshp
gcc -O2 -o "$WORK/peers/shp_write" "$PEERS/shp_write.c" -lshp
BENCH_BUILD="$BUILD" BENCH_WORK="$WORK/run" BENCH_PEERBIN="$WORK/peers" python3 "$ROOT/bench/table.py"
