#!/usr/bin/env bash
# Decoding speed of nza32 next to xz -d and 7z x, one thread, whole processes.
#
#   bench/decode_speed.sh [-n RUNS] [-c CPU] [-b NZA32] WORKDIR NAME...
#
# WORKDIR holds, for every NAME, NAME.nza (made with nza32 c), NAME.tar.xz
# and NAME.7z (made from NAME.tar of the same files). Each command is run
# RUNS times (default 5), pinned to one CPU with taskset when available,
# the runs interleaved so that changes in machine load hit every tool
# alike; the median wall time is printed with the speed in MB/s of the
# tar's size (10^6 bytes) and the ratio of each peer's time to nza32's.
# Output goes to WORKDIR/out-* on the same file system (use tmpfs).
set -euo pipefail

runs=5
cpu=""
nza=""
while getopts "n:c:b:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    c) cpu=$OPTARG ;;
    b) nza=$OPTARG ;;
    *) exit 1 ;;
  esac
done
shift $((OPTIND - 1))
work=$(cd "$1" && pwd)
shift
nza=${nza:-$(dirname "$0")/../build/nza32}
nza=$(cd "$(dirname "$nza")" && pwd)/$(basename "$nza")
sevenz=$(command -v 7zz || command -v 7z)
pin=()
if [[ -n $cpu ]] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

now() { date +%s%N; }

# One timed run of a command line; prints the seconds.
timed() {
  local t0 t1
  t0=$(now)
  "${pin[@]}" "$@" >/dev/null 2>&1
  t1=$(now)
  echo "$(( (t1 - t0) / 1000 ))"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-12s %10s | %9s %7s | %9s %7s %6s | %9s %7s %6s | %9s %7s\n' \
  class MB "nza x s" "MB/s" "xz -d s" "MB/s" "ratio" "7z x s" "MB/s" "ratio" "nza t s" "MB/s"
for name in "$@"; do
  bytes=$(stat -c %s "$work/$name.tar")
  declare -A samples=()
  for ((r = 0; r < runs; ++r)); do
    rm -rf "$work/out-nza" "$work/out-7z" "$work/out.tar"
    mkdir -p "$work/out-nza"
    samples[nza]+="$(timed "$nza" x "$work/$name.nza" '*' "$work/out-nza") "
    samples[xz]+="$(timed sh -c "xz -d -T1 -c '$work/$name.tar.xz' > '$work/out.tar'") "
    samples[sz]+="$(timed "$sevenz" x -mmt=1 -y -o"$work/out-7z" "$work/$name.7z") "
    samples[t]+="$(timed "$nza" t "$work/$name.nza" '*') "
  done
  rm -rf "$work/out-nza" "$work/out-7z" "$work/out.tar"
  declare -A med=()
  for k in nza xz sz t; do med[$k]=$(tr ' ' '\n' <<<"${samples[$k]}" | grep . | median); done
  awk -v n="$name" -v b="$bytes" -v a="${med[nza]}" -v x="${med[xz]}" -v s="${med[sz]}" -v t="${med[t]}" 'BEGIN {
    printf "%-12s %10.1f | %9.3f %7.1f | %9.3f %7.1f %6.2f | %9.3f %7.1f %6.2f | %9.3f %7.1f\n",
      n, b / 1e6, a / 1e6, b / a, x / 1e6, b / x, x / a, s / 1e6, b / s, s / a, t / 1e6, b / t }'
  unset samples med
done
