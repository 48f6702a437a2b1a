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
