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
# Wanted, not required: groff and man render the manual page for its check
# (Install.ManPage, skipped without groff); lintian checks the Debian package
# (Install.DebianPackage, which leaves it out without lintian); bash-completion's
# loader is tried on the completion file (Install.BashCompletion, which leaves
# it out without the package).
optional=()
command -v groff >/dev/null 2>&1 || optional+=(groff-base)
command -v man >/dev/null 2>&1 || optional+=(man-db)
command -v lintian >/dev/null 2>&1 || optional+=(lintian)
[ -f /usr/share/bash-completion/bash_completion ] || optional+=(bash-completion)
if [ "${#optional[@]}" -gt 0 ]; then
  if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
    echo "== installing: ${optional[*]}"
    updated=0
    # One at a time, so that one the archive lacks leaves the others in.
    for package in "${optional[@]}"; do
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null 2>&1 && continue
      [ $updated = 1 ] || { apt-get update -qq >/dev/null 2>&1 || true; updated=1; }
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null 2>&1 ||
        echo "== could not install $package: the check that needs it will be skipped"
    done
  else
    echo "== not installed: ${optional[*]}: the checks that need them will be skipped"
  fi
fi
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

# ---------------------------------------------------------------------------
# Section: layers. Every include in the product points down the layers
# (tests/check_layers.sh); a moment's work, so it runs first.
# ---------------------------------------------------------------------------
bash tests/check_layers.sh

# ---------------------------------------------------------------------------
# Section: release build and the whole test suite.
# ---------------------------------------------------------------------------
echo "== build ($BUILD_DIR)"
rm -rf "$BUILD_DIR"
cmake -S . -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j"$JOBS"
echo "== tests (with the install tree, the Debian package and the manual page: Install.*)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS"

# ---------------------------------------------------------------------------
# Section: stress tests, outside the default suite (CTest configuration
# Stress, label stress): two archives extracted into one directory at once,
# bounded to 12 rounds (about a minute). NZA_SKIP_STRESS=1 skips it.
# ---------------------------------------------------------------------------
if [ "${NZA_SKIP_STRESS:-0}" = 1 ]; then
  echo "== stress tests skipped (NZA_SKIP_STRESS=1)"
else
  echo "== stress tests"
  ctest --test-dir "$BUILD_DIR" --output-on-failure -C Stress -L stress
fi

# ---------------------------------------------------------------------------
# Section: the portable select form. The bit-tree walks and the encoder's
# selects use conditional moves written in assembly on x86-64; the same code
# with NZA_CMOV_ASM=0 uses masks, as every other target does. Build that form
# here too and run the whole suite on it (the golden archives must come out
# byte for byte). NZA_SKIP_PORTABLE=1 skips it.
# ---------------------------------------------------------------------------
if [ "${NZA_SKIP_PORTABLE:-0}" = 1 ]; then
  echo "== portable select form skipped (NZA_SKIP_PORTABLE=1)"
else
  PORTABLE_DIR="${BUILD_DIR}-portable"
  echo "== build with the portable select form ($PORTABLE_DIR)"
  rm -rf "$PORTABLE_DIR"
  cmake -S . -B "$PORTABLE_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-DNZA_CMOV_ASM=0 \
    -DNZA_BUILD_BENCH=OFF
  cmake --build "$PORTABLE_DIR" -j"$JOBS"
  echo "== tests, portable select form"
  ctest --test-dir "$PORTABLE_DIR" --output-on-failure -j"$JOBS"
fi

# ---------------------------------------------------------------------------
# Section: the README's quick start, run as written in a copy of the tracked
# files: it builds the program alone, so it must not look for GoogleTest.
# ---------------------------------------------------------------------------
quick=$(sed -n '/^## Quick start/,/^## /{/^    cmake -S /{s/^    //;p;q}}' README.md)
if [ -z "$quick" ]; then
  echo "== quick start: no command found in README.md" >&2
  exit 1
