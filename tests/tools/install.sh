#!/bin/sh
# make install's rules into a staging directory (DESTDIR): every program,
# calculator library, sample and man page lands under the prefix, each page
# formats without a warning, and every program answers --version.
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /opt/ledgerly >/dev/null
root=$stage/opt/ledgerly
fail=0
for f in bin/ledgerly bin/valuation bin/tradelog bin/calchost \
         lib/ledgerly/libamortize.so lib/ledgerly/liblumpsum.so lib/ledgerly/liboncost.so lib/ledgerly/libonprice.so \
         share/ledgerly/samples/FUND.DBF share/ledgerly/samples/LINEITEM.DBF \
         share/man/man1/ledgerly.1 share/man/man1/valuation.1 share/man/man1/tradelog.1 share/man/man1/calchost.1; do
  [ -f "$root/$f" ] || { echo "not installed: $f"; fail=1; }
done
for p in ledgerly valuation tradelog calchost; do
  page=$root/share/man/man1/$p.1
  [ -f "$page" ] || continue
  text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>"$stage/warnings" | col -b)
  if [ -s "$stage/warnings" ]; then echo "man -l $p.1 warns:"; cat "$stage/warnings"; fail=1; fi
  echo "$text" | grep -q "^NAME" || { echo "$p.1 has no NAME section"; fail=1; }
  echo "$text" | grep -q "$p" || { echo "$p.1 does not name $p"; fail=1; }
  echo "$text" | grep -q -- "--version" || { echo "$p.1 does not give --version"; fail=1; }
  version=$("$root/bin/$p" --version) || { echo "$p --version failed"; fail=1; }
  case "$version" in "$p "[0-9]*) ;; *) echo "$p --version said '$version'"; fail=1 ;; esac
done
# The installed calculator host loads the installed library (the dynamic
# loader names the file) and computes with it (1000 at 12% in 12 monthly
# payments: 88.85 a month, shown in its dialog).
out=$(LEDGERLY_UI=terminal LD_DEBUG=files "$root/bin/calchost" amortize amt=1000 apr=12 numpay=12 freq=12 fduedt=01152000 </dev/null 2>&1 || true)
echo "$out" | grep -q "file=$root/bin/../lib/ledgerly/libamortize.so .*dynamically loaded" ||
  { echo "installed calchost did not load $root/lib/ledgerly/libamortize.so"; fail=1; }
echo "$out" | grep -q "Scheduled Payment.*88\.85" || { echo "installed calchost did not run the installed amortize"; fail=1; }
exit $fail
