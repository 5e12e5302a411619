#!/usr/bin/env python3
"""The picture and the tables of the worked study (study.sh): top-1 of sentoria under both
patterns of rules, of ppm:3 and of frequent, against the training phrases, on each test set,
into docs/study-curve.png; and, on standard output, the figures and what each pattern cost as
estimated and as measured, as the README's tables have them.

Usage: /usr/bin/python3 docs/experiments/study_plot.py [PICTURE]
"""

import json
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import pandas

HERE = pathlib.Path(__file__).resolve().parent
STUDY = HERE / "study"
PATTERNS = {"every5": "every:5", "every10": "every:10"}
PICTURE = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "study-curve.png"


def results():
    frames = []
    for name, rules in PATTERNS.items():
        frame = pandas.read_csv(STUDY / f"{name}.csv")
        frame["rules"] = rules
        frames.append(frame)
    return pandas.concat(frames, ignore_index=True)


def plot(table):
    sets = list(dict.fromkeys(table["test_set"]))
    figure, axes = plt.subplots(1, len(sets), figsize=(10, 4), sharey=True)
    for axis, test_set in zip(axes, sets):
        rows = table[table["test_set"] == test_set]
        for rules, style in zip(PATTERNS.values(), ["-", "--"]):
            program = rows[(rows["model"] == "sentoria") & (rows["rules"] == rules)]
            axis.plot(program["training"], 100 * program["top1"], style, marker="o",
                      color="tab:blue", label=f"sentoria, rules {rules}")
        # The baselines take no grades: the same under both patterns.
        for model, color in [("ppm:3", "tab:orange"), ("frequent", "tab:gray")]:
            baseline = rows[(rows["model"] == model) & (rows["rules"] == "every:5")]
            axis.plot(baseline["training"], 100 * baseline["top1"], marker="s", color=color,
                      label=model)
        axis.set_xscale("log", base=2)
        axis.set_xticks(sorted(set(rows["training"])), [str(n) for n in sorted(set(rows["training"]))])
        axis.set_title(f"test set {test_set} ({rows['positions'].iloc[0]} of "
                       f"{rows['of_positions'].iloc[0]} positions sampled)")
        axis.set_xlabel("training phrases")
        axis.grid(alpha=0.3)
    axes[0].set_ylabel("top-1, %")
    axes[0].legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(PICTURE, dpi=100)


def figures(table):
    print("| test set | training | sentoria every:5 | sentoria every:10 | frequent | ppm:3 |")
    print("|---|---|---|---|---|---|")
    for (test_set, training), rows in table.groupby(["test_set", "training"], sort=False):
        def top1(model, rules="every:5"):
            row = rows[(rows["model"] == model) & (rows["rules"] == rules)].iloc[0]
            return f"{100 * row['top1']:.1f}% ({row['mrr']:.3f})"
        print(f"| {test_set} | {training} | {top1('sentoria')} | {top1('sentoria', 'every:10')} | "
              f"{top1('frequent')} | {top1('ppm:3')} |")


def costs(table):
    print()
    print("| rules | estimated | the estimate took | measured (wall) | sum of the steps' seconds "
          "| peak memory |")
    print("|---|---|---|---|---|---|")
    for name, rules in PATTERNS.items():
        estimate = json.loads((STUDY / f"{name}-estimate.json").read_text())
        wall, peak_kib = (STUDY / f"{name}-time.txt").read_text().split()
        rows = table[table["rules"] == rules].drop_duplicates(["step", "test_set"])
        steps = rows.drop_duplicates("step")["build_seconds"].sum() + rows["seconds"].sum()
        print(f"| {rules} | {estimate['seconds']:.0f} s | {estimate['took_seconds']:.0f} s | "
              f"{float(wall):.0f} s | {steps:.0f} s | {int(peak_kib) / 1024:.0f} MiB |")


if __name__ == "__main__":
    study = results()
    plot(study)
    figures(study)
    costs(study)
