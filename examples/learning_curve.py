# %% [markdown]
# # A learning curve of Sentoria against a context model
#
# Builds a phrase database from a text file, evaluates the next-symbol forecast on test phrases
# as the training grows (a learning curve), beside the baselines `ppm:3` (prediction by partial
# matching, orders 0 to 3) and `frequent`, and plots top-1 and the mean reciprocal rank into a
# PNG. The same code is the notebook `learning_curve.ipynb`, a cell per part of this script
# (make_notebook.py writes it).
#
# Settings come from the environment, so that the script and the notebook take them alike:
# `EXAMPLE_DB` (a database file, Windows-1251), `EXAMPLE_TEST` (test phrases, one a line),
# `EXAMPLE_PHRASES` and `EXAMPLE_TESTS` (how many of each to take; 0: all), `EXAMPLE_STEPS`,
# `EXAMPLE_PNG` (the picture; by default learning-curve.png in the current directory), and
# `SENTORIA_THREADS` for the threads.

# %%
import os
import pathlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import sentoria

here = pathlib.Path(globals().get("__file__", "learning_curve.py")).resolve().parent
experiments = here.parent / "docs" / "experiments"
db_file = pathlib.Path(os.environ.get("EXAMPLE_DB", experiments / "db.txt"))
test_file = pathlib.Path(os.environ.get("EXAMPLE_TEST", experiments / "new.txt"))
phrase_count = int(os.environ.get("EXAMPLE_PHRASES", "0"))
test_count = int(os.environ.get("EXAMPLE_TESTS", "0"))
steps = int(os.environ.get("EXAMPLE_STEPS", "5"))
picture = pathlib.Path(os.environ.get("EXAMPLE_PNG", "learning-curve.png"))

# %% [markdown]
# The database: the phrases of the file in order, graded as typed (a last "+" makes a rule).
# The test phrases are sentences the database has not seen, in the same words.

# %%
source = sentoria.Database()
source.load(db_file)
phrases = source.phrases[:phrase_count or None]
db = sentoria.Database()
for phrase in phrases:
    db.add(phrase)
test = [line.strip() for line in test_file.read_text(encoding="cp1251").splitlines()]
test = [line for line in test if line and not line.startswith(";")][:test_count or None]
print(f"{len(phrases)} phrases ({sum(p.endswith('+') for p in phrases)} rules), "
      f"{len(test)} test phrases, threads {db.threads}")

# %% [markdown]
# The evaluation: after each of `steps` equal parts of the training, the forecast of every
# position from half of each test phrase on, on a database built afresh from the parts so far.

# %%
curve = db.evaluate(test, steps=steps, baselines=["ppm:3", "frequent"])
models = [model["model"] for model in curve[0]["models"]]
training = np.array([step["training"] for step in curve])
top1 = {name: np.array([step["models"][i]["top1"] for step in curve])
        for i, name in enumerate(models)}
mrr = {name: np.array([step["models"][i]["mrr"] for step in curve])
       for i, name in enumerate(models)}
print(f"{curve[0]['positions']} positions a step")
print("phrases " + "".join(f"{name:>22}" for name in models))
for row, phrases_so_far in enumerate(training):
    print(f"{phrases_so_far:7d} " + "".join(
        f"{100 * top1[name][row]:9.1f}% MRR {mrr[name][row]:.3f}" for name in models))

# %% [markdown]
# The picture: top-1 (the share of positions whose true symbol the forecast ranks first) and
# the mean reciprocal rank, against the number of training phrases.

# %%
styles = {"sentoria": dict(color="tab:red", marker="o", linewidth=2),
          "ppm:3": dict(color="tab:blue", marker="s", linewidth=2),
          "frequent": dict(color="gray", linestyle="--", marker=".")}
figure, axes = plt.subplots(1, 2, figsize=(10, 4), constrained_layout=True)
for axis, values, title in [(axes[0], top1, "top-1"), (axes[1], mrr, "mean reciprocal rank")]:
    for name in models:
        axis.plot(training, values[name], label=name, **styles.get(name, {}))
    axis.set_title(title)
    axis.set_xlabel("training phrases")
    axis.set_ylim(0, 1)
    axis.set_xticks(training)
    axis.grid(alpha=0.3)
axes[0].yaxis.set_major_formatter(matplotlib.ticker.PercentFormatter(1.0))
axes[0].legend()
figure.suptitle(f"Next symbol on {len(test)} new sentences ({curve[0]['positions']} positions), "
                f"from half of each on")
figure.savefig(picture, dpi=100)
print(f"saved {picture}")
