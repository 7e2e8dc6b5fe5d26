#!/bin/sh
# The main job of `make run`: runs the newest finished deliverable on its bundled sample input.
# Now: the loan payout analysis (libamortize.so) through calchost, answered by a script.
set -eu
BUILD=${1:-build}
SCRIPT=calc/sample-loan.script
TRANSCRIPT=$BUILD/sample-loan.jsonl
TERMS="amt=100000 apr=12 numpay=360 freq=12 fduedt=01152000"
echo "Running: $BUILD/tools/calchost --script $SCRIPT --transcript $TRANSCRIPT amortize $TERMS"
echo "(a 100,000 loan at 12 % over 360 monthly payments, first due 01/15/2000; the payment is solved)"
rm -f "$TRANSCRIPT"
LEDGERLY_UI=terminal "$BUILD/tools/calchost" --script "$SCRIPT" --transcript "$TRANSCRIPT" amortize $TERMS
echo "Transcript of the run: $TRANSCRIPT"
