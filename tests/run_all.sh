#!/usr/bin/env bash
# Builds nza32 and its tests in a fresh build directory and runs every test.
# Used by CI (.ci/run) and by developers: tests/run_all.sh from the repo root.
#
# Each stage is a separate marked section; later stages (a sanitizer build,
# short fuzz runs, a Windows cross build) are appended as sections of their own.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
BUILD_DIR="${NZA_BUILD_DIR:-build-all}"
JOBS="${NZA_JOBS:-2}"

# ---------------------------------------------------------------------------
# Section: tools. A fresh machine may lack the compiler, CMake or GoogleTest;
# install them from the distribution when we can.
# ---------------------------------------------------------------------------
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v c++ >/dev/null 2>&1 || missing+=(g++)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
if [ "${#missing[@]}" -gt 0 ]; then
  if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
    echo "== installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing tools: ${missing[*]} (install them, then run again)" >&2
    exit 1
  fi
fi
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

# ---------------------------------------------------------------------------
# Section: release build and the whole test suite.
# ---------------------------------------------------------------------------
echo "== build ($BUILD_DIR)"
rm -rf "$BUILD_DIR"
cmake -S . -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j"$JOBS"
echo "== tests"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS"

# ---------------------------------------------------------------------------
# Section: sanitizers. The whole test suite again, built with AddressSanitizer
# and UndefinedBehaviorSanitizer (the corruption matrix runs the sanitized
# nza32 as well). NZA_SKIP_SANITIZE=1 skips it.
# ---------------------------------------------------------------------------
if [ "${NZA_SKIP_SANITIZE:-0}" = 1 ]; then
  echo "== sanitizer build skipped (NZA_SKIP_SANITIZE=1)"
else
  ASAN_DIR="${NZA_ASAN_BUILD_DIR:-build-asan}"
  echo "== sanitizer build ($ASAN_DIR)"
  rm -rf "$ASAN_DIR"
  cmake -S . -B "$ASAN_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNZA_SANITIZE=ON
  cmake --build "$ASAN_DIR" -j"$JOBS"
  echo "== tests under ASan and UBSan"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    ctest --test-dir "$ASAN_DIR" --output-on-failure -j"$JOBS"
fi

# ---------------------------------------------------------------------------
# Section: short fuzzing runs. Each libFuzzer target (fuzz/) for
# NZA_FUZZ_SECONDS seconds (default 20) from its generated seeds and saved
# findings; skipped with a message when clang's libFuzzer is not available.
# NZA_SKIP_FUZZ=1 skips it.
# ---------------------------------------------------------------------------
if [ "${NZA_SKIP_FUZZ:-0}" = 1 ]; then
  echo "== fuzzing skipped (NZA_SKIP_FUZZ=1)"
else
  NZA_FUZZ_DIR="${NZA_FUZZ_BUILD_DIR:-build-fuzz-ci}" NZA_JOBS="$JOBS" bash fuzz/run_fuzz.sh "${NZA_FUZZ_SECONDS:-20}"
fi
