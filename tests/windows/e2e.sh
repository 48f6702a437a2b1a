#!/usr/bin/env bash
# End-to-end checks of the Windows build under wine: Windows path forms
# (Z:\..., drive-relative C:x, r:\out output directories, backslash patterns),
# and archives crossing between the Linux and the Windows build byte for byte.
#
# usage: tests/windows/e2e.sh path/to/nza32.exe path/to/nza32
#
# Uses $WINEPREFIX when set (it is created when missing), otherwise a
# temporary prefix that is removed afterwards. Ends with "N passed, N failed";
# the exit status is 0 only when nothing failed.
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 nza32.exe nza32" >&2
  exit 2
fi
WIN_EXE=$(readlink -f "$1")
LIN_EXE=$(readlink -f "$2")
for f in "$WIN_EXE" "$LIN_EXE"; do
  [ -f "$f" ] || { echo "missing: $f" >&2; exit 2; }
done
WINE=$(command -v wine64 || command -v wine || true)
[ -n "$WINE" ] || { echo "wine is not installed" >&2; exit 2; }

export WINEDEBUG=-all
export LC_ALL=C.UTF-8
W=$(mktemp -d /tmp/nza-e2e.XXXXXX)
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$W/prefix"
fi
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 2; }
fi
# One wine server for all runs of this script, so each run starts fast.
wineserver -p >/dev/null 2>&1

# Drive r: is a temporary folder, as in the usage text's r:\out examples.
RDRIVE="$W/rdrive"
mkdir -p "$RDRIVE"
RLINK="$WINEPREFIX/dosdevices/r:"
OLD_R=""
if [ -L "$RLINK" ]; then OLD_R=$(readlink "$RLINK"); fi
ln -sfn "$RDRIVE" "$RLINK"
# C: drive-relative forms need a directory on drive C.
CDIR="$WINEPREFIX/drive_c/nza-e2e.$$"

cleanup() {
  if [ -n "$OLD_R" ]; then ln -sfn "$OLD_R" "$RLINK"; else rm -f "$RLINK"; fi
  rm -rf "$CDIR"
  wineserver -k >/dev/null 2>&1
  rm -rf "$W"  # with a temporary prefix inside it
}
trap cleanup EXIT

PASSED=0
FAILED=0
ok() { PASSED=$((PASSED + 1)); echo "ok   $1"; }
bad() { FAILED=$((FAILED + 1)); echo "FAIL $1"; }
# check NAME COMMAND...: passes when the command succeeds.
check() {
  local name=$1
  shift
  if "$@" >"$W/check.out" 2>&1; then ok "$name"; else bad "$name"; sed 's/^/     /' "$W/check.out" | head -n 20; fi
}

# Runs the Windows build; its console text (CR LF lines) goes to $W/out.txt
# with the carriage returns removed, its exit status to $W/rc.
win() {
  "$WINE" "$WIN_EXE" "$@" </dev/null >"$W/out.raw" 2>&1
  echo $? >"$W/rc"
  tr -d '\r' <"$W/out.raw" >"$W/out.txt"
}
lin() {
  "$LIN_EXE" "$@" </dev/null >"$W/out.raw" 2>&1
  echo $? >"$W/rc"
  tr -d '\r' <"$W/out.raw" >"$W/out.txt"
}
out_has() { grep -qF -- "$1" "$W/out.txt"; }
rc_is() { [ "$(cat "$W/rc")" = "$1" ]; }
# The Windows spelling of a Linux path on wine's drive Z:.
zpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
listing() { grep -v -e '^ ' -e 'files in total' "$W/out.txt" | LC_ALL=C sort; }

# ---- the input tree: every file has its own extension, so that the sort by
# extension fixes the order completely and both builds write the same bytes.
SRC="$W/src"
mkdir -p "$SRC/d/t/sub/deep" "$SRC/e"
seq 1 20000 | sed 's/$/ lorem ipsum dolor sit amet/' >"$SRC/d/t/a.txt"
head -c 300000 "$LIN_EXE" >"$SRC/d/t/b.exe"
printf 'int main(void) { return 0; }\r\n' >"$SRC/d/t/sub/deep/c.c"
: >"$SRC/d/t/empty.dat"
printf 'spaces in a name\n' >"$SRC/d/t/sp ace.md"
printf 'unicode name\n' >"$SRC/d/$(printf '\303\274\346\227\245').utf"
seq 1 5000 | awk '{ printf "%d,%d,%d\n", $1, $1 * 3, $1 % 7 }' >"$SRC/e/x.csv"
head -c 65536 /dev/urandom >"$SRC/e/noise.rnd"
printf 'top level\n' >"$SRC/top.log"
UNAME="src/d/$(printf '\303\274\346\227\245').utf"
NFILES=$(find "$SRC" -type f | wc -l)

