"""Benchmarks of the study layer, whole runs timed side by side, the arms alternating (A B A B ...):

  sweep       a sweep of 12 configurations (3 test sets x both summation orders x 2 splits) on
              100 phrases with 20 rules: a LocalCluster of 3 workers x 5 threads (sentoria.study
              .sweep) against a loop of Database.evaluate on 15 threads in this process;
  evaluation  one evaluation on 400 phrases with 20 rules in the grouped order: 1 worker of 15
              threads (one shard) against 3 workers of 5 threads (shards as the study deals them),
              with the merge's own time.

Before every timed run of a cluster its workers are restarted, so that no database built in an
earlier run is kept. Both arms must give the same figures to the last bit, or the benchmark
stops. Usage (from the build's package):

    PYTHONPATH=build/release/python /usr/bin/python3 bench/study_bench.py sweep [--repetitions R]
    PYTHONPATH=build/release/python /usr/bin/python3 bench/study_bench.py evaluation \\
        [--repetitions R] [--tests T] [--phrases N]
"""

import argparse
import contextlib
import json
import math
import pathlib
import random
import statistics
import sys
import tempfile
import time

import distributed

import sentoria
from sentoria.study import runs
from sentoria.study.cluster import local_cluster


class TextSource:
    """Phrases of 30 symbols: words of a vocabulary of 400 made-up words (2 to 7 letters, the
    letters drawn by an exponential law over "etaoin..."), drawn with a Zipf law, separated by
    blanks; the shape of the C++ benchmark's synthetic databases."""

    LETTERS = "etaoinshrdlucmfwypvbgkjqxz"

    def __init__(self, seed):
        self._random = random.Random(seed)
        self._words = ["".join(self.LETTERS[min(25, int(self._random.expovariate(0.25)))]
                               for _ in range(2 + self._random.randrange(6)))
                       for _ in range(400)]
        self._weights = [1.0 / rank for rank in range(1, 401)]

    def phrase(self):
        phrase = ""
        while len(phrase) < 30:
            phrase += (" " if phrase else "") + self._random.choices(self._words,
                                                                     self._weights)[0]
        return phrase[:30]


def database_file(path, count, rule_every, seed=42):
    """A database file of Count phrases, every Rule_every-th one a rule."""
    source = TextSource(seed)
    lines = ["; a synthetic database of the study benchmark", ""]
    lines += [source.phrase() + ("+" if i % rule_every == rule_every - 1 else "")
              for i in range(count)]
    path.write_bytes("".join(line + "\r\n" for line in lines).encode("cp1251"))
    return str(path)


def test_file(path, count, seed):
    source = TextSource(seed)
    path.write_bytes("".join(source.phrase() + "\r\n" for _ in range(count)).encode("cp1251"))
    return str(path)


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


# The figures of a result that are its run's costs, which no two runs share.
COSTS = ["build_seconds", "seconds", "peak_memory"]


def without_costs(value):
    if isinstance(value, dict):
        return {key: without_costs(item) for key, item in value.items() if key not in COSTS}
    if isinstance(value, list):
        return [without_costs(item) for item in value]
    return value


def same(a, b):
    """Whether two results hold the same figures, their costs aside."""
    return json.dumps(without_costs(a), sort_keys=True) == \
        json.dumps(without_costs(b), sort_keys=True)


def report(name, seconds):
    print(f"{name}: " + ", ".join(f"{s:.2f}" for s in seconds) +
          f" s (median {statistics.median(seconds):.2f} s)", flush=True)


