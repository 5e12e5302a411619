"""The study layer on a real LocalCluster of worker processes talking TCP on 127.0.0.1: an
evaluation dealt out as shards is Database.evaluate's to the last bit, whatever the shards and
workers, also when a worker is killed while it works; a sweep gives the rows of its
configurations; a worker of another version is refused before any task runs; in a notebook the
dashboard's link and a progress bar show."""

import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import distributed
import nbformat
import numpy
import pytest
from nbconvert.preprocessors import ExecutePreprocessor

import sentoria
import sentoria.study
from sentoria.study import worker
from sentoria.study.runs import Run, execute

from conftest import (COSTS, assert_same, local_client, random_phrases, random_questions,
                      write_database_file)

SETTINGS = {"split": "half", "top": 3, "steps": 2, "baselines": ["frequent", "ppm:2"]}


def one_machine(training_files, test, **settings):
    """Database.evaluate on the phrases of the files, loaded in order."""
    db = sentoria.Database(threads=2)
    for file in training_files:
        db.load(file, append=True)
    return db.evaluate(test, **settings)


def plain(column):
    """A frame's column as Python values (NumPy's scalars as Python's)."""
    return [value.item() if isinstance(value, numpy.generic) else value for value in column]


@pytest.fixture
def files(tmp_path):
    """Two training files (read in order) and a test file of random phrases."""
    first = write_database_file(tmp_path / "first.txt", random_phrases(31, 24))
    second = write_database_file(tmp_path / "second.txt", random_phrases(32, 16))
    test = write_database_file(tmp_path / "test.txt",
                               [q.strip() + " ab" for q in random_questions(33, 7)])
    return [first, second], test


@pytest.mark.parametrize("workers", [2, 3])
def test_a_distributed_evaluation_is_database_evaluate(files, workers):
    training, test = files
    expected = {summation: one_machine(training, test, summation=summation, **SETTINGS)
                for summation in ("exact", "grouped")}
    kept = lambda: [id(database) for database in worker.DATABASES.databases()]  # noqa: E731
    with local_client(workers, 2) as client:
        for shards, summation in [(2, "exact"), (5, "exact"), (5, "grouped")]:
            measured = sentoria.study.evaluate(training, test, client=client, shards=shards,
                                               summation=summation, progress=False, **SETTINGS)
            assert_same(measured, expected[summation], f"{shards} shards, {summation}")
            if shards == 2:
                first = client.run(kept)
        # The test as texts (the set named "test"), and the shards as many as the cluster's task
        # slots suggest.
        texts = sentoria.read_phrases(test)
        assert_same(sentoria.study.evaluate(training, texts, client=client, progress=False,
                                            **SETTINGS),
                    [dict(step, test_set="test") for step in expected["exact"]])
        # Every worker built the training once, and kept it for all the shards it got since.
        later = client.run(kept)
        assert all(len(ids) <= 1 for ids in first.values()) and any(first.values())
        assert all(later[address] == ids for address, ids in first.items() if ids)


def test_errors_are_those_of_database_evaluate(files):
    training, test = files
    with local_client(2, 1) as client:
        with pytest.raises(ValueError, match="unknown baseline 'ppm:99'"):
            sentoria.study.evaluate(training, test, baselines=["ppm:99"], client=client,
                                    progress=False)
        with pytest.raises(OSError, match="cannot read .*missing.txt"):
            sentoria.study.evaluate([training[0], "missing.txt"], test, client=client,
                                    progress=False)
        with pytest.raises(ValueError, match="a study does not collect details"):
            sentoria.study.evaluate(training, test, details=[], client=client, progress=False)


def test_a_worker_killed_while_it_works_loses_nothing(tmp_path):
    # Shards of about a second each: 120 phrases with 24 rules, forecasts on one thread.
    training = [write_database_file(tmp_path / "db.txt", random_phrases(41, 120))]
    test = write_database_file(tmp_path / "test.txt", random_questions(42, 6))
    settings = {"steps": 1, "baselines": ["ppm:3"]}
    expected = one_machine(training, test, **settings)
    with local_client(2, 1) as client, concurrent.futures.ThreadPoolExecutor(1) as pool:
        evaluation = pool.submit(sentoria.study.evaluate, training, test, client=client,
                                 shards=4, progress=False, **settings)
        deadline = time.monotonic() + 60
        while not any(client.processing().values()) and time.monotonic() < deadline:
            time.sleep(0.05)
        busy = next(address for address, keys in client.processing().items() if keys)
        pid = client.run(os.getpid, workers=[busy])[busy]
        assert client.processing(workers=[busy])[busy] and not evaluation.done()
        os.kill(pid, signal.SIGKILL)
        assert_same(evaluation.result(timeout=300), expected)
        assert busy not in client.scheduler_info()["workers"]


