#!/bin/sh
# Screenshots for a person to look at: every dialog of the report programs and
# the calculator libraries, and the report window at each page end of both
# sample reports, all in the desktop backend on a virtual display (Xvfb) under
# a window manager (openbox).
#   tools/screenshots.sh [BUILD] [OUTDIR]      (defaults: build, /tmp/ledgerly-screenshots)
# Each run gets a folder of its own under OUTDIR with one PNG per dialog
# (named after its template) and window-page-NNNN.png per report page.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
OUT=${2:-/tmp/ledgerly-screenshots}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed (Debian package xvfb)" >&2; exit 1; }
command -v openbox >/dev/null || { echo "openbox is needed (Debian package openbox)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is needed (Debian package xdotool)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-shots-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cp "$ROOT"/samples/FUND.DBF "$ROOT"/samples/LINEITEM.DBF "$WORK"/
mkdir -p "$WORK/settings" "$OUT"
export LEDGERLY_WINDIR="$WORK/settings"
unset LEDGERLY_PRINTER LEDGERLY_TRANSCRIPT 2>/dev/null || true

# with-wm.sh COMMAND...: runs COMMAND on the display under a window manager
# (openbox), as a person sees it: frames with title bars, stacking, focus.
# The pictures are taken from the screen, frames included.
cat >"$WORK/with-wm.sh" <<'EOF'
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
i=0
while [ $i -lt 200 ] && ! xdotool search --classname openbox >/dev/null 2>&1; do sleep 0.05; i=$((i + 1)); done
"$@"
rc=$?
kill $wm 2>/dev/null
wait $wm 2>/dev/null
exit $rc
EOF

# desktop NAME SCRIPT COMMAND...: runs COMMAND in the desktop backend, answered by SCRIPT.
desktop() {
  name=$1 script=$2
  shift 2
  rm -rf "${OUT:?}/$name"
  mkdir -p "$OUT/$name"
  LEDGERLY_UI=desktop LEDGERLY_SCRIPT="$script" LEDGERLY_DESKTOP_SNAPSHOTS="$OUT/$name" \
    xvfb-run -a -s "-screen 0 800x600x24" sh "$WORK/with-wm.sh" "$@" </dev/null >/dev/null 2>"$WORK/$name.err" ||
    { echo "$name failed:" >&2; cat "$WORK/$name.err" >&2; exit 1; }
  echo "$name: $(ls "$OUT/$name" | wc -l) pictures in $OUT/$name"
}

for program in valuation tradelog; do
  # The number of screen pages, from a run of the terminal backend on a screen
  # of the virtual display's size (800 x 600, the maximized report window).
  rm -rf "$WORK/pages"
  LEDGERLY_UI=terminal "$BUILD/reports/$program" --tables "$WORK" --screen "$WORK/pages" </dev/null >/dev/null 2>&1
  pages=$(ls "$WORK/pages" | wc -l)
  script="$WORK/$program.script"
  {
    echo "dialog DEFAULT click 102"
    echo "dialog DEFAULT click 1"
    i=0
    while [ "$i" -lt "$pages" ]; do echo "key Return"; i=$((i + 1)); done
    echo "msgbox ok"
  } >"$script"
  (cd "$WORK" && desktop "$program" "$script" "$BUILD/reports/$program")
done

cat >"$WORK/lumpsum.script" <<'EOF'
dialog STBALLOUT key F1
dialog STBALLOUT close
EOF
cat >"$WORK/oncost.script" <<'EOF'
dialog STMKUPCO text 101 150
dialog STMKUPCO text 102 100
dialog STMKUPCO click 105
dialog STMKUPCO close
EOF
sed 's/STMKUPCO/STMKUPPR/' "$WORK/oncost.script" >"$WORK/onprice.script"

cd "$ROOT"
desktop amortize "$ROOT/calc/sample-loan.script" \
  "$BUILD/tools/calchost" amortize amt=100000 apr=12 numpay=360 freq=12 fduedt=01152000
desktop lumpsum "$WORK/lumpsum.script" \
  "$BUILD/tools/calchost" lumpsum amt=100000 apr=9 numpay=360 freq=12 blpay=60 fduedt=06012001
desktop oncost "$WORK/oncost.script" "$BUILD/tools/calchost" oncost
desktop onprice "$WORK/onprice.script" "$BUILD/tools/calchost" onprice
