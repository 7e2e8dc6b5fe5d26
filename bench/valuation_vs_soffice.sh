#!/usr/bin/env bash
# valuation on an N-fund FUND.DBF to PDF next to LibreOffice converting the
# same FUND.DBF to PDF (soffice --headless --convert-to pdf): both read every
# record of the same table and write every field of it to a PDF. Each side
# runs ROUNDS times (default 3), alternating, after one untimed warm-up run
# of each (caches warm: the table, the programs and LibreOffice's profile are
# in memory); the wall-time medians and their ratio (ours / LibreOffice)
# are printed, with valuation's peak resident memory.
#   bash bench/valuation_vs_soffice.sh            100,000 funds
#   BENCH_N=10000 ROUNDS=5 bash bench/valuation_vs_soffice.sh
# The table comes from the peers' funds generator through shapelib
# (../shared/peers/src/shp_write.c). LibreOffice reads .DBF files through its
# dBase driver (Debian's libreoffice-calc-nogui); without soffice the
# benchmark fails: there is no figure to compare with.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PEERS="${PEERS_SRC:-$ROOT/../shared/peers/src}"
N="${BENCH_N:-100000}"
ROUNDS="${ROUNDS:-3}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench}"
command -v soffice >/dev/null || { echo "soffice is not installed (apt-get install libreoffice-calc-nogui)" >&2; exit 1; }
[ "$ROUNDS" -ge 3 ] || { echo "ROUNDS must be at least 3" >&2; exit 1; }
WORK="$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" valuation >/dev/null
gcc -O2 -o "$WORK/shp_write" "$PEERS/shp_write.c" -lshp
mkdir -p "$WORK/tables" "$WORK/settings" "$WORK/lo-home"
"$WORK/shp_write" "$WORK/tables/FUND.DBF" "$N" >/dev/null
# shapelib names the file as it likes (FUND.dbf); LibreOffice wants the name as it is.
table=$(ls "$WORK"/tables/*.[dD][bB][fF] | head -1)

now() { date +%s.%N; }
ours() {
  LEDGERLY_WINDIR="$WORK/settings" LEDGERLY_UI=terminal /usr/bin/time -f %M -o "$WORK/rss" \
    "$BUILD/reports/valuation" --tables "$WORK/tables" --printer "$WORK/valuation.pdf" </dev/null >/dev/null 2>&1
  [ -s "$WORK/valuation.pdf" ] || { echo "valuation made no PDF" >&2; exit 1; }
}
theirs() {
  rm -rf "$WORK/lo"
  HOME="$WORK/lo-home" soffice "-env:UserInstallation=file://$WORK/lo-profile" --headless --norestore \
    --convert-to pdf --outdir "$WORK/lo" "$table" >/dev/null 2>&1
  [ -s "$WORK/lo/$(basename "${table%.*}").pdf" ] || { echo "LibreOffice made no PDF" >&2; exit 1; }
}
timed() { local t0 t1; t0=$(now); "$1"; t1=$(now); echo "$t1 - $t0" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

ours; theirs  # warm-up, untimed
o=(); t=(); rss=0
for ((i = 0; i < ROUNDS; i++)); do
  o+=("$(timed ours)")
  r=$(cat "$WORK/rss"); [ "$r" -gt "$rss" ] && rss=$r
  t+=("$(timed theirs)")
done
pages=$(pdfinfo "$WORK/valuation.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
mo=$(median "${o[@]}"); mt=$(median "${t[@]}")
printf 'N=%d, caches warm, median of %d rounds: valuation %.2f s (%s pages, peak %.1f MB)  LibreOffice %.2f s  ratio %.3f (goal <= 0.05)\n' \
  "$N" "$ROUNDS" "$mo" "${pages:-?}" "$(echo "$rss / 1024" | bc -l)" "$mt" "$(echo "$mo / $mt" | bc -l)"
printf '  rounds: valuation %s | LibreOffice %s\n' "${o[*]}" "${t[*]}"
