#!/usr/bin/env bash
# Keeps a fuzz finding as a regression input: writes the file as hex text to
# fuzz/regressions/<target>/<name>.hex with a comment line, where the unit
# tests (FuzzRegressions.*) and the seed corpora pick it up.
#   fuzz/save_regression.sh <archive|decompress|roundtrip> <input file> <name> "<what it found>"
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ $# -eq 4 ] || { echo "usage: $0 <target> <input file> <name> <comment>" >&2; exit 1; }
out="fuzz/regressions/$1/$3.hex"
mkdir -p "$(dirname "$out")"
{
  echo "# $4"
  od -An -v -tx1 "$2" | tr -s ' \n' ' ' | fold -w 96 | sed 's/^ //'
  echo
} >"$out"
echo "wrote $out ($(wc -c <"$2") bytes)"
