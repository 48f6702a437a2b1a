#!/usr/bin/env bash
# Speed of two builds on inputs from 100 KB to a whole corpus, one thread:
# `c` and `t` at several levels, timed in turn (old, new, old, new ...) so that
# each ratio is taken pair by pair, and the medians printed.
#
#   bench/small_inputs.sh [options] OLD_NZA32 NEW_NZA32 [corpus-dir]
#
#   --runs N         timed pairs of every command (default 15; one warm-up pair first)
#   --levels LIST    comma-separated levels (default -m1,-m2,-mh)
#   --sizes LIST     comma-separated subset of 100k,1m,12m,corpus (default all)
#   --old-opts OPTS  extra options of OLD's `c` (e.g. "-i" to write file information)
#   --new-opts OPTS  extra options of NEW's `c` (e.g. "-i0" for plain blocks)
#   --cpu N          the processor to run on (default 0; "" for none)
#   --data DIR       where the inputs are made (default /tmp/nza-small-inputs)
#
# Inputs, made once from the corpus (default /work/corpus, else bench/corpus):
#   100k    the first 100 KiB of the corpus's text files joined in name order
#   1m      the first 1 MiB of the same
#   12m     a mixed set: from each class, files in name order up to 2 MiB a class
#   corpus  the corpus directory itself
# `c` is `c -r LEVEL` of the input into an archive removed before each run;
# `t` tests the archive OLD wrote, with both builds (the same bytes for both).
# Times are whole processes (bash's own clock: wall, user, system); the table
# shows median wall and CPU seconds of each build and the median of the
# pairwise NEW/OLD ratios. Figures on a shared machine are noisy: read the
# ratios, and repeat a run before believing a difference of a few per cent.
set -uo pipefail
export LC_ALL=C

runs=15
levels=-m1,-m2,-mh
sizes=100k,1m,12m,corpus
old_opts=
new_opts=
cpu=0
data=/tmp/nza-small-inputs
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --levels) levels=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --old-opts) old_opts=$2; shift ;;
    --new-opts) new_opts=$2; shift ;;
    --cpu) cpu=$2; shift ;;
    --data) data=$2; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) echo "small_inputs.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 2 ] || { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
corpus=${3:-}
if [ -z "$corpus" ]; then
  if [ -d /work/corpus ]; then corpus=/work/corpus; else corpus=$here/corpus; fi
fi
corpus=$(realpath "$corpus")
[ -d "$corpus/text" ] || { echo "small_inputs.sh: $corpus has no text/ class" >&2; exit 2; }

pin=()
if [ -n "$cpu" ] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

# ---- inputs ----
mkdir -p "$data"
if [ ! -f "$data/text1m.txt" ]; then
  (cd "$corpus" && find text -type f | sort | tr '\n' '\0' | xargs -0 cat 2>/dev/null) | head -c 1048576 >"$data/text1m.txt"
  head -c 102400 "$data/text1m.txt" >"$data/text100k.txt"
fi
if [ ! -d "$data/mixed12m" ]; then
  mkdir -p "$data/mixed12m.part"
  for class in text exe audio image structured compressed; do
    [ -d "$corpus/$class" ] || continue
    (cd "$corpus" && find "$class" -type f -printf '%s\t%p\n' | sort -t "$(printf '\t')" -k2 |
      awk -F'\t' '{ if (t + $1 <= 2097152) { t += $1; print $2 } }') |
      while IFS= read -r f; do
        mkdir -p "$data/mixed12m.part/$(dirname "$f")"
        cp "$corpus/$f" "$data/mixed12m.part/$f"
      done
  done
  mv "$data/mixed12m.part" "$data/mixed12m"
fi

input_of() {
  case "$1" in
    100k) echo "$data text100k.txt" ;;
    1m) echo "$data text1m.txt" ;;
    12m) echo "$data mixed12m" ;;
    corpus) echo "$corpus ." ;;
  esac
}

work=$(mktemp -d /tmp/nza-small-inputs-run.XXXXXX)
trap 'rm -rf "$work"' EXIT

# One timed run: appends "wall user sys" to $1; the rest is the command.
TIMEFORMAT='%3R %3U %3S'
timed() {
  local out=$1
  shift
  { time "$@" >/dev/null 2>&1; } 2>>"$out"
}

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs the pairs of one row; prints it.
#   row LABEL DIR PREP_CMD -- OLD_CMD... -- NEW_CMD...   (the commands are strings)
row() {
  local label=$1 dir=$2 prep=$3 old_cmd=$4 new_cmd=$5
  local o=$work/o.txt n=$work/n.txt
  : >"$o"
  : >"$n"
  local i
  for ((i = 0; i <= runs; i++)); do
    # shellcheck disable=SC2086  # the commands are words
    (cd "$dir" && eval "$prep" && set -f && timed "$o" "${pin[@]}" $old_cmd)
    # shellcheck disable=SC2086
    (cd "$dir" && eval "$prep" && set -f && timed "$n" "${pin[@]}" $new_cmd)
    if [ "$i" -eq 0 ]; then : >"$o"; : >"$n"; fi  # the warm-up pair is not counted
  done
  paste -d' ' "$o" "$n" >"$work/pairs.txt"
  local ow nw oc nc rw rc
  ow=$(awk '{ print $1 }' "$o" | median)
  nw=$(awk '{ print $1 }' "$n" | median)
  oc=$(awk '{ print $2 + $3 }' "$o" | median)
  nc=$(awk '{ print $2 + $3 }' "$n" | median)
  rw=$(awk '$1 > 0 { print $4 / $1 }' "$work/pairs.txt" | median)
  rc=$(awk '($2 + $3) > 0 { print ($5 + $6) / ($2 + $3) }' "$work/pairs.txt" | median)
  printf '%-18s %9s %9s %7.3f  %9s %9s %7.3f\n' "$label" "$ow" "$nw" "$rw" "$oc" "$nc" "$rc"
}

echo "old: $old $old_opts"
echo "new: $new $new_opts"
echo "pairs: $runs, cpu: ${cpu:-any}, corpus: $corpus"
printf '%-18s %9s %9s %7s  %9s %9s %7s\n' case "old wall" "new wall" ratio "old cpu" "new cpu" ratio
IFS=, read -r -a size_list <<<"$sizes"
IFS=, read -r -a level_list <<<"$levels"
for size in "${size_list[@]}"; do
  read -r dir what <<<"$(input_of "$size")"
  [ -n "${dir:-}" ] || { echo "small_inputs.sh: unknown size $size" >&2; exit 2; }
  for level in "${level_list[@]}"; do
    arc_o=$work/o.nza arc_n=$work/n.nza
    row "c $size $level" "$dir" "rm -f $arc_o $arc_n" \
      "$old c -r $level $old_opts $arc_o $what" "$new c -r $level $new_opts $arc_n $what"
    # t of the same archive with both builds: the one OLD wrote.
    (cd "$dir" && "$old" c -r "$level" $old_opts "$work/t.nza" "$what" >/dev/null 2>&1)
    row "t $size $level" "$dir" ":" "$old t $work/t.nza *" "$new t $work/t.nza *"
    rm -f "$work/t.nza"
  done
done
