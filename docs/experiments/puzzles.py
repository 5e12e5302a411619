#!/usr/bin/env python3
"""The self-check's substitution puzzles as evaluations: each puzzle's training phrases are a
database, its question with the expected answer the one test phrase, split where the question
ends. Runs `sentoria-cli evaluate --csv` once per puzzle and adds the figures up.

Usage: docs/experiments/puzzles.py [PATH-OF-sentoria-cli]
"""

import csv
import io
import os
import subprocess
import sys
import tempfile

CLI = sys.argv[1] if len(sys.argv) > 1 else "build/release/cli/sentoria-cli"

# Name, training phrases ("+" a rule), the question and its answer as one test phrase, and the
# question's length.
PUZZLES = [
    ("abcdef aXc", ["abcdef+"], "aXcdef", 3),
    ("1:1 sabat", ["sabat+", "scbct+"], "sXbXt", 2),
    ("1:1 swap", ["sazbt", "sczdt", "sXzYt", "wbqae+", "wdqce+"], "wYqXe", 2),
    ("1:n", ["sAz", "sBz", "sXYZz", "wAqye+", "wBqye+"], "wXYZqye", 4),
    ("n:1", ["sABbABt+", "sCDbCDt+"], "sXbXt", 2),
    ("n:n swap", ["sABzCDt", "sEFzGHt", "sXYzZTt", "wCDqABe+", "wGHqEFe+"], "wZTqXYe", 3),
    ("n:m", ["sABbABt+", "sCDEFbCDEFt+"], "sXYZbXYZt", 4),
    ("inverse", ["sABCbCBAt+", "sDEFbFEDt+"], "sXYZbZYXt", 4),
    ("star", ["sABCbA*B*Ct+", "sDEFbD*E*Ft+"], "sXYZbX*Y*Zt", 4),
    ("f(x)=x", ["f(ABCD)=ABCD.+", "f(EFGH)=EFGH.+"], "f(g(z))=g(z).", 8),
    ("rama", ["мыла(нина,ваза)=нина мыла вазу.+", "мыла(вика,рука)=вика мыла руку.+",
              "мыла(анна,вилка)=анна мыла вилку.+"], "мыла(мама,рама)=мама мыла раму.", 16),
]


def main():
    totals = {}
    with tempfile.TemporaryDirectory() as folder:
        db = os.path.join(folder, "db.txt")
        test = os.path.join(folder, "test.txt")
        for name, training, phrase, split in PUZZLES:
            with open(db, "w", encoding="utf-8") as file:
                file.write("\n".join(training) + "\n")
            with open(test, "w", encoding="utf-8") as file:
                file.write(phrase + "\n")
            out = subprocess.run(
                [CLI, "evaluate", "--encoding", "utf-8", "--db", db, "--test", test, "--split",
                 str(split), "--top", "3", "--baseline", "frequent", "--baseline", "ppm:3",
                 "--csv"], capture_output=True, check=True, text=True).stdout
            cells = [name]
            for row in csv.DictReader(io.StringIO(out)):
                positions = int(row["positions"])
                total = totals.setdefault(row["model"], [0, 0, 0.0, 0, 0, 0])
                total[0] += positions
                total[1] += round(float(row["top1"]) * positions)
                total[2] += float(row["mrr"]) * positions
                total[3] += int(row["recalled"])
                total[4] += 1
                total[5] += round(float(row["agreement"]) * positions)
                cells.append(f"{row['model']} top-1 {round(float(row['top1']) * positions)}"
                             f"/{positions}")
            print(" | ".join(cells))
    print()
    for model, (positions, top1, mrr, recalled, phrases, agreeing) in totals.items():
        print(f"{model}: top-1 {top1}/{positions} ({100 * top1 / positions:.1f}%), "
              f"MRR {mrr / positions:.3f}, exact recalls {recalled}/{phrases}, "
              f"agreeing symbols {agreeing}/{positions} ({100 * agreeing / positions:.1f}%)")


main()
