#!/usr/bin/env bash
# The bash completion (dist/bash-completion/nza32), sourced in a plain bash
# without the bash-completion package's helpers: a table of command lines and
# the words each completes to, in a scratch directory of known files. Then,
# where bash-completion is installed, that its loader finds the file by the
# name and place it is installed under (share/bash-completion/completions/).
#
#   tests/install/check_completion.sh dist/bash-completion/nza32
set -uo pipefail
[ $# = 1 ] || { echo "usage: $0 COMPLETION_FILE" >&2; exit 2; }
file=$(realpath "$1")
scratch=$(mktemp -d /tmp/nza-completion.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p out/deep restored src
touch backup.nza 'my backup.nza' notes.txt src/a.txt 'src/b*.txt'

# Completes the words of a command line (the last one is the word being
# typed, "" for a fresh one) in a bash that knows nothing but the file;
# prints the candidates, sorted, on one line.
complete_line() {
  bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _nza32 nza32 "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd "|"
  ' complete_line "$file" "$@"
}

# The candidates expected (| between them, sorted), then the command line up
# to the word being typed ('' for a fresh one).
failed=0
check() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: nza32 ${*:2}<TAB>: got '$got', expected '$want'"
    failed=1
  fi
}
check 'a|c|l|t|x' nza32 ''
check '--help|--version|-h' nza32 -
check '-k|-o|-p|-so|-t' nza32 x -
check '-k|-o|-p|-so|-t' nza32 X -
check '-u' nza32 a -u
check '-i|-i0' nza32 c -i
check '-d|-dk' nza32 c -d
check '-m1|-m2|-m3|-mh|-mx' nza32 c -m
check '-p|-v' nza32 l -
check '-oout/' nza32 x -oo
check 'backup.nza|my backup.nza|out|restored|src' nza32 l ''
check 'my backup.nza' nza32 c -r my
check 'notes.txt' nza32 a -i backup.nza n
check 'src/a.txt|src/b*.txt' nza32 c backup.nza src/
check 'restored' nza32 x backup.nza '*' r
check '' nza32 t backup.nza ''
[ $failed = 0 ] || exit 1
echo "plain bash: every completion as expected"

loader=/usr/share/bash-completion/bash_completion
if [ ! -f "$loader" ]; then
  echo "bash-completion is not installed: its loader not tried"
  exit 0
fi
mkdir -p share/bash-completion/completions
cp "$file" share/bash-completion/completions/nza32
found=$(XDG_DATA_DIRS="$scratch/share" BASH_COMPLETION_USER_DIR="$scratch/none" bash --norc --noprofile -c '
  source "$1" >/dev/null 2>&1
  _completion_loader nza32 >/dev/null 2>&1
  complete -p nza32' found "$loader")
if [ "$found" != "complete -F _nza32 nza32" ]; then
  echo "FAIL: bash-completion's loader gave '$found' for nza32"
  exit 1
fi
echo "bash-completion: its loader finds share/bash-completion/completions/nza32"
