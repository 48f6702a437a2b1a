#!/usr/bin/env bash
# Compression benchmark: nza32 against xz, 7-Zip and zstd on a mixed corpus.
#
#   bench/run.sh [options] [corpus-dir]
#
#   --quick          one run on the small corpus (bench/corpus-quick), for smoke tests
#   --runs N         timed runs of every command (default 3; the median is shown)
#   --tools LIST     comma-separated subset of: nza-m1,nza-m2,nza-m3,nza-mh,nza-mx,
#                    nza-m1i,nza-m2i (the same levels with -i),
#                    nza-m1p,nza-m2p,nza-mhp (plain blocks, -i0),
#                    old-m1,old-m2,old-mh,old-mx (the build given by --old),
#                    xz-1,xz-6,xz-9,xz-9e,7z-5,7z-9,zstd-3,zstd-19 (one thread each), and
#                    nza-m2-t,nza-m2-t2,nza-m2-t4,nza-mh-t,nza-mh-t4,nza-mx-t4,
#                    xz-6-T0,xz-6-T4,
#                    7z-5-mt,7z-5-mt4,zstd-19-T0,zstd-19-T4 (several threads:
#                    -t / -T0 / 7-Zip's default are one per core, the others 4)
#                    (default: all)
#   --targets LIST   comma-separated subset of the classes, "total" and the
#                    inputs of bench/make_inputs.sh: big (one file of 300 MB),
#                    s100k, s1m (text), s12m (a mixed set)
#                    (default: text,exe,audio,image,structured,compressed,total)
#   --plan LIST      pairs target:tool (comma-separated) to run instead of every
#                    target with every tool
#   --speed-goals    the plan of the speed goals (size-dependent speed against
#                    the --old build, one large file on 2 and 4 threads, -mx on
#                    4 threads, test against xz -d and 7z t); run it under
#                    `taskset -c` with 4 processors
#   --old PATH       an earlier nza32 binary for the old-* tools
#   --old-mx PATH    another one for old-mx (a build that has -mx; default --old)
#   --nza-opts OPTS  extra options for `nza32 c` (e.g. "-d512")
#   --cpu            speeds from user+system CPU time instead of wall time
#   --no-build       do not (re)build nza32; use $NZA32 or build-bench/nza32 as it is
#
# The corpus is built by bench/make_corpus.sh when the directory has none yet.
# Peers missing from the machine are installed with apt-get (xz-utils, 7zip,
# zstd, time). nza32 is built in Release mode into build-bench/ unless $NZA32
# names a binary. When nza32 cannot be built or fails a small round trip, its
# rows are skipped and the peers are still measured.
#
# Every tool compresses the same bytes: nza32 archives the class directory
# (`nza32 c -r -mN arc <class>`), the peers compress a tar of that directory.
# The "total" target is the whole corpus in one archive; the inputs of
# bench/make_inputs.sh are made in the work directory. Decompression is
# timed from the compressed file to files (nza32) or the tar (peers) in a
# temporary directory (tmpfs when /dev/shm is usable). Every decompressed
# output is compared with its input; a mismatch marks the row FAIL. Every
# archive is also tested on one thread (nza32 t -t1, xz -d to /dev/null,
# 7z t -mmt=1, zstd -t), and its checksum kept, so that rows of one target
# can be shown to be the same bytes.
# Raw timings go to bench/results/<stamp>/raw.tsv, the table to table.txt there.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

quick=0
runs=
tools_sel=
targets_sel=
nza_opts=
use_cpu=0
no_build=0
corpus=
plan=
old_nza=
old_mx_nza=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --tools) tools_sel=$2; shift ;;
    --targets) targets_sel=$2; shift ;;
    --nza-opts) nza_opts=$2; shift ;;
    --cpu) use_cpu=1 ;;
    --no-build) no_build=1 ;;
    --plan) plan=$2; shift ;;
    --old) old_nza=$2; shift ;;
    --old-mx) old_mx_nza=$2; shift ;;
    --speed-goals)
      plan=
      for t in s100k s1m s12m total; do for l in m1 m2 mh; do plan="$plan,$t:nza-${l}p,$t:old-$l"; done; done
      plan="$plan,total:xz-6,total:7z-9,total:nza-m2,total:nza-m2-t4"
      plan="$plan,big:nza-m2,big:nza-m2-t2,big:nza-m2-t4,big:nza-mx,big:nza-mx-t4,big:old-mx"
      for t in text exe; do plan="$plan,$t:nza-mx,$t:old-mx,$t:7z-9"; done
      plan=${plan#,} ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) corpus=$1 ;;
  esac
  shift
done
if [ -z "$runs" ]; then if [ "$quick" = 1 ]; then runs=1; else runs=3; fi; fi
case "$runs" in ''|*[!0-9]*|0) echo "run.sh: --runs needs a positive number" >&2; exit 2 ;; esac
if [ -z "$corpus" ]; then
  if [ "$quick" = 1 ]; then corpus=$here/corpus-quick; else corpus=$here/corpus; fi
fi

