#!/usr/bin/env bash
# Builds Sentoria three times and runs its tests in each build: Release (every test, the Python
# module's pytest tests among them), with AddressSanitizer + UndefinedBehaviorSanitizer (every test
# but the Python module's, which CMake leaves out of sanitizer builds: the module runs inside an
# interpreter without the sanitizers' run-time libraries), and with ThreadSanitizer (clang; the
# core and command tests, the console tool's whole-process tests among them, without the window);
# then runs each fuzz target for a fixed number of inputs. Installs the Debian packages it needs
# when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-14-dev

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS=halt_on_error=1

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
echo "== Thread sanitizer build (core and command tests) =="
CC=clang CXX=clang++ run_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSENTORIA_SANITIZE_THREADS=ON -DSENTORIA_BUILD_BENCH=OFF -DSENTORIA_BUILD_WINDOW=OFF
echo "== Fuzz targets (libFuzzer, address, undefined) =="
scripts/fuzz.sh