elif ! command -v git >/dev/null 2>&1 || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "== quick start: skipped (not a git checkout)"
else
  quick_dir=$(mktemp -d /tmp/nza-quick-start.XXXXXX)
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$quick_dir"
  echo "== quick start: $quick"
  (cd "$quick_dir" && bash -c "$quick" >quick-start.log 2>&1) || { cat "$quick_dir/quick-start.log"; exit 1; }
  if grep -q '^GTest_DIR:' "$quick_dir/build/CMakeCache.txt" ||
     ! grep -q '^README.md$' "$quick_dir/quick-start.log"; then
    cat "$quick_dir/quick-start.log"
    echo "== quick start: looked for GoogleTest, or did not list the example" >&2
    exit 1
  fi
  rm -rf "$quick_dir"
fi

# ---------------------------------------------------------------------------
# Section: Windows build. nza32.exe and nza_tests.exe are cross-built with
# mingw-w64 (cmake/mingw-w64-x86_64.cmake), the unit tests run under wine, and
# tests/windows/e2e.sh runs nza32.exe under wine with Windows paths and crosses
# archives with the Linux build above. The cross compiler and wine are
# installed when missing and apt-get can get them; otherwise (or with
# NZA_SKIP_WINDOWS=1) the section is skipped with a message.
# ---------------------------------------------------------------------------
windows_tools_missing() {
  local m=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 ||
    m+=(g++-mingw-w64-x86-64)
  command -v wine >/dev/null 2>&1 || command -v wine64 >/dev/null 2>&1 || m+=(wine wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || m+=(googletest)
  echo "${m[@]}"
}
if [ "${NZA_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "== windows: skipped (NZA_SKIP_WINDOWS=1)"
else
  win_missing=$(windows_tools_missing)
  if [ -n "$win_missing" ] && command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
    echo "== windows: installing $win_missing"
    # shellcheck disable=SC2086  # a list of package names
    if ! DEBIAN_FRONTEND=noninteractive timeout 1200 apt-get install -y -qq $win_missing >/dev/null 2>&1; then
      timeout 300 apt-get update -qq >/dev/null 2>&1 || true
      DEBIAN_FRONTEND=noninteractive timeout 1200 apt-get install -y -qq $win_missing >/dev/null 2>&1 || true
    fi
    win_missing=$(windows_tools_missing)
  fi
  if [ -n "$win_missing" ]; then
    echo "== windows: skipped, missing: $win_missing"
  else
    WIN_BUILD_DIR="${BUILD_DIR}-windows"
    echo "== windows build ($WIN_BUILD_DIR)"
    rm -rf "$WIN_BUILD_DIR"
    cmake -S . -B "$WIN_BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
    cmake --build "$WIN_BUILD_DIR" -j"$JOBS" --target nza32 nza_tests
    win_prefix=$(mktemp -d /tmp/nza-wineprefix.XXXXXX)
    win_status=0
    (
      export WINEPREFIX="$win_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
      timeout 300 wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
      echo "== windows unit tests (wine)"
      # From a directory on wine's drive Z:, so that paths of this machine resolve.
      (cd "$WIN_BUILD_DIR" && timeout 900 wine tests/nza_tests.exe --gtest_brief=1) || exit 1
      echo "== windows end-to-end (wine)"
      timeout 900 bash tests/windows/e2e.sh "$WIN_BUILD_DIR/nza32.exe" "$BUILD_DIR/nza32" || exit 1
    ) || win_status=$?
    rm -rf "$win_prefix"
    [ "$win_status" = 0 ] || { echo "== windows: FAILED" >&2; exit "$win_status"; }
  fi
fi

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
# Section: short fuzzing runs. Each libFuzzer target (fuzz/) from its generated
# seeds and saved findings, for a fixed number of inputs from a fixed seed, so
# that every machine runs the same inputs (NZA_FUZZ_SECONDS=N fuzzes for N
# seconds per target instead); skipped with a message when clang's libFuzzer
# is not available. NZA_SKIP_FUZZ=1 skips it.
# ---------------------------------------------------------------------------
if [ "${NZA_SKIP_FUZZ:-0}" = 1 ]; then
  echo "== fuzzing skipped (NZA_SKIP_FUZZ=1)"
else
  NZA_FUZZ_DIR="${NZA_FUZZ_BUILD_DIR:-build-fuzz-ci}" NZA_JOBS="$JOBS" bash fuzz/run_fuzz.sh ${NZA_FUZZ_SECONDS:---runs}
fi