all_classes="text exe audio image structured compressed"
made_inputs="big s100k s1m s12m"
all_tools="nza-m1 nza-m2 nza-m3 nza-mh nza-mx nza-m1i nza-m2i nza-m1p nza-m2p nza-mhp
  old-m1 old-m2 old-mh old-mx xz-1 xz-6 xz-9 xz-9e 7z-5 7z-9 zstd-3 zstd-19
  nza-m2-t nza-m2-t2 nza-m2-t4 nza-mh-t nza-mh-t4 nza-mx-t4 xz-6-T0 xz-6-T4 7z-5-mt 7z-5-mt4 zstd-19-T0 zstd-19-T4"
all_tools=$(echo $all_tools)
default_tools=$(for t in $all_tools; do case "$t" in old-*|nza-*p|nza-m2-t2|nza-mx-t4) ;; *) printf '%s ' "$t" ;; esac; done)
targets=${targets_sel:-$all_classes total}; targets=${targets//,/ }
tools=${tools_sel:-$default_tools}; tools=${tools//,/ }
# The plan: target:tool pairs, in order; by default every target with every tool.
if [ -n "$plan" ]; then
  pairs=${plan//,/ }
  targets=; tools=
  for p in $pairs; do
    case " $targets " in *" ${p%%:*} "*) ;; *) targets="$targets ${p%%:*}" ;; esac
    case " $tools " in *" ${p#*:} "*) ;; *) tools="$tools ${p#*:}" ;; esac
  done
else
  pairs=; for t in $targets; do for o in $tools; do pairs="$pairs $t:$o"; done; done
fi
for t in $tools; do
  case " $all_tools " in *" $t "*) ;; *) echo "run.sh: unknown tool $t" >&2; exit 2 ;; esac
done
for t in $targets; do
  case " $all_classes total $made_inputs " in *" $t "*) ;; *) echo "run.sh: unknown target $t" >&2; exit 2 ;; esac
done
old_t1=
case " $tools " in *" old-"*)
  [ -n "$old_nza" ] && [ -x "$old_nza" ] || { echo "run.sh: the old-* tools need --old PATH (an nza32 binary)" >&2; exit 2; }
  # Builds from before -t existed refuse the option.
  case "$("$old_nza" l -t1 /nonexistent.nza 2>&1)" in *"Unknown flag"*) ;; *) old_t1=-t1 ;; esac ;;
esac

log() { printf '%s\n' "$*" >&2; }

# ------------------------------------------------------------------ corpus
if [ ! -e "$corpus/.complete" ]; then
  log "run.sh: no corpus in $corpus, building it"
  if [ "$quick" = 1 ]; then "$here/make_corpus.sh" --quick "$corpus" || exit 1
  else "$here/make_corpus.sh" "$corpus" || exit 1; fi
fi
corpus=$(cd "$corpus" && pwd)

# ------------------------------------------------------------------ peers
apt_updated=0
install_pkg() {
  log "run.sh: installing $*"
  if [ "$apt_updated" = 0 ]; then DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null; apt_updated=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
[ -x /usr/bin/time ] || install_pkg time
command -v xz >/dev/null || install_pkg xz-utils
command -v zstd >/dev/null || install_pkg zstd
command -v tar >/dev/null || install_pkg tar
sevenz=$(command -v 7z || command -v 7zz || command -v 7za || true)
if [ -z "$sevenz" ]; then install_pkg 7zip; sevenz=$(command -v 7z || command -v 7zz || command -v 7za || true); fi
[ -x /usr/bin/time ] || { log "run.sh: /usr/bin/time is missing"; exit 1; }

# ------------------------------------------------------------------ nza32
nza=${NZA32:-}
nza_skip=
wants_nza=0
case " $tools " in *" nza-"*) wants_nza=1 ;; esac
if [ "$wants_nza" = 1 ] && [ -z "$nza" ]; then
  nza=$root/build-bench/nza32
  if [ "$no_build" = 0 ]; then
    gen=; command -v ninja >/dev/null && gen="-G Ninja"
    blog=$root/build-bench/bench-build.log
    mkdir -p "$root/build-bench"
    if [ ! -e "$root/build-bench/CMakeCache.txt" ]; then
      cmake -S "$root" -B "$root/build-bench" $gen -DCMAKE_BUILD_TYPE=Release > "$blog" 2>&1 ||
        nza_skip="cmake configure failed (see $blog)"
    fi
    if [ -z "$nza_skip" ]; then
      log "run.sh: building nza32 (Release) in build-bench/"
      cmake --build "$root/build-bench" --target nza32 -j8 >> "$blog" 2>&1 ||
        nza_skip="build failed (see $blog)"
    fi
  fi
fi

# ------------------------------------------------------------------ work dir
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((4 * 1024 * 1024)) ]; then
  work=$(mktemp -d /dev/shm/nza-bench.XXXXXX)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/nza-bench.XXXXXX")
fi
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

stamp=$(date -u +%Y%m%d-%H%M%S)
resdir=$root/bench/results/$stamp
mkdir -p "$resdir"
raw=$resdir/raw.tsv
printf 'run\ttarget\ttool\tstatus\tinput\tsize\tc_wall\tc_cpu\tc_rss_kb\td_wall\td_cpu\td_rss_kb\td1_wall\tt_wall\tsum\n' > "$raw"

