#!/usr/bin/env bash
# Builds Sentoria twice (Release, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both builds, then runs each fuzz target for a fixed number of inputs. Installs the
# Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-14-dev

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== Release build =="
run_build build/release -DCMAKE_BUILD_TYPE=Release
echo "== Sanitizer build (address, undefined, leaks) =="
run_build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSENTORIA_SANITIZE=ON -DSENTORIA_BUILD_BENCH=OFF
echo "== Fuzz targets (libFuzzer, address, undefined) =="
scripts/fuzz.sh
