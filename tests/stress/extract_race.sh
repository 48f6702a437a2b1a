#!/usr/bin/env bash
# Two archives extracted into one directory at the same time, round after
# round: archive A plants links (to a file and to a directory outside the
# output) under names where archive B writes files with mode 0777 and makes
# links of its own. Whatever the interleaving, nothing outside the output
# directory may change: the file outside keeps mode 0600 and its bytes, and
# the directory outside stays empty.
#
#   tests/stress/extract_race.sh NZA32 [ROUNDS] [ENTRIES]
#
# ROUNDS (default 12) rounds of ENTRIES (default 300) names each, each side
# extracting four times in a round; every run of nza32 is bounded by 60
# seconds. Exits 1 at the first round that changed
# something outside, 0 when none did. Not part of the default test suite:
# CTest runs it as Stress.ExtractRace with `ctest -C Stress -L stress`.
set -euo pipefail
nza=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rounds=${2:-12}
entries=${3:-300}
work=$(mktemp -d "${TMPDIR:-/tmp}/nza-race.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The trees, made without a process per name.
python3 - "$work" "$entries" <<'PY'
import os, sys
work, n = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(work, "outside/dir"))
for side in ("a", "b"):
    os.makedirs(os.path.join(work, side))
with open(os.path.join(work, "outside/secret"), "w") as f:
    f.write("secret\n")
os.chmod(os.path.join(work, "outside/secret"), 0o600)
for i in range(n):
    os.symlink(os.path.join(work, "outside/secret"), os.path.join(work, "a", "f%d" % i))
    os.symlink(os.path.join(work, "outside/dir"), os.path.join(work, "a", "p%d" % i))
    with open(os.path.join(work, "b", "f%d" % i), "w") as f:
        f.write("file %d\n" % i)
    os.chmod(os.path.join(work, "b", "f%d" % i), 0o777)
    os.makedirs(os.path.join(work, "b", "p%d" % i))
    os.symlink("target%d" % i, os.path.join(work, "b", "p%d" % i, "l"))
PY
(cd "$work/a" && "$nza" c -q -i -r ../a.nza '*' >/dev/null 2>&1) || { echo "extract_race: cannot make archive A" >&2; exit 2; }
(cd "$work/b" && "$nza" c -q -i -r ../b.nza '*' >/dev/null 2>&1) || { echo "extract_race: cannot make archive B" >&2; exit 2; }

failed=0
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/out"
  mkdir "$work/out"
  # Each side extracts its archive several times over, so that the end of
  # one run (where links are made) meets the middle of the other's.
  (cd "$work/out" && for ((k = 0; k < 4; k++)); do timeout 60 "$nza" x ../a.nza '*' >/dev/null 2>&1 || true; done) &
  first=$!
  (cd "$work/out" && for ((k = 0; k < 4; k++)); do timeout 60 "$nza" x ../b.nza '*' >/dev/null 2>&1 || true; done) &
  second=$!
  wait "$first" || true
  wait "$second" || true
  mode=$(stat -c %a "$work/outside/secret")
  planted=$(find "$work/outside/dir" -mindepth 1 | wc -l)
  if [ "$mode" != 600 ] || [ "$planted" != 0 ] || [ "$(cat "$work/outside/secret")" != secret ]; then
    echo "round $round: outside changed: secret mode $mode, $planted entries made in the directory outside" >&2
    failed=1
    break
  fi
done
if [ "$failed" = 0 ]; then
  echo "extract_race: $rounds rounds, nothing outside changed"
  echo "$rounds passed, 0 failed"
fi
exit "$failed"