cd "$W" || exit 2

# ---- front end on Windows
win
check "no argument: banner and exit status 1" rc_is 1
win -h
# 21 lines on standard output; standard error points to --help.
"$WINE" "$WIN_EXE" -h </dev/null 2>/dev/null | tr -d '\r' >"$W/stdout.txt"
check "-h: usage text, exit status 0" bash -c "[ \$(cat '$W/rc') = 0 ] && [ \$(wc -l <'$W/stdout.txt') = 21 ] && grep -qF 'r:\\out.nza e:\\d\\t\\*' '$W/stdout.txt' && grep -qF -- '--help' '$W/out.txt'"
win l -p "$W/none.nza"
check "-p with input from NUL: no pause, the run ends" bash -c "! grep -q 'Press any key' '$W/out.txt' && grep -q 'files in total' '$W/out.txt'"
if command -v script >/dev/null 2>&1; then
  # On a terminal (wine makes it the console) the command interpreter's pause
  # waits for the key that arrives a second later.
  (sleep 1; printf '\n') | timeout 60 script -qec "'$WINE' '$WIN_EXE' l -p '$W/none.nza'" /dev/null >"$W/pause.txt" 2>&1
  check "-p on a console runs the command interpreter's pause" grep -q 'Press any key' "$W/pause.txt"
fi

# ---- the same archive bytes from both builds, at every level (plain
# blocks: file information holds owners, which only the Linux build has)
for opts in "-i0 -m1" "-i0 -m2" "-i0 -m3 -dk64" "-i0 -mh -fo"; do
  tag=$(printf '%s' "${opts#-i0 }" | tr -d ' -')
  lin c -r $opts "L$tag.nza" src
  win c -r $opts "W$tag.nza" src
  check "create -r $opts: Windows build writes the Linux build's bytes" cmp "L$tag.nza" "W$tag.nza"
done
win c -i0 -r "Wbs.nza" 'src\*'
check "create -r src\\*: same bytes as src" cmp Lm2.nza Wbs.nza
win l Wm2.nza
check "list shows the UTF-8 name as stored" out_has "$UNAME"

# ---- a UTF-8 name given on the command line reaches the file system
win c u.nza "$UNAME"
win x u.nza '*' 'r:\u'
check "a UTF-8 name as an argument is stored and extracted" cmp "$W/$UNAME" "$RDRIVE/u/$UNAME"
if command -v script >/dev/null 2>&1; then
  # On a console the names show as the characters they are, not as their bytes.
  timeout 60 script -qec "'$WINE' '$WIN_EXE' l '$W/u.nza'" /dev/null </dev/null >"$W/console.txt" 2>&1
  check "the console shows a UTF-8 name as such" grep -qF "$UNAME" "$W/console.txt"
fi

# ---- Linux archive extracted under Windows into r:\out
win x Lm2.nza '*' 'r:\out'
check "extract into r:\\out: all files reported" out_has "Extracted $NFILES file(s)."
check "extract into r:\\out: output paths begin with r:/out/" out_has "r:/out/src/d/t/a.txt"
check "extract into r:\\out: tree equals the input byte for byte" diff -r "$SRC" "$RDRIVE/out/src"
win x Lm2.nza '*' 'r:\deep\er\out\'
check "output directory with a trailing backslash (doubled separator)" bash -c "grep -qF 'r:/deep/er/out//src/top.log' '$W/out.txt' && diff -r '$SRC' '$RDRIVE/deep/er/out/src'"
LONGDIR="$(printf 'long%.0s' $(seq 1 30))\\$(printf 'deeper%.0s' $(seq 1 25))"
win x Lm2.nza '*.csv' "r:\\$LONGDIR"
check "output paths beyond 260 characters" cmp "$SRC/e/x.csv" "$RDRIVE/$(printf '%s' "$LONGDIR" | tr '\\' /)/src/e/x.csv"
mkdir -p "$W/slash"
win x Lm2.nza '*.csv' "$W/slash"
check "output directory beginning with / (root of the current drive)" cmp "$SRC/e/x.csv" "$W/slash/src/e/x.csv"
mkdir -p "$W/here" && cd "$W/here" || exit 2
win x ../Lm2.nza '*.log' 'out/'
check "a last argument like out/ is a pattern: extraction into the current directory" bash -c "[ -f '$W/here/src/top.log' ] && [ ! -e '$W/here/out' ]"
win x -orel ../Lm2.nza '*.log'
check "-orel extracts below a relative directory" bash -c "grep -qF 'rel/src/top.log' '$W/out.txt' && cmp '$SRC/top.log' '$W/here/rel/src/top.log'"
cd "$W" || exit 2
win x '-or:\o1\' Lm2.nza '*'
check "-or:\\o1\\ extracts below r:\\o1, without a doubled separator" bash -c "grep -qF 'r:/o1/src/d/t/a.txt' '$W/out.txt' && diff -r '$SRC' '$RDRIVE/o1/src'"
win x '-or:\o2' Lm2.nza '*.csv' 'r:\o3'
check "-o wins over a last argument r:\\o3, which is a pattern" bash -c "grep -qF 'Extracted 1 file(s).' '$W/out.txt' && grep -qF 'Note: extracting into r:/o2' '$W/out.txt' && cmp '$SRC/e/x.csv' '$RDRIVE/o2/src/e/x.csv' && [ ! -e '$RDRIVE/o3' ]"
win t Lm2.nza '*'
check "test of the Linux archive under Windows" out_has "Tested $NFILES file(s)."