def bench_sweep(folder, repetitions):
    training = database_file(folder / "db100.txt", 100, 5)
    tests = [test_file(folder / f"test{i}.txt", 2, seed=100 + i) for i in range(3)]
    configs = runs.configurations({"training": training, "test": tests,
                                   "summation": ["exact", "grouped"], "split": ["half", 10]})
    assert len(configs) == 12

    def loop():
        db = sentoria.Database(threads=15)
        db.load(training)
        return [db.evaluate(c["test"], summation=c["summation"], split=c["split"])
                for c in configs]

    cluster_times, loop_times = [], []
    with contextlib.ExitStack() as stack:
        started, cluster = timed(lambda: stack.enter_context(local_cluster(3, 5)))
        print(f"the LocalCluster of 3 workers x 5 threads started in {started:.2f} s", flush=True)
        client = stack.enter_context(distributed.Client(cluster))
        for repetition in range(repetitions):
            client.restart()
            seconds, frame = timed(lambda: runs.sweep(configs, client=client, progress=False))
            cluster_times.append(seconds)
            seconds, expected = timed(loop)
            loop_times.append(seconds)
            expected_frame = runs.sweep_frame([_done(c, r) for c, r in zip(configs, expected)])
            # The times and the peak memory are those of other runs.
            if not frame.drop(columns=COSTS).equals(expected_frame.drop(columns=COSTS)):
                sys.exit("the sweep's figures are not the loop's")
            print(f"repetition {repetition + 1}: cluster {cluster_times[-1]:.2f} s, "
                  f"loop {loop_times[-1]:.2f} s", flush=True)
    report("sweep on 3 workers x 5 threads", cluster_times)
    report("loop of Database.evaluate on 15 threads", loop_times)
    print(f"ratio (cluster / loop, medians): "
          f"{statistics.median(cluster_times) / statistics.median(loop_times):.2f}")


def _done(config, results):
    run = runs.Run(config)
    run.status, run.results = "done", results
    return run


class TimedRun(runs.Run):
    """A run that times its merge."""

    merge_seconds = math.nan

    def finish(self, parts):
        self.merge_seconds, _ = timed(lambda: super(TimedRun, self).finish(parts))


def bench_evaluation(folder, repetitions, tests, phrases):
    training = database_file(folder / f"db{phrases}.txt", phrases, phrases // 20)
    test = test_file(folder / "test.txt", tests, seed=7)
    config = {"training": training, "test": test, "summation": "grouped"}
    arms = {"1 worker x 15 threads": (1, 15), "3 workers x 5 threads": (3, 5)}
    times = {name: [] for name in arms}
    merges = {name: [] for name in arms}
    with contextlib.ExitStack() as stack:
        clients = {name: stack.enter_context(
                       distributed.Client(stack.enter_context(local_cluster(*shape))))
                   for name, shape in arms.items()}
        results = {}
        for repetition in range(repetitions):
            for name, client in clients.items():
                client.restart()
                run = TimedRun(config)
                seconds, _ = timed(lambda: runs.execute([run], client, progress=False))
                if run.status != "done":
                    sys.exit(f"{name}: {runs.message_of(run.error)}")
                times[name].append(seconds)
                merges[name].append(run.merge_seconds)
                results[name] = run.results
                print(f"repetition {repetition + 1}, {name}: {seconds:.2f} s "
                      f"({len(run.tasks)} shards, merged in {run.merge_seconds * 1000:.2f} ms)",
                      flush=True)
            if not same(*results.values()):
                sys.exit("the arms' figures differ")
    for name in arms:
        report(name, times[name])
        print(f"  merge: median {statistics.median(merges[name]) * 1000:.2f} ms")
    first, second = arms
    print(f"ratio ({second} / {first}, medians): "
          f"{statistics.median(times[second]) / statistics.median(times[first]):.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("case", choices=["sweep", "evaluation"])
    parser.add_argument("--repetitions", type=int, default=2)
    parser.add_argument("--tests", type=int, default=2, help="test phrases of the evaluation")
    parser.add_argument("--phrases", type=int, default=400, help="phrases of the evaluation")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        if arguments.case == "sweep":
            bench_sweep(pathlib.Path(folder), arguments.repetitions)
        else:
            bench_evaluation(pathlib.Path(folder), arguments.repetitions, arguments.tests,
                             arguments.phrases)


if __name__ == "__main__":
    main()
