#!/bin/sh
# Runs every fuzz target of a fuzz build for a set time each, one after the
# other, over a working copy of its seed corpus (the committed seeds under
# fuzz/corpus stay as they are). A crash, hang, leak or out-of-memory ends
# that target's run with its report and the input left in BUILD/fuzz-artifacts;
# the script goes on with the next target and fails at the end.
# The targets' own standard error (meters, prompts) is closed; libFuzzer and the
# sanitizers still report on it.
# Usage: fuzz/run.sh BUILD SECONDS [TARGET...]
set -eu
build=$(cd "$1" && pwd)  # absolute: the key-filter target works in a directory of its own
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"dbf dbt native btree aux profile picture fields datetime import"}
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs"
status=0
for t in $targets; do
  name=fuzz_$t
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  log="$build/fuzz-logs/$name.log"
  echo "== $name: $seconds s"
  if ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=2 \
       -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" "$here/corpus/$name" >"$log" 2>&1; then
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
    echo "   ${done_line:-finished}"
  else
    echo "   FINDING in $name (log $log):"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/   /'
    status=1
  fi
done
exit $status
