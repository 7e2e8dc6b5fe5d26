#!/usr/bin/env bash
# valuation on an N-fund FUND.DBF to PDF next to LibreOffice converting the
# same FUND.DBF to PDF (soffice --headless --convert-to pdf); wall time of
# each whole process and the ratio, in one run.
#   bash bench/valuation_vs_soffice.sh            100,000 funds
#   BENCH_N=10000 bash bench/valuation_vs_soffice.sh
# The table comes from the peers' funds generator through shapelib
# (../shared/peers/src/shp_write.c). Without soffice installed, the
# LibreOffice side is the peers' recorded rate (2,400 records/s). LibreOffice
# reads .DBF files through its dBase driver: Debian's libreoffice-calc-nogui
# and libreoffice-base-drivers.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PEERS="${PEERS_SRC:-$ROOT/../shared/peers/src}"
N="${BENCH_N:-100000}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" valuation >/dev/null
gcc -O2 -o "$WORK/shp_write" "$PEERS/shp_write.c" -lshp
mkdir -p "$WORK/tables" "$WORK/settings"
"$WORK/shp_write" "$WORK/tables/FUND.DBF" "$N" >/dev/null

now() { date +%s.%N; }
t0=$(now)
LEDGERLY_WINDIR="$WORK/settings" LEDGERLY_UI=terminal "$BUILD/reports/valuation" --tables "$WORK/tables" \
  --printer "$WORK/valuation.pdf" </dev/null >/dev/null 2>&1
t1=$(now)
ours=$(echo "$t1 - $t0" | bc -l)
pages=$(pdfinfo "$WORK/valuation.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')

if command -v soffice >/dev/null; then
  # shapelib names the file as it likes (FUND.dbf); LibreOffice wants the name as it is.
  table=$(ls "$WORK"/tables/*.[dD][bB][fF] | head -1)
  mkdir -p "$WORK/lo-home"
  t0=$(now)
  HOME="$WORK/lo-home" soffice "-env:UserInstallation=file://$WORK/lo-profile" --headless --norestore \
    --convert-to pdf --outdir "$WORK/lo" "$table" >/dev/null 2>&1
  t1=$(now)
  [ -s "$WORK/lo/$(basename "${table%.*}").pdf" ] || { echo "LibreOffice made no PDF" >&2; exit 1; }
  theirs=$(echo "$t1 - $t0" | bc -l)
  how="measured"
else
  theirs=$(echo "$N / 2400" | bc -l)
  how="peers' recorded 2,400 records/s (soffice not installed)"
fi
printf 'N=%d  valuation %.2f s (%s pages)  LibreOffice %.2f s [%s]  ratio %.1fx faster\n' \
  "$N" "$ours" "${pages:-?}" "$theirs" "$how" "$(echo "$theirs / $ours" | bc -l)"
