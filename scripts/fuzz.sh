#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each one from its seed corpus in tests/fuzz/corpus/<target>. By default every target runs a
# fixed number of inputs (the CI stage); give a time to fuzz longer:
#   scripts/fuzz.sh                 fixed runs per target
#   scripts/fuzz.sh --time=600      600 seconds per target
# New inputs that reach new code go to build/fuzz/found/<target>; an input that breaks a property
# or crashes is written to build/fuzz/crash-* and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

time_per_target=""
for argument in "$@"; do
  case $argument in
    --time=*) time_per_target=${argument#--time=} ;;
    *) echo "usage: scripts/fuzz.sh [--time=SECONDS]" >&2; exit 2 ;;
  esac
done

# Target, inputs per run in the fixed stage, longest input.
targets=(
  "fuzz_settings 100000 1024"
  "fuzz_cli_arguments 200000 512"
  "fuzz_dbfile 3000 512"
  "fuzz_questionnaire 3000 512"
)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DSENTORIA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >/dev/null
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
cmake --build build/fuzz -j "$(nproc)" --target "${names[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for entry in "${targets[@]}"; do
  read -r name runs max_len <<<"$entry"
  found=build/fuzz/found/$name
  mkdir -p "$found"
  if [ -n "$time_per_target" ]; then limit=(-max_total_time="$time_per_target"); else limit=(-runs="$runs"); fi
  start=$(date +%s)
  if ! build/fuzz/tests/fuzz/"$name" "$found" tests/fuzz/corpus/"$name" "${limit[@]}" \
      -max_len="$max_len" -rss_limit_mb=4096 -artifact_prefix=build/fuzz/ \
      >build/fuzz/"$name".log 2>&1; then
    tail -n 40 build/fuzz/"$name".log
    echo "fuzz: $name found a fault (its input is in build/fuzz/)" >&2
    exit 1
  fi
  echo "fuzz: $name: $(grep -o 'Done [0-9]* runs' build/fuzz/"$name".log | tail -1 | cut -d' ' -f2)" \
    "inputs in $(($(date +%s) - start)) s, no fault"
done