if [ "$wants_nza" = 1 ] && [ -z "$nza_skip" ]; then
  if [ ! -x "$nza" ]; then
    nza_skip="no binary at $nza"
  else
    # Small round trip: a few files of different kinds must come back intact.
    mkdir -p "$work/smoke/in/d" "$work/smoke/out"
    head -c 20000 "$corpus/manifest.tsv" > "$work/smoke/in/d/a.txt"
    printf 'x' > "$work/smoke/in/d/b.bin"; : > "$work/smoke/in/d/c.empty"
    ( cd "$work/smoke/in" && timeout 60 "$nza" c -r -m2 "$work/smoke/a.nza" d ) > "$work/smoke/c.log" 2>&1
    ( cd "$work/smoke" && timeout 60 "$nza" x "$work/smoke/a.nza" '*' "$work/smoke/out" ) > "$work/smoke/x.log" 2>&1
    if grep -q 'Error occered' "$work/smoke/c.log" "$work/smoke/x.log" ||
       ! diff -r -q "$work/smoke/in/d" "$work/smoke/out/d" > /dev/null 2>&1; then
      nza_skip="round trip of a small test directory failed"
    fi
    rm -rf "$work/smoke"
  fi
fi
if [ -n "$nza_skip" ] && [ "$wants_nza" = 1 ]; then
  log "run.sh: nza32 rows skipped: $nza_skip"
  kept=; for t in $tools; do case "$t" in nza-*) ;; *) kept="$kept $t" ;; esac; done; tools=$kept
fi

# ------------------------------------------------------------------ inputs
inputs=$work/inputs
is_made() { case " $made_inputs " in *" $1 "*) return 0 ;; esac; return 1; }
input_bytes() { # sum of file sizes of a target
  if is_made "$1"; then find "$inputs/$1" -type f ! -name .complete -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'
  elif [ "$1" = total ]; then awk -F'\t' '{ s += $1 } END { print s + 0 }' "$corpus/manifest.tsv"
  else awk -F'\t' -v c="$1/" 'index($3, c) == 1 { s += $1 } END { print s + 0 }' "$corpus/manifest.tsv"; fi
}
# The directory a target's names are relative to, and the names.
target_base() { if is_made "$1"; then echo "$inputs/$1"; else echo "$corpus"; fi; }
target_dirs() {
  if is_made "$1"; then (cd "$inputs/$1" && ls -A | grep -vx '.complete')
  elif [ "$1" = total ]; then echo "$all_classes"; else echo "$1"; fi
}
for t in $targets; do
  if is_made "$t"; then "$here/make_inputs.sh" "$corpus" "$inputs" "$t" || { log "run.sh: input $t could not be made"; exit 1; }; fi
done
log "run.sh: making tars in $work"
for t in $targets; do
  # shellcheck disable=SC2046
  (cd "$(target_base "$t")" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --format=gnu \
     -cf "$work/$t.tar" $(target_dirs "$t")) || { log "run.sh: tar of $t failed"; exit 1; }
done

# ------------------------------------------------------------------ timing
# timed LABEL CMD...: runs CMD (stdin/stdout set up by the caller), and sets
# T_WALL (s), T_CPU (user+system s), T_RSS (KB) and T_RC.
timeout_s=${NZA_BENCH_TIMEOUT:-3600}
timed() {
  local tf=$work/time.out t0 t1
  t0=$EPOCHREALTIME
  timeout "$timeout_s" /usr/bin/time -f '%M %U %S' -o "$tf" "$@"
  T_RC=$?
  t1=$EPOCHREALTIME
  T_WALL=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
  read -r T_RSS T_U T_S < <(tail -n1 "$tf" 2>/dev/null || echo "0 0 0")
  case "$T_RSS" in ''|*[!0-9]*) T_RSS=0; T_U=0; T_S=0 ;; esac
  T_CPU=$(awk -v u="$T_U" -v s="$T_S" 'BEGIN { printf "%.2f", u + s }')
}

