#!/usr/bin/env bash
# The worked study of the README's "Experiments": a learning curve at 25, 50, 100 and 200 training
# phrases (db.txt, then more.txt), measured on two test sets (new: 20 sentences that no training
# phrase is; seen: 20 of db.txt's facts), under two patterns of rules (every fifth phrase a rule,
# every tenth), on a sample of 120 positions of each set (seed 1) and without continuations, beside
# the baselines frequent and ppm:3. Each pattern is first estimated (--estimate --json), then run
# (--csv) under /usr/bin/time (wall seconds and the peak resident KiB); the files go to study/
# beside this script, which study_plot.py reads.
#
# Usage: docs/experiments/study.sh [PATH-OF-sentoria-cli] [THREADS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-build/release/cli/sentoria-cli}
threads=${2:-8}
out=$here/study
mkdir -p "$out"
for rules in every:5 every:10; do
  name=${rules/:/}
  options=(--db "$here/db.txt" --db "$here/more.txt" --test "new=$here/new.txt"
           --test "seen=$here/seen.txt" --sizes 25,50,100,200 --rules "$rules" --sample 120
           --seed 1 --continuations none --baseline frequent --baseline ppm:3
           --threads "$threads")
  "$cli" evaluate "${options[@]}" --estimate --json > "$out/$name-estimate.json"
  /usr/bin/time -f '%e %M' -o "$out/$name-time.txt" \
    "$cli" evaluate "${options[@]}" --csv > "$out/$name.csv"
done
