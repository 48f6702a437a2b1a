#!/usr/bin/env bash
# The interruption matrix: runs of nza32 stopped on purpose, and what they
# leave. Not part of the default suite (it takes a few minutes).
#
#   tests/interruption_matrix.sh NZA32 WRITE_HOOK [ROUNDS]
#
# WRITE_HOOK is the library built from tests/support/write_hook.cc
# (libnza_write_hook.so in the build's tests/ folder). The matrix:
#   1. SIGKILL at every call that changes a file, of a small `c` and `a`;
#   2. SIGKILL at random moments of `a -t4` (several blocks), ROUNDS times;
#   3. SIGINT at random moments of `c`, `a` and `x`, ROUNDS times each.
# After each: the archive is as before the run or holds the run's blocks
# (its listing is one of the two), the next `a` succeeds and gives the bytes
# a clean run gives from that state, and after `x` every file left is whole.
# Prints the counts per part; exits 1 when any run breaks the rule.
set -uo pipefail
[ $# -ge 2 ] || { sed -n '2,15p' "$0" >&2; exit 2; }
nza=$(realpath "$1") hook=$(realpath "$2") rounds=${3:-20}
work=$(mktemp -d /tmp/nza-matrix.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export ASAN_OPTIONS=verify_asan_link_order=0
bad=0

run() { "$nza" "$@" >/dev/null 2>&1; }
listing() { "$nza" l "$1" 2>/dev/null | tail -n +6; }

# Inputs: a small tree for the step-by-step kills, a large one (two groups
# with -t4) for the timed ones.
mkdir -p small large out
python3 - <<'EOF'
import random
r = random.Random(7)
words = ["commit ", "header ", "block ", "rename ", "fsync\n", "signal "]
open("small/a.txt", "w").write("".join(r.choice(words) for _ in range(50000)))
open("small/b.bin", "wb").write(bytes(r.getrandbits(8) for _ in range(700000)))
open("small/c.txt", "w").write("a small file")
open("later.txt", "w").write("a file for the next append")
for i in range(4):
    open("large/p%d.bin" % i, "wb").write(r.randbytes(12 << 20))
    open("large/t%d.txt" % i, "w").write("".join(r.choice(words) for _ in range(200000)))
EOF
run c -q before.nza small/c.txt

# ref START OUT OPTIONS NAMES...: the archive a clean append (with the
# options, one word of them) makes from START.
ref() {
  local start=$1 out=$2 options=$3
  shift 3
  # shellcheck disable=SC2086  # the options are words
  cp "$start" "$out" && run a -q $options "$out" "$@"
}

# check KIND START COMMITTED: the state of w.nza after a stopped run whose
# clean result is COMMITTED, then the next append; counted in seen[].
check() {
  local kind=$1 start=$2 committed=$3
  local now
  state=
  now=$(listing w.nza)
  if [ "$now" = "$(listing "$start")" ]; then state=before
  elif [ "$now" = "$(listing "$committed")" ]; then state=committed
  else echo "  $kind: listing is neither before nor committed" >&2; bad=1; return 1
  fi
  rm -f w.nza.*.tmp  # what a SIGKILL of c leaves beside the archive
  "$nza" a -q w.nza later.txt >/dev/null 2>&1
  local rc=$?
  if [ $rc -ne 0 ] && [ $rc -ne 3 ]; then echo "  $kind: next append exit $rc" >&2; bad=1; return 1; fi
  local expect=$start
  [ $state = committed ] && expect=$committed
  ref "$expect" want.nza "" later.txt
  if ! cmp -s w.nza want.nza; then echo "  $kind: next append differs from a clean one" >&2; bad=1; return 1; fi
  seen[$state]=$((seen[$state] + 1))
}

# duration COMMAND...: milliseconds a clean run of COMMAND (on a copy of
# before.nza as w.nza) takes; pause MS: sleeps a random part of 1.2 * MS,
# so that some stops come after the run's end.
duration() {
  cp before.nza w.nza
  local t0 t1
  t0=$(date +%s%N)
  "$nza" "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
pause() {
  local ms=$((RANDOM * $1 * 12 / 10 / 32768))
  sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
}

steps() {  # the calls that change files in a clean run of ARGS on w.nza
  cp before.nza w.nza
  NZA_HOOK_COUNT=$work/count LD_PRELOAD=$hook "$nza" "$@" >/dev/null 2>&1
  cat "$work/count"
}

# 1. SIGKILL at every step.
run c -q created.nza small/*
ref before.nza appended.nza "" small/*
for cmd in c a; do
  args=("$cmd" -q w.nza small/*)
  n=$(steps "${args[@]}")
  committed=created.nza
  [ $cmd = a ] && committed=appended.nza
  declare -A seen=([before]=0 [committed]=0)
  left=0
  for ((i = 1; i <= n; i++)); do
    cp before.nza w.nza
    (NZA_HOOK_AT=$i LD_PRELOAD=$hook "$nza" "${args[@]}" >/dev/null 2>&1; true) 2>/dev/null
    left=$((left + $(ls w.nza.*.tmp 2>/dev/null | wc -l)))
    check "kill $cmd at step $i" before.nza $committed
  done
  echo "SIGKILL at each of the $n steps of $cmd: ${seen[before]} as before, ${seen[committed]} committed," \
       "$left temporary file(s) left beside the archive"
done

# 2. SIGKILL at random moments of a -t4.
ref before.nza appended4.nza "-m1 -t4" large/*
declare -A seen=([before]=0 [committed]=0)
ms=$(duration a -q -m1 -t4 w.nza large/*)
for ((i = 0; i < rounds; i++)); do
  cp before.nza w.nza
  "$nza" a -q -m1 -t4 w.nza large/* >/dev/null 2>&1 &
  pid=$!
  pause "$ms"
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  check "kill a -t4 round $i" before.nza appended4.nza
done
echo "SIGKILL at random moments of a -t4 ($rounds runs): ${seen[before]} as before, ${seen[committed]} committed"

# 3. SIGINT at random moments of c, a and x.
run c -q -m1 -t4 created4.nza large/*
for cmd in c a; do
  committed=created4.nza
  [ $cmd = a ] && committed=appended4.nza
  declare -A seen=([before]=0 [committed]=0)
  exact=0 statuses=
  ms=$(duration $cmd -q -m1 -t4 w.nza large/*)
  for ((i = 0; i < rounds; i++)); do
    cp before.nza w.nza
    "$nza" $cmd -q -m1 -t4 w.nza large/* >/dev/null 2>&1 &
    pid=$!
    pause "$ms"
    kill -INT $pid 2>/dev/null
    wait $pid
    rc=$?
    statuses="$statuses$rc
"
    cmp -s w.nza before.nza && exact=$((exact + 1))
    if [ $rc -eq 130 ] && ! cmp -s w.nza before.nza; then
      echo "  SIGINT $cmd round $i: status 130 but the archive changed" >&2; bad=1
    fi
    if ls w.nza.*.tmp >/dev/null 2>&1; then echo "  SIGINT $cmd round $i: a temporary file was left" >&2; bad=1; fi
    check "SIGINT $cmd round $i" before.nza $committed
  done
  echo "SIGINT at random moments of $cmd -t4 ($rounds runs): ${seen[before]} as before ($exact byte for byte)," \
       "${seen[committed]} committed; exit statuses (count status):$(printf %s "$statuses" | sort -n | uniq -c | tr -s ' \n' ' ')"
done
whole=0 stopped=0
rm -rf out && mkdir out
t0=$(date +%s%N)
"$nza" x created4.nza '*' "$work/out" >/dev/null 2>&1
ms=$((($(date +%s%N) - t0) / 1000000))
for ((i = 0; i < rounds; i++)); do
  rm -rf out && mkdir out
  "$nza" x created4.nza '*' "$work/out" >/dev/null 2>&1 &
  pid=$!
  pause "$ms"
  kill -INT $pid 2>/dev/null
  wait $pid
  [ $? -eq 130 ] && stopped=$((stopped + 1))
  for f in out/large/*; do
    [ -e "$f" ] || continue
    if cmp -s "$f" "large/${f##*/}"; then whole=$((whole + 1))
    else echo "  SIGINT x round $i: $f is not whole" >&2; bad=1
    fi
  done
done
echo "SIGINT at random moments of x ($rounds runs): $stopped stopped with 130 (the others had ended), $whole files" \
     "left, none cut short"
[ $bad = 0 ] && echo "matrix: every run left the archive before or committed" || echo "matrix: FAILURES above"
exit $bad
