"""The console front `python3 -m sentoria.study SWEEP.toml`, run as a user runs it, on a
LocalCluster of its own: a failing configuration is reported with its keys while the others'
rows are kept; Ctrl+C on a terminal cancels the tasks, writes what was finished and ends with
status 130, leaving no process behind."""

import csv
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

import pytest

import sentoria

from conftest import assert_same, random_phrases, random_questions, write_database_file

FRONT = [sys.executable, "-m", "sentoria.study"]
# This build's package wherever the front runs (the first test runs it from "/"), and no lab's
# scheduler.
ENVIRONMENT = {**{k: v for k, v in os.environ.items() if k != "DASK_SCHEDULER_ADDRESS"},
               "PYTHONPATH": os.path.dirname(os.path.dirname(os.path.abspath(sentoria.__file__)))}


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as file:
        return list(csv.DictReader(file))


def expected_rows(training, test, **settings):
    db = sentoria.Database(threads=2)
    db.load(training)
    return db.evaluate(test, **settings)


def assert_rows_are(rows, results):
    """The CSV rows of one configuration against Database.evaluate's results."""
    frame = sentoria.results_frame(results)
    assert len(rows) == len(frame)
    for row, (_, expected) in zip(rows, frame.iterrows()):
        assert row["model"] == expected["model"]
        for column in ["top1", "topk", "mrr", "tied", "agreement"]:
            assert_same(float(row[column]), float(expected[column]), column)


def test_a_failing_configuration_is_reported_and_the_others_rows_kept(tmp_path):
    write_database_file(tmp_path / "db.txt", random_phrases(51, 30))
    write_database_file(tmp_path / "test.txt", random_questions(52, 4))
    sweep = tmp_path / "sweep.toml"
    # Files are found from the sweep file's folder; a missing file, and a bad option that only
    # the workers' evaluation sees.
    sweep.write_text('training = "db.txt"\n'
                     'test = ["test.txt", "missing.txt"]\n'
                     'baselines = [["frequent"], ["ppm:99"]]\n', encoding="utf-8")
    table = tmp_path / "out.csv"
    done = subprocess.run(FRONT + [str(sweep), "--workers", "2", "--threads-per-worker", "2",
                                   "--csv", str(table)],
                          capture_output=True, text=True, env=ENVIRONMENT, cwd="/", timeout=300)
    assert done.returncode == 3, done.stderr
    rows = read_csv(table)
    assert [(row["config_test"].rsplit("/", 1)[1], row["baselines"], row["status"])
            for row in rows if row["status"] != "done"] == [
        ("test.txt", "ppm:99", "failed"), ("missing.txt", "frequent", "failed"),
        ("missing.txt", "ppm:99", "failed")]
    good = [row for row in rows if row["status"] == "done"]
    assert {row["baselines"] for row in good} == {"frequent"}
    assert_rows_are(good, expected_rows(tmp_path / "db.txt", tmp_path / "test.txt",
                                        baselines=["frequent"]))
    errors = done.stderr.splitlines()
    assert any(re.search(r"configuration 2 \(training=.*db\.txt, test=.*test\.txt, "
                         r"baselines=ppm:99\) failed: ValueError: unknown baseline 'ppm:99'",
                         line) for line in errors), done.stderr
    assert any(re.search(r"configuration 3 .*failed: OSError: cannot read .*missing\.txt", line)
               for line in errors), done.stderr
    assert errors[-1].endswith("3 of 4 configurations failed")


@pytest.mark.parametrize("sweep, options, message", [
    (None, [], r"cannot read .*sweep\.toml: No such file or directory"),
    ("training = [\n", [], r".*sweep\.toml: Invalid value"),
    ("", [], r".*sweep\.toml: the sweep holds no configuration"),
    ('test = "t.txt"\n[[config]]\ntest = "u.txt"\n', [],
     r".*sweep\.toml: \[\[config\]\] tables stand alone, without other keys"),
    ('test = "t.txt"\n', ["--workers", "2000"],
     r"workers x threads per worker: 2000 x 1 = 2000, more than the \d+ threads here"),
    ('test = "t.txt"\n', ["--workers", "0"], r"workers needs a whole number of at least 1"),
    ('test = "t.txt"\n', ["--scheduler", "tcp://127.0.0.1:9", "--workers", "2"],
     r"workers and threads per worker shape a cluster on this machine"),
])
def test_bad_usage_ends_with_status_2_before_anything_runs(tmp_path, sweep, options, message):
    path = tmp_path / "sweep.toml"
    if sweep is not None:
        path.write_text(sweep, encoding="utf-8")
    done = subprocess.run(FRONT + [str(path), *options], capture_output=True, text=True,
                          env=ENVIRONMENT, timeout=120)
    assert done.returncode == 2, done.stderr
    assert done.stdout == ""
    assert re.search("^python3 -m sentoria.study: " + message, done.stderr), done.stderr


def read_terminal(master, pattern, timeout):
    """What the terminal shows until Pattern appears (or the time is up)."""
    shown = b""
    deadline = time.monotonic() + timeout
    while not re.search(pattern, shown) and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                shown += os.read(master, 4096)
            except OSError:  # the other side closed
                break
    return shown


def process_group_ended(group):
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return True
    return False


def test_ctrl_c_writes_what_was_finished_and_ends_with_130(tmp_path):
    write_database_file(tmp_path / "small.txt", random_phrases(61, 12))
    # Minutes of work on one thread: 120 phrases with 24 rules, 12 test phrases.
    write_database_file(tmp_path / "large.txt", random_phrases(62, 120))
    write_database_file(tmp_path / "test.txt", random_questions(63, 12))
    sweep = tmp_path / "sweep.toml"
    sweep.write_text('[[config]]\ntraining = "small.txt"\ntest = "test.txt"\n'
                     '[[config]]\ntraining = "small.txt"\ntest = "test.txt"\nsummation = "grouped"\n'
                     '[[config]]\ntraining = "large.txt"\ntest = "test.txt"\n', encoding="utf-8")
    table = tmp_path / "out.csv"
    master, terminal = pty.openpty()
    # A session of its own, as a shell gives a job: Ctrl+C reaches its whole process group.
    front = subprocess.Popen(FRONT + [str(sweep), "--workers", "2", "--threads-per-worker", "1",
                                      "--shards", "1", "--csv", str(table)],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=terminal, env=ENVIRONMENT, start_new_session=True)
    os.close(terminal)
    try:
        # The tqdm bar on the terminal counts the two small configurations done.
        shown = read_terminal(master, rb"\b2/3\b", timeout=120)
        assert re.search(rb"\b2/3\b", shown), shown.decode(errors="replace")
        os.killpg(front.pid, signal.SIGINT)
        status = front.wait(timeout=60)
        shown += read_terminal(master, rb"configurations finished", timeout=5)
    finally:
        if front.poll() is None:
            os.killpg(front.pid, signal.SIGKILL)
            front.wait()
        os.close(master)
    assert status == 130
    assert b"interrupted: 2 of 3 configurations finished" in shown
    rows = read_csv(table)
    assert [row["status"] for row in rows] == ["done", "done", "interrupted"]
    for row, summation in zip(rows, ["exact", "grouped"]):
        assert_rows_are([row], expected_rows(tmp_path / "small.txt", tmp_path / "test.txt",
                                             summation=summation))
    deadline = time.monotonic() + 30
    while not process_group_ended(front.pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert process_group_ended(front.pid), "the cluster's processes outlived the front"
