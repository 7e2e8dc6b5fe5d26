#!/bin/sh
# checkfolders.sh ROOT: checks that the source folders of ROOT import only
# downwards. Folder F imports folder G when a source file in F (at any depth)
# includes "G/...". The check fails, naming the files, when two folders
# import each other, and fails when the imports of all folders form any
# longer circle. tests/ (which imports everything and is imported by nothing
# but itself) and the build folders are left out.
# checkfolders.sh --self-test: shows that the check finds a circle and passes
# a tree without one.
set -u

check() {
  root=$1
  edges=$(mktemp)
  for dir in "$root"/*/; do
    f=$(basename "$dir")
    case $f in tests | build* | .*) continue ;; esac
    # "folder file" for every include of another top-level folder
    grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[A-Za-z0-9_]+/' "$dir" \
      --include='*.c' --include='*.cpp' --include='*.h' 2>/dev/null |
      sed -E 's|^([^:]*):.*"([A-Za-z0-9_]+)/$|\2 \1|' |
      while read -r g file; do
        [ "$g" != "$f" ] && [ -d "$root/$g" ] && [ "$g" != tests ] && echo "$f $g ${file#"$root"/}"
      done
  done | sort -u -k1,2 >"$edges"

  status=0
  while read -r f g file; do
    back=$(awk -v f="$f" -v g="$g" '$1 == g && $2 == f { print $3; exit }' "$edges")
    if [ -n "$back" ] && [ "$f" \< "$g" ]; then
      echo "folders $f and $g import each other: $file includes $g/, $back includes $f/"
      status=1
    fi
  done <"$edges"
  if ! awk '{ print $1, $2 }' "$edges" | tsort >/dev/null 2>"$edges.loop"; then
    echo "the folders' imports form a circle:"
    sed 's/^tsort: /  /' "$edges.loop"
    status=1
  fi
  rm -f "$edges" "$edges.loop"
  return $status
}

self_test() {
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/low" "$tree/mid" "$tree/top" "$tree/tests/top"
  printf '#include "low/a.h"\n' >"$tree/mid/b.cpp"
  printf '#include "mid/b.h"\n#include "low/a.h"\n' >"$tree/top/c.cpp"
  printf '#include "top/c.h"\n' >"$tree/tests/top/t.cpp"
  : >"$tree/low/a.h"
  if ! out=$(check "$tree"); then
    echo "self-test: a tree without circles was refused: $out"
    return 1
  fi
  printf '#include "top/c.h"\n' >"$tree/low/a.cpp"  # low -> top -> low: a circle of three
  if check "$tree" >/dev/null; then
    echo "self-test: a circle of three folders was not found"
    return 1
  fi
  printf '  #  include "mid/b.h"\n' >"$tree/low/a.cpp"  # low <-> mid
  out=$(check "$tree")
  case $out in
    *"folders low and mid import each other: low/a.cpp includes mid/, mid/b.cpp includes low/"*) ;;
    *) echo "self-test: two folders that import each other were not named: $out"; return 1 ;;
  esac
  echo "self-test passed"
}

case ${1:-} in
  --self-test) self_test ;;
  "") echo "usage: $0 ROOT | --self-test" >&2; exit 2 ;;
  *) check "$1" && echo "folders import only downwards" ;;
esac