# bench_one RUN TARGET TOOL: compress, decompress, verify, append to raw.tsv.
# A tool with a third part runs on several threads: nza-m2-t4 (-t4 for c and
# x; x -t1 of the same archive is timed too, as d1_wall), xz-6-T0, 7z-5-mt
# (7-Zip's default threads) or 7z-5-mt4 (-mmt=4), zstd-19-T4. Without it
# every tool runs on one thread (nza32 x with -t1).
bench_one() {
  local run=$1 t=$2 tool=$3 in=$work/$t.tar arc out=$work/out status=ok
  local c_wall c_cpu c_rss rc d_wall=0 d_cpu=0 d_rss=0 d1_wall=0 t_wall=0 sum=0 size=0 lvl=${3#*-} thr=
  local base bin=$nza; base=$(target_base "$t")
  case "$tool" in old-mx) bin=${old_mx_nza:-$old_nza} ;; old-*) bin=$old_nza ;; esac
  case "$lvl" in *-*) thr=${lvl#*-}; lvl=${lvl%%-*} ;; esac
  lvl=${lvl#m} # nza-m1 -> 1, nza-mh -> h, nza-mx -> x; xz-6 -> 6, xz-9e -> 9e
  local keep=   # nza-m1i -> level 1 with -i
  case "$tool" in nza-*i) keep=-i; lvl=${lvl%i} ;; nza-*p) keep=-i0; lvl=${lvl%p} ;; esac
  local nza_t=-t1 xz_t=-T1 zstd_t=-T1 sz_t=-mmt=1
  # An old build without -t reads on one thread anyway.
  case "$tool" in old-*) nza_t=$old_t1 ;; esac
  case "$thr" in
    t*) nza_t=-$thr ;;
    T*) xz_t=-$thr; zstd_t=-$thr ;;
    mt) sz_t= ;;
    mt*) sz_t=-mmt=${thr#mt} ;;
  esac
  rm -rf "$out"; mkdir -p "$out"
  case "$tool" in
    nza-*|old-*) arc=$work/arc.nza ;;
    xz-*) arc=$work/arc.xz ;;
    7z-*) arc=$work/arc.7z ;;
    zstd-*) arc=$work/arc.zst ;;
  esac
  rm -f "$arc"
  # compress
  case "$tool" in
    nza-*|old-*)
      # shellcheck disable=SC2046,SC2086
      local c_t=; [ -n "$thr" ] && c_t=$nza_t
      (cd "$base" && timed "$bin" c -r -m"$lvl" $c_t $keep $nza_opts "$arc" $(target_dirs "$t") > "$work/log" 2>&1
       echo "$T_WALL $T_CPU $T_RSS $T_RC" > "$work/cres")
      ;;
    xz-*) timed xz -"$lvl" $xz_t -c "$in" > "$arc" 2> "$work/log"; echo "$T_WALL $T_CPU $T_RSS $T_RC" > "$work/cres" ;;
    7z-*) timed "$sevenz" a -mx="$lvl" $sz_t -bd -bso0 -bsp0 "$arc" "$in" > "$work/log" 2>&1; echo "$T_WALL $T_CPU $T_RSS $T_RC" > "$work/cres" ;;
    zstd-*) timed zstd -"$lvl" $zstd_t -q -c "$in" > "$arc" 2> "$work/log"; echo "$T_WALL $T_CPU $T_RSS $T_RC" > "$work/cres" ;;
  esac
  read -r c_wall c_cpu c_rss rc < "$work/cres"
  if [ "$rc" != 0 ]; then status="FAIL:compress-exit-$rc"
  elif grep -q 'Error occered' "$work/log"; then status="FAIL:compress-error"
  elif [ ! -s "$arc" ]; then status="FAIL:no-archive"; fi
  [ -e "$arc" ] && size=$(stat -c %s "$arc") && sum=$(cksum < "$arc" | cut -d' ' -f1)
  # test, one thread
  if [ "$status" = ok ]; then
    case "$tool" in
      nza-*) timed "$bin" t -t1 "$arc" '*' > "$work/log" 2>&1 ;;
      old-*) timed "$bin" t $old_t1 "$arc" '*' > "$work/log" 2>&1 ;;
      xz-*) timed xz -d -T1 -c "$arc" > /dev/null 2> "$work/log" ;;
      7z-*) timed "$sevenz" t -mmt=1 -bd -bso0 -bsp0 "$arc" > "$work/log" 2>&1 ;;
      zstd-*) timed zstd -t -q "$arc" > "$work/log" 2>&1 ;;
    esac
    t_wall=$T_WALL
    if [ "$T_RC" != 0 ]; then status="FAIL:test-exit-$T_RC"; fi
  fi
  # decompress
  if [ "$status" = ok ]; then
    case "$tool" in
      nza-*|old-*)
        if [ -n "$thr" ]; then # the same archive on one thread, for the speed-up of x
          (cd "$out" && timed "$bin" x -t1 "$arc" '*' "$out" > "$work/log" 2>&1; echo "$T_WALL" > "$work/d1res")
          read -r d1_wall < "$work/d1res"; rm -rf "${out:?}"/*
        fi
        (cd "$out" && timed "$bin" x $nza_t "$arc" '*' "$out" > "$work/log" 2>&1; echo "$T_WALL $T_CPU $T_RSS $T_RC" > "$work/dres") ;;
      xz-*) timed xz -d $xz_t -c "$arc" > "$out/$t.tar" 2> "$work/log"; echo "$T_WALL $T_CPU $T_RSS $T_RC" > "$work/dres" ;;
      7z-*) timed "$sevenz" x -y $sz_t -bd -bso0 -bsp0 -o"$out" "$arc" > "$work/log" 2>&1; echo "$T_WALL $T_CPU $T_RSS $T_RC" > "$work/dres" ;;
      zstd-*) timed zstd -d $zstd_t -q -c "$arc" > "$out/$t.tar" 2> "$work/log"; echo "$T_WALL $T_CPU $T_RSS $T_RC" > "$work/dres" ;;
    esac
    read -r d_wall d_cpu d_rss rc < "$work/dres"
    if [ "$rc" != 0 ]; then status="FAIL:decompress-exit-$rc"
    elif grep -q 'Error occered' "$work/log"; then status="FAIL:decompress-error"
    else
      case "$tool" in
        nza-*|old-*)
          local d
          for d in $(target_dirs "$t"); do
            diff -r -q "$base/$d" "$out/$d" > /dev/null 2>&1 || { status="FAIL:mismatch"; break; }
          done ;;
        *) cmp -s "$in" "$out/$t.tar" || status="FAIL:mismatch" ;;
      esac
    fi
  fi
  rm -rf "$out" "$arc"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$run" "$t" "$tool" "$status" "$(input_bytes "$t")" \
    "$size" "$c_wall" "$c_cpu" "$c_rss" "$d_wall" "$d_cpu" "$d_rss" "$d1_wall" "$t_wall" "$sum" >> "$raw"
  log "$(printf '  run %s %-10s %-11s %-22s size %10s  c %7.2fs  d %7.2fs' "$run" "$t" "$tool" "$status" "$size" "$c_wall" "$d_wall")"
}

# ------------------------------------------------------------------ header
{
  echo "nza32 benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores, load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "corpus: $corpus ($(input_bytes total) bytes in $(wc -l < "$corpus/manifest.tsv") files); runs: $runs, median shown; work dir: $work"
  echo "peers: $(xz --version | head -n1); $("$sevenz" 2>/dev/null | grep -m1 -o '7-Zip[^:]*[0-9][0-9]\.[0-9][0-9]' || echo 7-Zip); $(zstd -V | sed 's/^\*\*\* //; s/, by.*//')"
  if [ "$wants_nza" = 1 ]; then
    if [ -n "$nza_skip" ]; then echo "nza32: skipped ($nza_skip)"
    else echo "nza32: $nza (commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))${nza_opts:+, options $nza_opts}"; fi
  fi
  [ -n "$old_nza" ] && echo "old nza32 (old-* rows): $old_nza"
  echo "processors this run may use: $(nproc) (of $(nproc --all))"
} > "$resdir/header.txt"

