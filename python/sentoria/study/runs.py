"""Evaluations and sweeps as Dask tasks: the caller reads the files of every configuration, the
workers evaluate shards (and run questionnaires), and the caller merges the shards with
sentoria.merge_evaluations, so that every figure comes out of the compiled module as one
Database.evaluate would give it."""

import collections.abc
import hashlib
import itertools
import math
import os
import sys
import uuid
import warnings

import distributed

import sentoria
from sentoria.study import worker
from sentoria.study.cluster import connect, whole_number

# The keys of a configuration that the study reads itself; every other key is a keyword of
# Database.evaluate (of Database.run_questionnaire for a questionnaire run).
INPUT_KEYS = ("training", "test", "questionnaire", "encoding", "threads")
# Keywords of Database.evaluate that a study cannot pass on.
_REFUSED_KEYS = {"details": "a study does not collect details (run Database.evaluate for them)",
                 "shard": "a study deals out the shards itself (see shards=)"}


def _is_path(value):
    return isinstance(value, (str, bytes, os.PathLike))


def _set_name(path):
    """The name that Database.evaluate gives a test file: its path as given, in Windows-1251's
    characters (another one as "?")."""
    return os.fsdecode(path).encode("cp1251", "replace").decode("cp1251")


def _test_sets(test, encoding):
    """The test sets of a configuration by their names, as Database.evaluate names them: a dict of
    names and tests, or one test (a test file, named by its path, or texts, named "test")."""
    def phrases(value):
        return sentoria.read_phrases(value, encoding) if _is_path(value) else list(value)
    if isinstance(test, collections.abc.Mapping):
        return {name: phrases(value) for name, value in test.items()}
    return {_set_name(test) if _is_path(test) else "test": phrases(test)}


def _training_files(training):
    if training is None:
        return []
    if _is_path(training):
        return [training]
    files = list(training)
    for file in files:
        if not _is_path(file):
            raise TypeError(f"training is a database file or a list of them, not {file!r}")
    return files


class Run:
    """One configuration of a study: what its tasks need, and how it ended."""

    def __init__(self, config):
        self.config = dict(config)
        self.tasks = []        # (function, arguments) of its tasks, in the order of their results
        self.status = None     # "done", "failed" or "interrupted" once it ended
        self.error = None      # the exception that it failed with
        self.results = None    # what Database.evaluate (run_questionnaire) gives for it
        self.futures = []

    @property
    def is_questionnaire(self):
        return "questionnaire" in self.config

    def fail(self, error):
        self.status, self.error = "failed", error

    def prepare(self, shards, version):
        """Reads the files of the configuration and lays out its tasks, Shards of them for an
        evaluation; a failure (a missing file, a bad key) fails the run instead."""
        try:
            self._prepare(shards, version)
        except Exception as error:  # noqa: BLE001 - the run reports every failure of its own
            self.fail(error)

    def _prepare(self, shards, version):
        config = self.config
        for key, why in _REFUSED_KEYS.items():
            if key in config:
                raise ValueError(f"the key {key!r}: {why}")
        encoding = config.get("encoding", "cp1251")
        training = [phrase for file in _training_files(config.get("training"))
                    for phrase in sentoria.read_phrases(file, encoding)]
        threads = config.get("threads")
        options = {key: value for key, value in config.items() if key not in INPUT_KEYS}
        if self.is_questionnaire:
            path = config["questionnaire"]
            try:
                with open(path, "rb") as file:
                    text = file.read()
            except OSError as error:
                raise OSError(f"cannot read {cell(path)}: {error.strerror}") from error
            self.tasks = [(worker.run_questionnaire,
                           (version, training, threads, path, text,
                            {**options, "encoding": encoding}))]
            return
        if "test" not in config:
            raise ValueError("a configuration needs a test (a file or texts) or a questionnaire")
        test = _test_sets(config["test"], encoding)
        training_key = hashlib.sha256("\n".join(training).encode("utf-8")).hexdigest()
        count = shards(sum(len(phrases) for phrases in test.values()))
        self.tasks = [(worker.evaluate_shard,
                       (version, training_key, training, threads, test, options, (k, count)))
                      for k in range(1, count + 1)]

    def finish(self, parts):
        """Ends the run with the results of its tasks."""
        try:
            self.results = parts[0] if self.is_questionnaire else sentoria.merge_evaluations(parts)
            self.status = "done"
        except Exception as error:  # noqa: BLE001 - a merge that refuses fails the run
            self.fail(error)


