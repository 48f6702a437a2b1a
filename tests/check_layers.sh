#!/usr/bin/env bash
# Checks that every project include in the product points down the layers:
#   app/ -> archive/ -> engine/ -> lz/ -> coder/ -> common/ -> platform/
# (a file may include its own folder and any folder below it). Prints each
# include that points up and exits 1 if there is one. Run from anywhere.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

rank() {
  case $1 in
    app) echo 6 ;; archive) echo 5 ;; engine) echo 4 ;; lz) echo 3 ;;
    coder) echo 2 ;; common) echo 1 ;; platform) echo 0 ;; *) echo -1 ;;
  esac
}

bad=0
while IFS= read -r file; do
  own=$(rank "${file%%/*}")
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    if [ "$(rank "$target")" -gt "$own" ]; then
      echo "upward include: $file -> $target/" >&2
      bad=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)/.*|\1|p' "$file")
done < <(find app archive engine lz coder common platform -name '*.h' -o -name '*.cpp' | sort)
# The tests mirror the layers: tests/<folder>/ may include product folders and
# test folders up to its own rank; tests/support/ (shared helpers) sits below
# them all and may include the product's lower folders only as its helpers need.
while IFS= read -r file; do
  sub=${file#tests/}
  sub=${sub%%/*}
  [ "$sub" = support ] && continue
  own=$(rank "$sub")
  [ "$own" -ge 0 ] || continue
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    folder=${target%%/*}
    if [ "$folder" = tests ]; then
      tsub=${target#tests/}
      tsub=${tsub%%/*}
      [ "$tsub" = support ] && continue
      r=$(rank "$tsub")
    else
      r=$(rank "$folder")
    fi
    if [ "$r" -gt "$own" ]; then
      echo "upward include: $file -> $target" >&2
      bad=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*/[a-z_0-9./]*\)".*|\1|p' "$file")
done < <(find tests -name '*.h' -o -name '*.cpp' | sort)
[ "$bad" = 0 ] && echo "== layers: every include points down (tests mirror them)"
exit "$bad"
