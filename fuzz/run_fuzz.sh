#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and fuzzes each
# for a short time, starting from the generated seeds and the saved findings.
#   fuzz/run_fuzz.sh [seconds per target]      (default 20; NZA_FUZZ_DIR, NZA_JOBS)
#   fuzz/run_fuzz.sh --runs                    a fixed number of inputs per target
#                                              from a fixed seed (NZA_FUZZ_SEED,
#                                              default 1): the same inputs on every
#                                              machine, as CI runs it
# Exits 0 with a message when clang's libFuzzer is not available; otherwise
# non-zero when any target found a fault (the input is kept in
# <build>/fuzz/findings/<target>/; save it with fuzz/save_regression.sh).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
FIXED_RUNS=0
if [ "${1:-}" = "--runs" ]; then
  FIXED_RUNS=1
  shift
fi
SECONDS_PER_TARGET="${1:-20}"
SEED="${NZA_FUZZ_SEED:-1}"
# Inputs per target in --runs mode: about 20 seconds each on one core here.
runs_for() {
  case "$1" in
    archive) echo 3000 ;;
    decompress) echo 6000 ;;
    roundtrip) echo 800 ;;
  esac
}
# Longest input per target: round trips run to a few hundred KB, so that the
# window (32 KB to 256 KB) wraps.
max_len_for() {
  case "$1" in
    roundtrip) echo 393216 ;;
    *) echo 65536 ;;
  esac
}
FUZZ_DIR="${NZA_FUZZ_DIR:-build-fuzz}"
JOBS="${NZA_JOBS:-2}"

probe_dir="$(mktemp -d)"
trap 'rm -rf "$probe_dir"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe_dir/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1 ||
  ! clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" >/dev/null 2>&1; then
  echo "== fuzzing skipped: clang with libFuzzer is not available"
  exit 0
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
echo "== fuzz build ($FUZZ_DIR)"
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNZA_FUZZ=ON -DNZA_BUILD_TESTS=OFF >/dev/null
cmake --build "$FUZZ_DIR" -j"$JOBS" --target fuzz_archive fuzz_decompress fuzz_roundtrip fuzz_seeds

passed=0
failed=0
for target in archive decompress roundtrip; do
  corpus="$FUZZ_DIR/fuzz/run-corpus/$target"
  findings="$FUZZ_DIR/fuzz/findings/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  cp "$FUZZ_DIR/fuzz/corpus/$target/"* "$corpus/"
  log="$FUZZ_DIR/fuzz/$target.log"
  if [ "$FIXED_RUNS" = 1 ]; then
    limit=(-runs="$(runs_for "$target")" -seed="$SEED")
    echo "== fuzz_$target for ${limit[*]}"
  else
    limit=(-max_total_time="$SECONDS_PER_TARGET")
    echo "== fuzz_$target for ${SECONDS_PER_TARGET}s"
  fi
  if "$FUZZ_DIR/fuzz/fuzz_$target" "$corpus" "${limit[@]}" -rss_limit_mb=2048 \
    -timeout=20 -max_len="$(max_len_for "$target")" -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
    grep -E 'cov: .* ft: ' "$log" | tail -n 1 || true
    grep -E '^Done [0-9]+ runs' "$log" || true
    passed=$((passed + 1))
  else
    tail -n 60 "$log"
    echo "fuzz_$target FAILED: see $log and $findings/"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
