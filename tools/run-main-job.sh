#!/bin/sh
# The main job of `make run`: the report programs on the bundled sample tables.
# The tables are copied into a scratch directory (the programs build their
# index files next to the tables), valuation and then tradelog print there to
# PDF without asking, and the PDFs' paths are printed. A short run of the
# loan payout analysis through calchost follows.
set -eu
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-run-XXXXXX")
cp "$ROOT"/samples/FUND.DBF "$ROOT"/samples/LINEITEM.DBF "$WORK"/
# A settings directory of the run's own: default regional settings, its own instance locks.
mkdir -p "$WORK/settings"
export LEDGERLY_WINDIR="$WORK/settings" LEDGERLY_UI=terminal
unset LEDGERLY_SCRIPT LEDGERLY_PRINTER 2>/dev/null || true

echo "Running: valuation --tables $WORK --printer $WORK/valuation.pdf"
LEDGERLY_TRANSCRIPT="$WORK/valuation.jsonl" "$BUILD/reports/valuation" --tables "$WORK" --printer "$WORK/valuation.pdf" </dev/null
echo
echo "Running: tradelog --tables $WORK --printer $WORK/tradelog.pdf"
LEDGERLY_TRANSCRIPT="$WORK/tradelog.jsonl" "$BUILD/reports/tradelog" --tables "$WORK" --printer "$WORK/tradelog.pdf" </dev/null
echo
echo "Current Value of All Funds: $WORK/valuation.pdf"
echo "Fund Transaction Report:    $WORK/tradelog.pdf"
echo "Transcripts:                $WORK/valuation.jsonl $WORK/tradelog.jsonl"

# The loan payout analysis (libamortize.so) through calchost, answered by a script.
if [ -x "$BUILD/tools/calchost" ]; then
  echo
  TERMS="amt=100000 apr=12 numpay=360 freq=12 fduedt=01152000"
  echo "Running: calchost amortize $TERMS (a 100,000 loan at 12 % over 360 monthly payments)"
  cd "$ROOT"
  LEDGERLY_TRANSCRIPT="$WORK/sample-loan.jsonl" "$BUILD/tools/calchost" --script calc/sample-loan.script \
    --transcript "$WORK/sample-loan.jsonl" amortize $TERMS
  echo "Transcript of the loan run: $WORK/sample-loan.jsonl"
fi