def test_a_sweep_gives_the_rows_of_its_configurations(files, tmp_path):
    training, test = files
    questionnaire = tmp_path / "q.anc"
    questionnaire.write_bytes("\r\n".join([";$GROUP g", "ab", "ab ba", "да", "да нет", ""])
                              .encode("cp1251"))
    grid = {"training": [training], "test": [test], "summation": ["exact", "grouped"],
            "steps": 2, "baselines": [["frequent"]]}
    # Questionnaire runs, the training graded as the rules say (as anketa --db ... --rules).
    questionnaires = [{"training": training[0], "questionnaire": questionnaire, "max_length": 4,
                       "rules": rules} for rules in ("as-is", "all")]
    with local_client(2, 2) as client:
        frame = sentoria.study.sweep(sentoria.study.configurations(grid) + questionnaires,
                                     client=client, progress=False)
        runs = [Run(config) for config in questionnaires]
        execute(runs, client, progress=False)
    assert list(frame.columns[:7]) == ["config_training", "config_test", "summation",
                                       "config_steps", "baselines", "status", "error"]
    assert (frame["status"] == "done").all() and frame["error"].isna().all()
    for summation in ("exact", "grouped"):
        rows = frame[(frame["summation"] == summation) & frame["questionnaire"].isna()]
        expected = sentoria.results_frame(
            one_machine(training, test, summation=summation, steps=2, baselines=["frequent"]))
        assert len(rows) == len(expected) == 4
        assert rows["config_training"].iloc[0] == ";".join(map(str, training))
        for column in expected.columns:
            if column not in COSTS:  # the times and the peak memory of another run
                assert_same(plain(rows[column]), plain(expected[column]), column)
    for run, config in zip(runs, questionnaires):
        db = sentoria.Database()
        db.load(training[0], rules=config["rules"])
        expected = db.run_questionnaire(questionnaire, max_length=4, rules=config["rules"])
        assert_same(run.results, expected, config["rules"])
        table = sentoria.questionnaire_frame(expected, kind="group")
        rows = frame[frame["rules"] == config["rules"]]
        assert list(rows["kind"]) == list(table["kind"]) == ["group", "total"]
        for column in ["asked", "right", "percent"]:
            assert plain(rows[column]) == plain(table[column]), column
    assert runs[0].results != runs[1].results, "the rules change no answer here"


def test_a_worker_of_another_version_is_refused_before_any_task(files, tmp_path):
    training, test = files
    # An installation of another version: the same package, its version changed.
    other = tmp_path / "other"
    shutil.copytree(os.path.dirname(sentoria.__file__), other / "sentoria")
    with open(other / "sentoria" / "__init__.py", "a", encoding="utf-8") as init:
        init.write('\n__version__ = "0.0-other"\n')
    with distributed.LocalCluster(n_workers=0, host="127.0.0.1", protocol="tcp",
                                  dashboard_address="127.0.0.1:0") as cluster, \
            distributed.Client(cluster) as client:
        # (From a folder of its own: "python3 -m" looks first in the folder it runs in.)
        env = dict(os.environ, PYTHONPATH=str(other))
        stranger = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
             "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"],
            env=env, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            client.wait_for_workers(1, timeout=60)
            with pytest.raises(sentoria.study.VersionMismatch,
                               match=rf"needs sentoria {sentoria.__version__} on every worker: "
                                     r"tcp://127\.0\.0\.1:\d+ has sentoria 0\.0-other"):
                sentoria.study.evaluate(training, test, client=client, progress=False)
            assert client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)) == 0
        finally:
            stranger.terminate()
            stranger.wait(timeout=60)


def test_a_notebook_shows_the_dashboard_link_and_a_progress_bar(files, monkeypatch):
    training, test = files
    # No client: a LocalCluster of the kernel's own, of one worker of SENTORIA_THREADS threads.
    monkeypatch.setenv("SENTORIA_THREADS", "2")
    monkeypatch.delenv("DASK_SCHEDULER_ADDRESS", raising=False)
    notebook = nbformat.v4.new_notebook()
    notebook.cells.append(nbformat.v4.new_code_cell(
        "import json, sentoria.study\n"
        f"steps = sentoria.study.evaluate({[str(f) for f in training]!r}, {str(test)!r}, "
        f"shards=3, **{SETTINGS!r})\n"
        "print(json.dumps(steps))"))
    ExecutePreprocessor(timeout=300).preprocess(notebook)
    outputs = notebook.cells[0].outputs
    shown = [output["data"]["text/html"] for output in outputs
             if output["output_type"] == "display_data"]
    assert len(shown) == 2, outputs
    assert re.fullmatch(r'Dask dashboard: <a href="http://127\.0\.0\.1:\d+/status" '
                        r'target="_blank">http://127\.0\.0\.1:\d+/status</a>', shown[0])
    # The bar as the last update left it: every shard done.
    assert shown[1] == 'sentoria: <progress value="3" max="3"></progress> 3/3 tasks'
    printed = "".join(output["text"] for output in outputs if output["output_type"] == "stream"
                      and output["name"] == "stdout")
    assert_same(json.loads(printed), one_machine(training, test, **SETTINGS))
