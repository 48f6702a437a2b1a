#!/usr/bin/env bash
# Byte identity of two builds: runs `c`, then `l` and `t`, of each case with
# both binaries on one tree and compares the archives and standard output.
#
#   bench/identity.sh OLD_NZA32 NEW_NZA32 TREE [case ...]
#
# A case is the options of `c` for both builds ("-m2 -fo"), or OLD|NEW when
# the same output is asked for with different options ("-m2|-m2 -i0").
# Without cases, every level, -fo, -d1 and -t4 are compared with the same
# options. The duration printed by a run is masked. Prints one line per case and the count; exits 1 on a difference.
set -uo pipefail
[ $# -ge 3 ] || { sed -n '2,10p' "$0" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2") tree=$(realpath "$3")
shift 3
cases=("$@")
[ ${#cases[@]} -gt 0 ] ||
  cases=("-m1" "-m2" "-m3" "-mh" "-m1 -d1" "-m2 -d1" "-mh -d1" "-m2 -fo" "-m3 -dk64" "-m2 -t4" "-mh -t4")
work=$(mktemp -d /tmp/nza-identity.XXXXXX)
trap 'rm -rf "$work"' EXIT
same=0 total=0
for c in "${cases[@]}"; do
  if [[ $c == *"|"* ]]; then o=${c%%|*} n=${c#*|}; else o=$c n=$c; fi
  ok=1
  for side in old new; do
    bin=${!side}
    opts=$o
    [ $side = new ] && opts=$n
    # Both sides run at one path, since messages name the archive.
    d=$work/run
    rm -rf "$d" && mkdir -p "$d"
    # shellcheck disable=SC2086  # the options are words
    (cd "$tree" && "$bin" c -r -q $opts "$d/a.nza" . >"$d/c.out" 2>&1)
    "$bin" l "$d/a.nza" >"$d/l.out" 2>&1
    "$bin" t "$d/a.nza" '*' >"$d/t.out" 2>&1
    # The run's own duration is the one thing that may differ.
    sed -i -E 's/Time: [0-9.]+s/Time: -s/' "$d"/*.out
    rm -rf "${work:?}/$side" && mv "$d" "$work/$side"
  done
  for f in a.nza c.out l.out t.out; do
    cmp -s "$work/old/$f" "$work/new/$f" || { ok=0; echo "  $c: $f differs"; [ $f = a.nza ] || diff "$work/old/$f" "$work/new/$f" | head -4; }
  done
  total=$((total + 1))
  [ $ok = 1 ] && same=$((same + 1)) && echo "  $c: identical ($(stat -c %s "$work/new/a.nza") bytes)"
done
echo "identity: $same of $total identical"
[ $same = $total ]
