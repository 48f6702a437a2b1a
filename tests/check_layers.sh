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
# Inside archive/ each job has a folder, and includes point down these too:
# report/ at the bottom, then format/ and budget/, then collect/, then write/
# and read/ side by side (neither includes the other). A folder may include
# itself and any lower folder; archive/drivers.h, the entry points, sits above
# them all and no folder includes it. tests/archive/<folder>/ mirrors them and
# may also use the entry points (archive/drivers.h) and tests/archive/'s helpers.
subrank() {
  case $1 in
    report) echo 0 ;; format | budget) echo 1 ;; collect) echo 2 ;; write | read) echo 3 ;;
    *) echo 9 ;;  # archive/drivers.h and whatever else stands at the top
  esac
}
# The folder of archive/ that a path lies in ("" for a file at the top).
subfolder() {
  local rest=${1#*archive/}
  case $rest in */*) echo "${rest%%/*}" ;; *) echo "" ;; esac
}
check_archive_include() {  # file, its folder, the included path
  local file=$1 own=$2 target=$3 tsub
  tsub=$(subfolder "$target")
  [ "$tsub" = "$own" ] && return 0
  local r
  r=$(subrank "$tsub")
  [ -z "$tsub" ] && r=9
  if [ "$r" -ge "$(subrank "$own")" ]; then
    echo "upward include in archive/: $file -> $target" >&2
    bad=1
  fi
}
while IFS= read -r file; do
  own=$(subfolder "$file")
  [ -n "$own" ] || continue
  while IFS= read -r target; do
    [ -n "$target" ] && check_archive_include "$file" "$own" "$target"
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(archive/[a-z_0-9./]*\)".*|\1|p' "$file")
done < <(find archive -name '*.h' -o -name '*.cpp' | sort)
while IFS= read -r file; do
  own=$(subfolder "${file#tests/}")
  [ -n "$own" ] || continue
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    [ "$target" = archive/drivers.h ] && continue
    case $target in tests/archive/*/*) ;; tests/*) continue ;; esac
    # The same rule, with the entry points allowed and sibling folders at one rank.
    tsub=$(subfolder "${target#tests/}")
    [ "$tsub" = "$own" ] && continue
    r=$(subrank "$tsub")
    [ -z "$tsub" ] && r=9
    if [ "$r" -gt "$(subrank "$own")" ]; then
      echo "upward include in tests/archive/: $file -> $target" >&2
      bad=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(\(tests/\)\{0,1\}archive/[a-z_0-9./]*\)".*|\1|p' "$file")
done < <(find tests/archive -mindepth 2 -name '*.h' -o -mindepth 2 -name '*.cpp' | sort)
# No source file stands at the top of archive/ but the entry points.
while IFS= read -r file; do
  [ "$file" = archive/drivers.h ] && continue
  echo "archive/ holds a file outside its folders: $file" >&2
  bad=1
done < <(find archive -maxdepth 1 -type f | sort)
[ "$bad" = 0 ] && echo "== layers: every include points down, in archive/ too (tests mirror them)"
exit "$bad"
