#!/usr/bin/env bash
# Cost of extracting many entries below one deep path: N empty files, all in
# one directory 125 levels down (names of 256 characters, the longest a
# stored name may be less a little). Each directory of the path should cost
# once per run, not once per entry, so the time per entry should stay flat
# as N grows.
#
#   bench/deep_path.sh [-b NZA32] [-B OTHER_NZA32] [-r RUNS] [N ...]
#
# N defaults to 25000 50000 100000. For each N the archive is made once
# (with -b's nza32) and extracted RUNS times (default 1) into a fresh
# directory with -t1 by each build; the table gives the median seconds and
# microseconds per entry. WORKDIR is a directory in /dev/shm (or /tmp).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
nza=""
other=""
runs=1
while getopts "b:B:r:" opt; do
  case $opt in
    b) nza=$OPTARG ;;
    B) other=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) exit 1 ;;
  esac
done
shift $((OPTIND - 1))
nza=${nza:-$here/../build/nza32}
[ -x "$nza" ] || { echo "deep_path.sh: no nza32 at $nza (build it, or give -b)" >&2; exit 1; }
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(25000 50000 100000)
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/nza-deep.XXXXXX")
trap 'rm -rf "$work"' EXIT

builds=("$nza")
[ -n "$other" ] && builds+=("$other")

printf '%-8s %-40s %10s %12s\n' entries build seconds us/entry
for n in "${counts[@]}"; do
  rm -rf "$work/src" "$work/a.nza"
  python3 - "$work/src" "$n" <<'EOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
deep = os.path.join(root, *(["d"] * 125))
os.makedirs(deep)
for i in range(n):
    open(os.path.join(deep, "f%05d" % i), "wb").close()
EOF
  (cd "$work/src" && "$nza" c -r -q -t1 ../a.nza d >/dev/null)
  for build in "${builds[@]}"; do
    times=()
    for ((r = 0; r < runs; r++)); do
      rm -rf "$work/out"
      mkdir "$work/out"
      start=$(date +%s.%N)
      (cd "$work/out" && "$build" x -t1 ../a.nza '*' >/dev/null 2>&1) || true
      end=$(date +%s.%N)
      times+=("$(echo "$end - $start" | bc -l)")
    done
    median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%-8s %-40s %10.2f %12.1f\n' "$n" "$build" "$median" "$(echo "$median * 1000000 / $n" | bc -l)"
  done
done