def configurations(configs):
    """The configurations of a sweep: Configs as a list of dicts, or a grid, a dict of lists whose
    every combination is one (the first key varying slowest; a value that is not a list is the
    key's only one, and a list stands for one value as an item of the grid's list); an empty grid
    has none."""
    if isinstance(configs, collections.abc.Mapping):
        if not configs:
            return []
        keys = list(configs)
        choices = [value if isinstance(value, list) else [value] for value in configs.values()]
        return [dict(zip(keys, combination)) for combination in itertools.product(*choices)]
    runs = list(configs)
    for config in runs:
        if not isinstance(config, collections.abc.Mapping):
            raise TypeError(f"a configuration is a dict, not {config!r}")
    return [dict(config) for config in runs]


def _in_notebook():
    shell = sys.modules.get("IPython")
    ipython = shell.get_ipython() if shell else None
    return ipython is not None and "IPKernelApp" in ipython.config


def _show_dashboard(client):
    """In a notebook, the link to the cluster's Dask dashboard."""
    if _in_notebook():
        from IPython.display import HTML, display
        link = client.dashboard_link
        display(HTML(f'Dask dashboard: <a href="{link}" target="_blank">{link}</a>'))


class _NotebookBar:
    """A notebook's progress bar of the tasks: an HTML progress element that the notebook's output
    redraws in place (a display of IPython's, which every front end shows without widgets)."""

    def __init__(self, total):
        from IPython.display import display
        self._total, self._done = total, 0
        self._shown = display(self._html(), display_id=True)

    def _html(self):
        from IPython.display import HTML
        return HTML(f'sentoria: <progress value="{self._done}" max="{self._total}"></progress> '
                    f"{self._done}/{self._total} tasks")

    def update(self, count):
        self._done += count
        self._shown.update(self._html())

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        return False


def _progress_bar(total, progress):
    """A bar of the tasks, every task counted as it ends: in a notebook _NotebookBar, elsewhere a
    tqdm bar on a terminal (standard error), none when that is not a terminal or without
    Progress."""
    if progress and _in_notebook():
        return _NotebookBar(total)
    from tqdm import tqdm
    return tqdm(total=total, unit="task", desc="sentoria", mininterval=0,
                disable=None if progress else True)


def _shard_counter(client, shards, evaluations):
    """How many shards an evaluation of a number of test phrases gets: Shards, or else about two
    tasks for every task slot of the cluster, shared among the evaluations, at most one shard a
    test phrase."""
    if shards is not None:
        whole_number("shards", shards)
        return lambda phrases: shards
    slots = sum(client.nthreads().values()) or 1
    wanted = max(1, math.ceil(2 * slots / max(1, evaluations)))
    return lambda phrases: max(1, min(wanted, phrases))


def mark_interrupted(runs):
    """Marks every run of Runs that has not ended interrupted."""
    for run in runs:
        if run.status is None:
            run.status = "interrupted"


def execute(runs, client, shards=None, progress=True):
    """Runs the tasks of Runs on Client and ends every run: done, failed, or, when Ctrl+C
    (KeyboardInterrupt) comes, interrupted, with every task submitted cancelled and the exception
    raised on."""
    futures = []
    try:
        count = _shard_counter(client, shards, sum(not run.is_questionnaire for run in runs))
        version = sentoria.__version__
        for run in runs:
            run.prepare(count, version)
        owner = {}
        token = uuid.uuid4().hex[:8]
        for number, run in enumerate(runs):
            if run.status is not None:
                continue
            run.futures = [client.submit(function, *arguments, pure=False,
                                         key=f"sentoria-{token}-{number}-{task}")
                           for task, (function, arguments) in enumerate(run.tasks)]
            owner.update((future.key, run) for future in run.futures)
            futures.extend(run.futures)
        _show_dashboard(client)
        with _progress_bar(len(futures), progress) as bar:
            for future in distributed.as_completed(futures):
                run = owner[future.key]
                if run.status is None and future.status == "error":
                    run.fail(future.exception())
                    client.cancel(run.futures)
                elif run.status is None and all(part.status == "finished"
                                                for part in run.futures):
                    run.finish([part.result() for part in run.futures])
                bar.update(1)
    except KeyboardInterrupt:
        if futures:
            client.cancel(futures)
        mark_interrupted(runs)
        raise


