#!/usr/bin/env bash
# Cost on degenerate inputs: does ten times more input take at most eleven
# times the time, and how fast do stored blocks decode?
#
#   bench/degenerate.sh [-n RUNS] [-c CPU] [-b NZA32] [-x] [WORKDIR]
#
# With -x it measures instead the resource cases of hostile archives, each
# crafted by bench/hostile_archives.py at its base size and at 2x and 4x:
# 20,000 tiny blocks writing one name (x -t4), 2,500,000 names of 259
# characters coded in 9 bytes each (l and x), 200,000 -i links of one name
# with 4 KB targets (x), 100,000,000 empty one-byte chunks (t) and an entry of
# 1 byte decoding to 256 MB (x). The table gives peak memory (from
# /usr/bin/time) and seconds; the goals are under 64 MB more than a plain
# archive needs and time linear in the size.
#
# Generates, at 10 MB and at 100 MB: all zero bytes, a period-2 pattern,
# random bytes (coded as stored blocks), and one 1 MB random file stored 10
# and 100 times. Each is archived at -m1, -m2 and -mh and tested (`t`), RUNS
# times each (default 3), pinned to one CPU with taskset when available. The
# table gives median seconds, the 100 MB / 10 MB time ratio (the goal is at
# most 11) and the decoding speed. WORKDIR (default: a directory in /dev/shm
# or /tmp) needs about 450 MB.
set -euo pipefail
export LC_ALL=C

runs=3
cpu=""
nza=""
resources=0
while getopts "n:c:b:x" opt; do
  case $opt in
    x) resources=1 ;;
    n) runs=$OPTARG ;;
    c) cpu=$OPTARG ;;
    b) nza=$OPTARG ;;
    *) exit 1 ;;
  esac
done
shift $((OPTIND - 1))
here=$(cd "$(dirname "$0")" && pwd)
nza=${nza:-$here/../build/nza32}
[ -x "$nza" ] || { echo "degenerate.sh: no nza32 at $nza (build it, or give -b)" >&2; exit 1; }
nza=$(cd "$(dirname "$nza")" && pwd)/$(basename "$nza")
if [ $# -gt 0 ]; then
  work=$1
  mkdir -p "$work"
else
  base=/tmp
  [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  work=$(mktemp -d "$base/nza-degenerate.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
pin=()
[ -n "$cpu" ] && command -v taskset >/dev/null 2>&1 && pin=(taskset -c "$cpu")

# ------------------------------------------------------- resource cases
if [ "$resources" = 1 ]; then
  cd "$work"
  command -v /usr/bin/time >/dev/null || { echo "degenerate.sh: -x needs /usr/bin/time" >&2; exit 1; }
  printf "%-9s %-5s %12s %10s %8s %s\n" case scale "archive MB" "peak MB" seconds status
  for c in blocks names names-l links chunks overrun; do
    for scale in 1 2 4; do
      kind=${c%-l}
      [ -f "$kind-$scale.nza" ] || python3 "$here/hostile_archives.py" "$nza" "$work" "$kind" "$scale" "$kind-$scale.nza"
      rm -rf out && mkdir out
      case $c in
        blocks) cmd=(x -t4 "$kind-$scale.nza" '*' out) ;;
        names-l) cmd=(l "$kind-$scale.nza") ;;
        chunks) cmd=(t "$kind-$scale.nza" '*') ;;
        *) cmd=(x "$kind-$scale.nza" '*' out) ;;
      esac
      set +e
      "${pin[@]}" /usr/bin/time -f "%M %e" -o time.txt "$nza" "${cmd[@]}" > /dev/null 2>&1
      status=$?
      set -e
      read -r kb secs < <(tail -1 time.txt)
      awk -v c="$c" -v s="${scale}x" -v a="$(stat -c %s "$kind-$scale.nza")" -v k="$kb" -v t="$secs" -v r="$status" \
        'BEGIN { printf "%-9s %-5s %12.1f %10.1f %8.2f %s\n", c, s, a / 1048576, k / 1024, t, r }'
    done
  done
  echo "(status 2 for names and overrun is the expected -94 and damage; goals: under 64 MB above a plain archive, linear time)"
  exit 0
fi

# ---------------------------------------------------------------- inputs
cd "$work"
set +o pipefail  # the generators below end on a closed pipe
head -c 1000000 /dev/urandom > one.bin
for n in 10 100; do
  bytes=$((n * 1048576))
  head -c "$bytes" /dev/zero > "zero-$n"
  yes ab | tr -d '\n' | head -c "$bytes" > "period2-$n"
  head -c "$bytes" /dev/urandom > "random-$n"
  mkdir -p "copies-$n"
  for i in $(seq 1 "$n"); do cp one.bin "copies-$n/f$i"; done
done
set -o pipefail

now() { date +%s.%N; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# time_runs <command...>: median wall seconds of RUNS runs
time_runs() {
  local i s e
  for i in $(seq 1 "$runs"); do
    s=$(now)
    "${pin[@]}" "$@" > /dev/null 2>&1 || { echo "degenerate.sh: failed: $*" >&2; exit 1; }
    e=$(now)
    echo "$e - $s" | bc
  done | median
}

printf "%-8s %-6s %10s %10s %7s %10s %10s %7s %10s\n" input level "c 10MB s" "c 100MB s" ratio "t 10MB s" "t 100MB s" ratio "t MB/s"
for kind in zero period2 random copies; do
  for level in -m1 -m2 -mh -mx; do
    declare -A ct dt
    for n in 10 100; do
      src=$kind-$n
      opt=()
      [ "$kind" = copies ] && opt=(-r)
      rm -f "a-$n.nza"
      ct[$n]=$(time_runs "$nza" c "$level" "${opt[@]}" "$work/a-$n.nza" "$src")
      dt[$n]=$(time_runs "$nza" t "$work/a-$n.nza" '*')
    done
    awk -v k="$kind" -v l="$level" -v c1="${ct[10]}" -v c2="${ct[100]}" -v d1="${dt[10]}" -v d2="${dt[100]}" 'BEGIN {
      printf "%-8s %-6s %10.3f %10.3f %7.1f %10.3f %10.3f %7.1f %10.0f\n", k, l, c1, c2, c2 / c1, d1, d2, d2 / d1, 104.8576 / d2 }'
    unset ct dt
  done
done
echo "(goals: time ratio at most 11; random data is coded as stored blocks, which decode at 500 MB/s or more)"