# ---- Windows archive of a Z:\ tree extracted by the Linux build
win c -r "$(zpath "$W/z.nza")" "$(zpath "$SRC")"'\*'
check "create -r of a Z:\\ tree" out_has "Compressed $NFILES files"
STORED=${SRC#/}
win l z.nza
check "Z:\\ names are stored without the drive" out_has "$STORED/d/t/b.exe"
mkdir -p "$W/lz" && cd "$W/lz" || exit 2
lin x ../z.nza '*'
cd "$W" || exit 2
check "Linux build extracts the Windows archive byte for byte" diff -r "$SRC" "$W/lz/$STORED"

# ---- drive-relative C:x forms
mkdir -p "$CDIR/sub" && cp -r "$SRC" "$CDIR/src" && printf 'parent\n' >"$CDIR/up.log"
cd "$CDIR" || exit 2
win c -r 'C:c1.nza' 'C:src'
check "create -r C:src (drive-relative)" out_has "Compressed $NFILES files"
win l 'C:c1.nza'
check "C:src names are stored as ./src/..." out_has "./src/d/t/a.txt"
mkdir -p "$W/lc" && cd "$W/lc" || exit 2
lin x "$CDIR/c1.nza" '*'
check "C:src archive extracted by the Linux build" diff -r "$SRC" "$W/lc/src"
cd "$CDIR/sub" || exit 2
win c 'C:..\c2.nza' 'C:..'
win l "$CDIR/c2.nza"
check "create C:.. scans the parent directory of drive C's current one" bash -c "grep -q '^up.log' '$W/out.txt' && ! grep -qF '../up.log' '$W/out.txt'"
win c 'C:\'"$(basename "$CDIR")"'\c3.nza' 'C:/'"$(basename "$CDIR")"'/src/e/*.csv'
win l "$CDIR/c3.nza"
check "create C:/dir/... stores the path without the drive" out_has "$(basename "$CDIR")/src/e/x.csv"
cd "$W" || exit 2

# ---- backslash patterns
cd "$W" || exit 2
win c bs.nza 'src\d\t\*'
win l bs.nza
check "create src\\d\\t\\* takes that directory's files only" bash -c "[ \"\$(grep -c '^src/d/t/' '$W/out.txt')\" = 4 ] && ! grep -q 'sub/' '$W/out.txt'"
win x bs.nza 'src\d\t\*' 'r:\bs1'
check "extract pattern src\\d\\t\\* matches no stored name" out_has "Extracted 0 file(s)."
win x bs.nza '*d\t\*' 'r:\bs2'
check "extract pattern *d\\t\\* matches across / after a star" bash -c "grep -qF 'Extracted 4 file(s).' '$W/out.txt' && cmp '$SRC/d/t/b.exe' '$RDRIVE/bs2/src/d/t/b.exe'"
win x bs.nza 'src/d/t/sp ace.md' 'r:\bs3'
check "extract one file by its name" bash -c "grep -qF 'Extracted 1 file(s).' '$W/out.txt' && cmp '$SRC/d/t/sp ace.md' '$RDRIVE/bs3/src/d/t/sp ace.md' && [ \$(find '$RDRIVE/bs3' -type f | wc -l) = 1 ]"

# ---- a name given with ../ is stored without it, and extracts below the
# output directory
mkdir -p "$W/inner" && cd "$W/inner" || exit 2
lin c ../up.nza ../src/top.log
cd "$W" || exit 2
win x up.nza '*' 'r:\up'
check "a name given with ../ extracts below the output directory under Windows" bash -c "grep -qF 'Extracted 1 file(s).' '$W/out.txt' && [ -f '$RDRIVE/up/src/top.log' ] && [ ! -e '$RDRIVE/src' ]"
win t up.nza '*'
check "that name is tested" out_has "Tested 1 file(s)."

# ---- append: Windows adds a block to a Linux archive, Linux reads both
cp Lm2.nza La.nza && cp Lm2.nza Wa.nza
lin a -i0 La.nza 'src/e/*'
win a -i0 Wa.nza 'src\e\*'
check "append from Windows writes the Linux build's bytes" cmp La.nza Wa.nza
lin l Wa.nza
check "Linux build lists both blocks of the appended archive" out_has "$((NFILES + 2)) files in total."

# ---- threads: blocks decoded at once, and groups compressed at once
win x -t4 Wa.nza '*' 'r:\tx'
check "x -t4 of the two-block archive extracts both blocks" bash -c "grep -qF 'Extracted $((NFILES + 2)) file(s).' '$W/out.txt' && diff -r '$SRC' '$RDRIVE/tx/src'"
mkdir -p "$W/big"
for i in $(seq 1 36); do yes "group $i of a threaded create" | head -c 1048576 >"$W/big/part$i.txt"; done
cd "$W/big" || exit 2
lin c -i0 -m1 -t4 ../Lt.nza '*'
win c -i0 -m1 -t4 ../Wt.nza '*'
cd "$W" || exit 2
check "c -t4: Windows build writes the Linux build's bytes (several blocks)" bash -c "cmp Lt.nza Wt.nza && [ \$(od -An -tu4 -j4 -N4 Lt.nza) -gt 1 ]"

# ---- a directory link back to an ancestor is entered once
mkdir -p "$W/cyc/a" && printf 'once\n' >"$W/cyc/a/f.txt" && ln -s .. "$W/cyc/a/back"
cd "$W/cyc" || exit 2
win c -r ../cyc.nza a
check "create -r through a link cycle ends and stores each file once" out_has "Compressed 1 files"
cd "$W" || exit 2

# ---- -i across the builds: times, the read-only attribute, CRCs
mkdir -p "$W/fi/k"
printf 'kept\n' >"$W/fi/k/ro.txt"
printf 'written\n' >"$W/fi/k/rw.txt"
touch -d '2001-02-03 04:05:06 UTC' "$W/fi/k/ro.txt" "$W/fi/k/rw.txt"
chmod 444 "$W/fi/k/ro.txt"
cd "$W/fi" || exit 2
win c -i -r ../fi-w.nza k
check "create -i under Windows" out_has "Compressed 2 files"
lin x "$W/fi-w.nza" '*' "$W/fi-l"
check "Linux build restores the Windows times, read-only as 0444" bash -c "rc=\$(cat '$W/rc'); [ \$rc = 0 ] && cmp k/ro.txt '$W/fi-l/k/ro.txt' && [ \$(stat -c %a '$W/fi-l/k/ro.txt') = 444 ] && [ \$(stat -c %a '$W/fi-l/k/rw.txt') = 644 ] && [ \$(stat -c %Y '$W/fi-l/k/rw.txt') = 981173106 ]"
lin c -i -r ../fi-l.nza k
# (Their bytes differ: the Linux build keeps owners, the Windows build none.)
win l ../fi-w.nza
cp "$W/out.txt" "$W/fi-wl.txt"
win l ../fi-l.nza
check "create -i stores the same names under both builds" diff "$W/fi-wl.txt" "$W/out.txt"
win x ../fi-l.nza '*' "$(zpath "$W/fi-x")"
check "Windows build restores the times of a Linux -i archive" bash -c "rc=\$(cat '$W/rc'); [ \$rc = 0 ] && cmp k/rw.txt '$W/fi-x/k/rw.txt' && [ \$(stat -c %Y '$W/fi-x/k/rw.txt') = 981173106 ]"
win t ../fi-l.nza '*'
check "Windows build checks the CRCs of a Linux -i archive" bash -c "[ \$(cat '$W/rc') = 0 ] && grep -qF 'Tested 2 file(s).' '$W/out.txt'"
cd "$W" || exit 2

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]
