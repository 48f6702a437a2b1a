#!/bin/bash
# Standard input through c -si and back through x -so, against the same bytes
# stored from a file: equal bytes after the round trip, and the peak memory
# (maximum resident set, from /usr/bin/time) of each run.
# Usage: bench/pipes.sh NZA32 [BYTES] [LEVEL ...]   (default 300000000, -m1 -m2)
set -euo pipefail
nza=$(readlink -f "$1")
bytes=${2:-300000000}
shift $(( $# >= 2 ? 2 : 1 ))
levels=("${@:--m1}")
[ $# -eq 0 ] && levels=(-m1 -m2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Mixed data: text, the system's programs and noise, over and over.
mixed() {
  # Each piece ends the loop once head has what it needs (its write fails).
  while :; do
    cat /usr/share/common-licenses/* 2>/dev/null || return 0
    head -c 4000000 /bin/bash || return 0
    head -c 2000000 /dev/urandom || return 0
    seq 1 300000 || return 0
  done
}
mixed | head -c "$bytes" > data.bin || true
peak() { /usr/bin/time -f %M -o "$1" "${@:2}"; }
for level in "${levels[@]}"; do
  peak file.kb "$nza" c "$level" -q file.nza data.bin >/dev/null
  peak si.kb sh -c "head -c $bytes data.bin | '$nza' c $level -q -sidata.bin si.nza >/dev/null"
  peak so.kb sh -c "'$nza' x -so si.nza '*' 2>/dev/null | cmp - data.bin"
  peak xfile.kb "$nza" x -oout file.nza '*' >/dev/null
  same=$(cmp -s file.nza si.nza && echo equal || echo DIFFERENT)
  printf '%s  %d bytes: c file %s KB, c -si %s KB (archives %s), x -so %s KB (cmp ok), x to file %s KB\n' \
    "$level" "$bytes" "$(cat file.kb)" "$(cat si.kb)" "$same" "$(cat so.kb)" "$(cat xfile.kb)"
  rm -rf out file.nza si.nza
done