def evaluate(training, test, *, split="half", top=5, steps=1, baselines=(), summation="exact",
             threads=None, client=None, shards=None, encoding="cp1251", progress=True,
             **options):
    """What Database.evaluate gives for a database of Training's phrases (a database file, or a
    list of them read in order as --db files are) and Test (a test file, texts, or a dict of such
    test sets by their names), computed as
    Shards tasks on a Dask cluster (see connect) and merged bit for bit. Threads: of every task's
    database (None: the worker's SENTORIA_THREADS, else its usable CPUs). Options pass on to
    Database.evaluate. The errors are Database.evaluate's; Ctrl+C cancels every task and raises
    KeyboardInterrupt."""
    config = {"training": training, "test": test, "split": split, "top": top, "steps": steps,
              "baselines": list(baselines), "summation": summation, "threads": threads,
              "encoding": encoding, **options}
    run = Run(config)
    with connect(client) as connected:
        execute([run], connected, shards, progress)
    if run.status == "failed":
        raise run.error
    return run.results


def sweep(configs, client=None, shards=None, progress=True):
    """Runs every configuration of Configs (configurations()) on a Dask cluster (see connect):
    each an evaluation, with the keys of evaluate(), or, with the key questionnaire (a file), a
    questionnaire run with the answer parameters of Database.run_questionnaire. Gives a DataFrame
    (sweep_frame) of a row per configuration, step and model (per configuration and row of the
    questionnaire's table); a configuration that failed keeps its row, with its error, and a
    RuntimeWarning names it. Ctrl+C cancels every task and raises KeyboardInterrupt whose partial
    is the frame of the configurations finished, the others marked interrupted."""
    runs = [Run(config) for config in configurations(configs)]
    try:
        with connect(client) as connected:
            execute(runs, connected, shards, progress)
    except KeyboardInterrupt as interrupt:
        interrupt.partial = sweep_frame(runs)
        raise
    failed = [run for run in runs if run.status == "failed"]
    if failed:
        warnings.warn(f"{len(failed)} of {len(runs)} configurations failed: " + "; ".join(
            f"{describe(run.config)}: {message_of(run.error)}" for run in failed),
            RuntimeWarning, stacklevel=2)
    return sweep_frame(runs)


def message_of(error):
    return f"{type(error).__name__}: {error}"


def cell(value):
    """A configuration's value in a table: a list as its items joined by ';'."""
    if isinstance(value, (list, tuple)):
        return ";".join(str(os.fspath(item) if isinstance(item, os.PathLike) else item)
                        for item in value)
    return os.fspath(value) if isinstance(value, os.PathLike) else value


def describe(config):
    return ", ".join(f"{key}={cell(value)}" for key, value in config.items())


def _nullable(rows):
    """Rows whose whole numbers and truth values stay such beside the runs without them."""
    kinds = {column: "Int64" if dtype.kind in "iu" else "boolean"
             for column, dtype in rows.dtypes.items() if dtype.kind in "iub"}
    return rows.astype(kinds)


def sweep_frame(runs):
    """The table of Runs: per run its configuration's keys (a key that is also a column of the
    results, such as training, test or steps, as config_KEY), status ("done", "failed",
    "interrupted") and error (the failure's message), then the results' rows (results_frame of
    an evaluation, questionnaire_frame(kind="group") of a questionnaire); a run without results
    has one row."""
    import pandas
    tables = []
    for run in runs:
        if run.results is None:
            rows = pandas.DataFrame(index=[0])
        elif run.is_questionnaire:
            rows = sentoria.questionnaire_frame(run.results, kind="group")
        else:
            rows = sentoria.results_frame(run.results)
        tables.append((run, _nullable(rows)))
    result_columns = {column for _, rows in tables for column in rows.columns}
    frames = []
    for run, rows in tables:
        head = {("config_" + key if key in result_columns else key): cell(value)
                for key, value in run.config.items()}
        head["status"] = run.status
        head["error"] = None if run.error is None else message_of(run.error)
        frames.append(pandas.concat(
            [pandas.DataFrame([head] * len(rows), index=rows.index), rows], axis=1))
    return pandas.concat(frames, ignore_index=True) if frames else pandas.DataFrame()