# ------------------------------------------------------------------ runs
# Runs are the outer loop, so every tool of a run sees the same machine load.
for run in $(seq 1 "$runs"); do
  for p in $pairs; do
    t=${p%%:*}; tool=${p#*:}
    if awk -F'\t' -v t="$t" -v o="$tool" '$2 == t && $3 == o && $4 != "ok" { f = 1 } END { exit !f }' "$raw"; then continue; fi # failed once: skip
    bench_one "$run" "$t" "$tool"
  done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)" >> "$resdir/header.txt"

# ------------------------------------------------------------------ table
awk -F'\t' -v use_cpu="$use_cpu" -v order="$targets" -v torder="$tools" -v nza_opts="$nza_opts" '
function median(list,   n, a, i, j, x) {
  n = split(list, a, " ")
  if (n == 0) return -1
  for (i = 2; i <= n; i++) { x = a[i] + 0; for (j = i - 1; j >= 1 && a[j] + 0 > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
  if (n % 2) return a[(n + 1) / 2] + 0
  return (a[n / 2] + a[n / 2 + 1]) / 2
}
function name(t,   s) {
  if (t ~ /^nza-.*i$/) return "nza32 -" substr(t, 5, length(t) - 5) " -i"
  if (t ~ /^nza-.*p$/) return "nza32 -" substr(t, 5, length(t) - 5) " -i0"
  if (t ~ /^old-/) return "old -" substr(t, 5)
  if (t ~ /^nza-/) { s = substr(t, 5); sub(/-t/, " -t", s); return "nza32 -" s }
  if (t ~ /^xz-/) { s = substr(t, 4); sub(/-T/, " -T", s); return "xz -" s }
  if (t ~ /^7z-/) { s = substr(t, 4); sub(/-mt$/, " -mmt", s); sub(/-mt/, " -mmt=", s); return "7z -mx=" s }
  if (t ~ /^zstd-/) { s = substr(t, 6); sub(/-T/, " -T", s); return "zstd -" s }
  return t
}
NR == 1 { next }
{
  k = $2 SUBSEP $3
  input[$2] = $5
  if ($4 != "ok") { fail[k] = $4; next }
  ct = use_cpu ? $8 : $7; dt = use_cpu ? $11 : $10
  if (ct < 0.001) ct = 0.001; if (dt < 0.001) dt = 0.001
  size[k] = size[k] " " $6; ctime[k] = ctime[k] " " ct; dtime[k] = dtime[k] " " dt
  crss[k] = crss[k] " " $9; drss[k] = drss[k] " " $12
  ccpu[k] = ccpu[k] " " $8; dcpu[k] = dcpu[k] " " $11
  rc[$1 SUBSEP $2 SUBSEP $3] = ct; rd[$1 SUBSEP $2 SUBSEP $3] = dt
  tt = $14 + 0; if (tt < 0.001) tt = 0.001
  ttime[k] = ttime[k] " " tt; rt[$1 SUBSEP $2 SUBSEP $3] = tt; rsum[$1 SUBSEP $2 SUBSEP $3] = $15
  if ($13 + 0 > 0) rd1[$1 SUBSEP $2 SUBSEP $3] = $13 / ($10 < 0.001 ? 0.001 : $10)
  rsize[$1 SUBSEP $2 SUBSEP $3] = $6; rcrss[$1 SUBSEP $2 SUBSEP $3] = $9
  runs[$1] = 1
}
END {
  nt = split(order, T, " "); nn = split(torder, O, " ")
  printf "%-11s %-16s %12s %7s %9s %9s %9s %8s %8s %8s %8s\n", "target", "tool", "size", "ratio", "comp MB/s", "dec MB/s", "test MB/s", "c CPU s", "d CPU s", "c RSS MB", "d RSS MB"
  for (i = 1; i <= nt; i++) {
    t = T[i]
    printf "%-11s %-16s %12d %7s %9s %9s %9s %8s %8s %8s %8s\n", t, "(input)", input[t], "", "", "", "", "", "", "", ""
    for (j = 1; j <= nn; j++) {
      k = t SUBSEP O[j]
      if (k in fail) { printf "%-11s %-16s %12s %s\n", "", name(O[j]), "-", fail[k]; continue }
      if (!(k in size)) continue
      s = median(size[k])
      printf "%-11s %-16s %12d %7.3f %9.2f %9.2f %9.2f %8.2f %8.2f %8.1f %8.1f\n", "", name(O[j]), s, input[t] / s,
        input[t] / 1e6 / median(ctime[k]), input[t] / 1e6 / median(dtime[k]), input[t] / 1e6 / median(ttime[k]),
        median(ccpu[k]), median(dcpu[k]),
        median(crss[k]) / 1024, median(drss[k]) / 1024
    }
  }
  # Speed of each nza32 level relative to each peer: peer time / nza32 time in
  # the same run, median over the runs. Above 1 means nza32 is faster.
  for (i = 1; i <= nt; i++) {
    t = T[i]; header = 0
    for (a = 1; a <= nn; a++) {
      if (O[a] !~ /^nza-/ || !((t SUBSEP O[a]) in size)) continue
      if (!header) {
        printf "\nspeed ratio nza32/peer on %s (peer time / nza32 time, same run, median; comp | dec)\n", t
        printf "%-16s", ""
        for (b = 1; b <= nn; b++) if (O[b] !~ /^nza-/ && ((t SUBSEP O[b]) in size)) printf " %16s", name(O[b])
        printf "\n"; header = 1
      }
      printf "%-16s", name(O[a])
      for (b = 1; b <= nn; b++) {
        if (O[b] ~ /^nza-/ || !((t SUBSEP O[b]) in size)) continue
        lc = ""; ld = ""
        for (r in runs) {
          ka = r SUBSEP t SUBSEP O[a]; kb = r SUBSEP t SUBSEP O[b]
          if ((ka in rc) && (kb in rc)) { lc = lc " " rc[kb] / rc[ka]; ld = ld " " rd[kb] / rd[ka] }
        }
        printf "    %6.2f|%6.2f", median(lc), median(ld)
      }
      printf "\n"
    }
  }
  # Speed goals: sizes of input against an earlier build (--old), one
  # large file on several threads, -mx on four threads, the test speed.
  if (("big" SUBSEP "nza-m2") in size || ("s1m" SUBSEP "nza-m2p") in size || ("total" SUBSEP "nza-m2p") in size) {
    printf "\nspeed goals (measured, median ratio of the runs [lowest-highest] | target)\n"
    ns = split("s100k s1m s12m total", S, " "); nl = split("m1 m2 mh", L, " ")
    for (i = 1; i <= ns; i++) for (j = 1; j <= nl; j++) for (w = 1; w <= 2; w++)
      goal((w == 1 ? "c -" : "t -") L[j] " -t1 of " S[i] ", -i0 vs the old build", S[i], "nza-" L[j] "p", "old-" L[j], (w == 1 ? "c" : "t"), 1.0)
    goal("c -m2 of big, -t2 vs -t1", "big", "nza-m2-t2", "nza-m2", "c", 1.6)
    goal("c -m2 of big, -t4 vs -t1", "big", "nza-m2-t4", "nza-m2", "c", 1.8)
    same("archives of big, -m2 -t1 = -t2 = -t4", "big", "nza-m2", "nza-m2-t2", "nza-m2-t4")
    goal("c -mx of big, -t4 vs -t1", "big", "nza-mx-t4", "nza-mx", "c", 3.0)
    same("archives of big, -mx -t1 = -t4", "big", "nza-mx", "nza-mx-t4", "")
    sizegoal("size of big, -mx vs -mx of the old build", "big", "nza-mx", "old-mx", 1.003)
    goal("c -mx -t1 of text vs 7z -mx=9 -mmt=1", "text", "nza-mx", "7z-9", "c", 1.0)
    goal("c -mx -t1 of exe vs 7z -mx=9 -mmt=1", "exe", "nza-mx", "7z-9", "c", 1.0)
    sizegoal("size of text, -mx vs -mx of the old build", "text", "nza-mx", "old-mx", 1.0)
    sizegoal("size of exe, -mx vs -mx of the old build", "exe", "nza-mx", "old-mx", 1.0)
    goal("t -t1 of total -m2 -i0 vs xz -6 (xz -d)", "total", "nza-m2p", "xz-6", "t", 2.0)
    goal("t -t1 of total -mh -i0 vs 7z -mx=9 (7z t)", "total", "nza-mhp", "7z-9", "t", 1.8)
    goal("c -m2 of total, -t4 vs -t1", "total", "nza-m2-t4", "nza-m2", "c", 2.9)
    selfgoal("x of the -m2 -t4 archive of total, -t4 vs -t1", "total", "nza-m2-t4", 3, 1)
  }
  # The speed and memory goals of the project, checked on the whole corpus.
  t = "total"
  if (!((t SUBSEP "nza-m1") in size || (t SUBSEP "nza-m2") in size || (t SUBSEP "nza-m3") in size || (t SUBSEP "nza-mh") in size)) exit
  printf "\ngoals on %s (measured | target)\n", t
  goal("decompression, nza32 -m2 vs xz -6 (xz -d)", t, "nza-m2", "xz-6", "d", 1.5)
  goal("decompression, nza32 -mh vs xz -9 (xz -d)", t, "nza-mh", "xz-9", "d", 1.5)
  goal("decompression, nza32 -m2 vs 7z -mx=5 (7z x)", t, "nza-m2", "7z-5", "d", 1.2)
  goal("decompression, nza32 -mh vs 7z -mx=9 (7z x)", t, "nza-mh", "7z-9", "d", 1.2)
  goal("compression, nza32 -m1 vs xz -1", t, "nza-m1", "xz-1", "c", 4)
  goal("compression, nza32 -m2 vs xz -6", t, "nza-m2", "xz-6", "c", 5)
  goal("compression, nza32 -mh vs 7z -mx=9", t, "nza-mh", "7z-9", "c", 3)
  # Several threads: -t4 against one thread (run under taskset -c with 4
  # processors for the 4-core goals), -t against the peers on all their threads.
  goal("compression, nza32 -m2 -t4 vs nza32 -m2", t, "nza-m2-t4", "nza-m2", "c", 3)
  goal("compression, nza32 -mh -t4 vs nza32 -mh", t, "nza-mh-t4", "nza-mh", "c", 3)
  sizegoal("size, nza32 -m2 -t4 vs nza32 -m2", t, "nza-m2-t4", "nza-m2", 1.01)
  sizegoal("size, nza32 -mh -t4 vs nza32 -mh", t, "nza-mh-t4", "nza-mh", 1.01)
  goal("compression, nza32 -m2 -t vs zstd -19 -T0", t, "nza-m2-t", "zstd-19-T0", "c", 1)
  goal("compression, nza32 -m2 -t vs xz -6 -T0", t, "nza-m2-t", "xz-6-T0", "c", 10)
  goal("compression, nza32 -m2 -t vs 7z -mx=5 (its threads)", t, "nza-m2-t", "7z-5-mt", "c", 10)
  sizegoal("size, nza32 -m2 -t vs zstd -19 -T0", t, "nza-m2-t", "zstd-19-T0", 1)
  sizegoal("size, nza32 -m2 -t vs xz -6 -T0", t, "nza-m2-t", "xz-6-T0", 1)
  sizegoal("size, nza32 -m2 -t vs 7z -mx=5 (its threads)", t, "nza-m2-t", "7z-5-mt", 1)
  selfgoal("extraction of the -m2 -t4 archive, x -t1 vs x -t4", t, "nza-m2-t4", 3, 1)
  selfgoal("peak RSS of c -m2 -t4 vs c -m2 (-d32)", t, "nza-m2-t4", 4, 0)
  goal("compression, nza32 -mx vs 7z -mx=9", t, "nza-mx", "7z-9", "c", 1)
  # -mh time / -mx time: -mx archives decode at most 3% slower.
  goal("decompression, nza32 -mx vs nza32 -mh", t, "nza-mx", "nza-mh", "d", 0.97)
  # Sizes of -mx against -mh, class by class (the goals of the strongest level).
  smaller("text", "nza-mx", "nza-mh", 5); smaller("exe", "nza-mx", "nza-mh", 3)
  smaller("structured", "nza-mx", "nza-mh", 4); smaller("image", "nza-mx", "nza-mh", 0.5)
  smaller("total", "nza-mx", "nza-mh", 2.5)
  smaller("total", "nza-mx", "7z-9", 0); smaller("total", "nza-mx", "xz-9e", 0)
  for (j = 1; j <= nn; j++) {
    if (O[j] !~ /^nza-/) continue
    k = "compressed" SUBSEP O[j]
    # Already-compressed files are mostly nearly-incompressible pieces, which
    # the format codes with LZ (literals), not as stored blocks; the speed of
    # stored blocks is measured on random data by bench/degenerate.sh.
    if (k in dtime) printf "  %-48s %8.1f MB/s | (information; stored blocks: bench/degenerate.sh, >= 500 MB/s)\n", \
      "decompression of class compressed, " name(O[j]), input["compressed"] / 1e6 / median(dtime[k])
  }
  if (nza_opts !~ /-d/) for (j = 1; j <= nn; j++) {
    k = t SUBSEP O[j]
    if (O[j] !~ /^nza-/ || O[j] ~ /-t[0-9]*$/ || !(k in crss)) continue  # one thread
    m = median(crss[k]) / 1024; if (median(drss[k]) / 1024 > m) m = median(drss[k]) / 1024
    if (O[j] == "nza-mx") {
      # The binary tree: 8 bytes per window byte, on top of the window and tables.
      printf "  %-48s %8.1f MB   | <= 400 MB (-d32: window, tree, tables)  %s\n", "peak RSS, " name(O[j]), m, (m <= 400 ? "met" : "NOT met")
      continue
    }
    printf "  %-48s %8.1f MB   | <= 75 MB (-d32: window, main table and 8 MB)  %s\n", "peak RSS, " name(O[j]), m, (m <= 75 ? "met" : "NOT met")
  }
}
function smaller(t, a, b, target,   v) {
  if (!((t SUBSEP a) in size) || !((t SUBSEP b) in size)) return
  v = 100 * (1 - median(size[t SUBSEP a]) / median(size[t SUBSEP b]))
  printf "  %-48s %7.2f%%      | >= %.1f%%  %s\n", "size on " t ", " name(a) " smaller than " name(b), v, target, (v >= target ? "met" : "NOT met")
}
# size of a over size of b in the same run, median over the runs; at most target.
function sizegoal(label, t, a, b, target,   l, r, ka, kb, v) {
  if (!((t SUBSEP a) in size) || !((t SUBSEP b) in size)) { printf "  %-48s %8s      | <= %.3fx\n", label, "n/a", target; return }
  l = ""
  for (r in runs) { ka = r SUBSEP t SUBSEP a; kb = r SUBSEP t SUBSEP b; if ((ka in rsize) && (kb in rsize)) l = l " " rsize[ka] / rsize[kb] }
  v = median(l)
  printf "  %-48s %8.4fx     | <= %.3fx  %s\n", label, v, target, (v <= target ? "met" : "NOT met")
}
# atLeast: x -t1 time over x -t time of a (rd1); else peak RSS of c
# of a over that of its one-thread row, at most target.
function selfgoal(label, t, a, target, atLeast,   l, r, ka, kb, v, b) {
  b = a; sub(/-t[0-9]*$/, "", b)
  if (!((t SUBSEP a) in size) || (!atLeast && !((t SUBSEP b) in size))) { printf "  %-48s %8s      | %s %.1fx\n", label, "n/a", (atLeast ? ">=" : "<="), target; return }
  l = ""
  for (r in runs) {
    ka = r SUBSEP t SUBSEP a; kb = r SUBSEP t SUBSEP b
    if (atLeast && (ka in rd1)) l = l " " rd1[ka]
    if (!atLeast && (ka in rcrss) && (kb in rcrss) && rcrss[kb] > 0) l = l " " rcrss[ka] / rcrss[kb]
  }
  v = median(l)
  if (atLeast) printf "  %-48s %7.2fx      | >= %.1fx  %s\n", label, v, target, (v >= target ? "met" : "NOT met")
  else printf "  %-48s %7.2fx      | <= %.1fx  %s\n", label, v, target, (v <= target ? "met" : "NOT met")
}
function goal(label, t, a, b, which, target,   lc, r, ka, kb, v) {
  if (!((t SUBSEP a) in size) || !((t SUBSEP b) in size)) { printf "  %-48s %8s      | >= %.1fx\n", label, "n/a", target; return }
  lc = ""
  for (r in runs) {
    ka = r SUBSEP t SUBSEP a; kb = r SUBSEP t SUBSEP b
    if ((ka in rc) && (kb in rc)) lc = lc " " (which == "c" ? rc[kb] / rc[ka] : which == "t" ? rt[kb] / rt[ka] : rd[kb] / rd[ka])
  }
  v = median(lc)
  printf "  %-48s %7.2fx %s | >= %.1fx  %s\n", label, v, range(lc), target, (v >= target ? "met" : "NOT met")
}
function range(list,   n, a, i, lo, hi) {
  n = split(list, a, " "); if (n < 2) return ""
  lo = hi = a[1] + 0
  for (i = 2; i <= n; i++) { if (a[i] + 0 < lo) lo = a[i] + 0; if (a[i] + 0 > hi) hi = a[i] + 0 }
  return sprintf("[%.2f-%.2f]", lo, hi)
}
# Whether the archives of up to three tools on t were the same bytes in every run.
function same(label, t, a, b, c,   r, k, ref, n, diff) {
  n = 0; diff = 0
  for (k in rsum) {
    split(k, parts, SUBSEP)
    if (parts[2] != t || (parts[3] != a && parts[3] != b && parts[3] != c)) continue
    if (n++ == 0) ref = rsum[k]; else if (rsum[k] != ref) diff = 1
  }
  if (n < 2) { printf "  %-48s %8s      | identical\n", label, "n/a"; return }
  printf "  %-48s %14s | identical  %s\n", label, (diff ? "different" : "identical"), (diff ? "NOT met" : "met")
}' "$raw" > "$resdir/table.body"

{ cat "$resdir/header.txt"; echo; cat "$resdir/table.body"; } > "$resdir/table.txt"
rm -f "$resdir/table.body"
echo
cat "$resdir/table.txt"
echo
echo "(raw timings: $raw)"
