"""Helpers of the module's tests: the console tool of the same build, random databases,
comparisons of results bit for bit, and local Dask clusters."""

import contextlib
import json
import os
import pathlib
import random
import struct
import subprocess
import time

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("SENTORIA_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
CLI = os.environ.get("SENTORIA_CLI", str(SOURCE_DIR / "build/release/cli/sentoria-cli"))

# Words of Latin and Cyrillic letters, so that every phrase crosses the Windows-1251 conversion.
WORDS = ["ab", "ba", "abc", "ca", "b", "cab", "да", "нет", "мир", "дом", "ёж", "cc"]


def random_phrases(seed, count, rule_every=5, words=WORDS):
    """Count phrases of random words; every rule_every-th graded "+", some "-"."""
    rng = random.Random(seed)
    phrases = []
    for i in range(count):
        text = " ".join(rng.choice(words) for _ in range(rng.randint(2, 6)))
        grade = "+" if i % rule_every == rule_every - 1 else ("-" if rng.random() < 0.1 else "")
        phrases.append(text + grade)
    return phrases


def random_questions(seed, count, words=WORDS):
    rng = random.Random(seed)
    return [" ".join(rng.choice(words) for _ in range(rng.randint(1, 3))) + rng.choice(["", " "])
            for _ in range(count)]


def write_database_file(path, phrases, comment="a database of the tests"):
    """A database file as the window writes it: Windows-1251, CR LF."""
    lines = ["; " + comment, ""] + list(phrases)
    pathlib.Path(path).write_bytes("".join(line + "\r\n" for line in lines).encode("cp1251"))
    return path


def cli_text(*arguments, threads=None):
    """What sentoria-cli prints on standard output, which it ends with status 0."""
    env = {k: v for k, v in os.environ.items() if k != "SENTORIA_THREADS"}
    if threads is not None:
        arguments = arguments + ("--threads", str(threads))
    done = subprocess.run([CLI, *arguments], capture_output=True, env=env, check=False)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode()


def cli_lines(*arguments, threads=None):
    """The JSON objects that sentoria-cli prints, one a line."""
    return [json.loads(line) for line in cli_text(*arguments, threads=threads).splitlines()]


def bits(number):
    return struct.pack("<d", float(number))


# What an evaluation's step took: its wall times and the process's peak memory, which differ from
# run to run.
COSTS = ("build_seconds", "seconds", "peak_memory")


def without_costs(results):
    """An evaluation's results (a list of dicts) without their costs."""
    return [{key: value for key, value in result.items() if key not in COSTS}
            for result in results]


def assert_same(actual, expected, where="result"):
    """Actual equals Expected in every member, and every number in its bits; of the costs of an
    evaluation's steps only that they are there."""
    if isinstance(expected, dict):
        assert isinstance(actual, dict) and list(actual) == list(expected), where
        for key in expected:
            if key not in COSTS:
                assert_same(actual[key], expected[key], f"{where}[{key!r}]")
    elif isinstance(expected, (list, tuple)):
        assert isinstance(actual, (list, tuple)) and len(actual) == len(expected), where
        for i, (a, e) in enumerate(zip(actual, expected)):
            assert_same(a, e, f"{where}[{i}]")
    elif isinstance(expected, bool) or expected is None or isinstance(expected, str):
        assert actual == expected and type(actual) is type(expected), where
    else:
        assert bits(actual) == bits(expected), f"{where}: {actual!r} != {expected!r}"


@pytest.fixture
def database_file(tmp_path):
    """A random database of 40 phrases, written to a file."""
    return write_database_file(tmp_path / "db.txt", random_phrases(7, 40))


def _gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


@contextlib.contextmanager
def local_client(workers, threads_per_worker):
    """A client of a LocalCluster of Workers worker processes on 127.0.0.1 (TCP) whose tasks take
    Threads_per_worker threads; on leaving, the cluster is closed and its processes are gone."""
    from distributed import Client

    from sentoria.study.cluster import local_cluster
    with local_cluster(workers, threads_per_worker) as cluster, Client(cluster) as client:
        client.wait_for_workers(workers, timeout=60)
        pids = set(client.run(os.getpid).values())
        yield client
        pids |= set(client.run(os.getpid).values())  # a worker restarted meanwhile, too
    deadline = time.monotonic() + 30
    while not all(_gone(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert all(_gone(pid) for pid in pids), "worker processes outlived their cluster"
