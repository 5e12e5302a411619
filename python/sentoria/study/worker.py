"""What the tasks of a study do on a worker: every task brings its inputs (phrases and texts, read by
the caller, so that a worker needs no file of the study) and runs one call of the compiled module.

A worker keeps the databases it built for the tasks it got, keyed by their training phrases and
thread count (at most CACHED_TRAININGS of them, the least recently used going first, so that the
memory stays bounded), and each keeps the databases of its evaluations' steps (Database.evaluate
does, within a quarter of its memory budget): the shards of an evaluation and the configurations
of a sweep that share their training build each step's database once on a worker."""

import collections
import os
import tempfile
import threading

import sentoria

CACHED_TRAININGS = 2


class VersionMismatch(RuntimeError):
    """A worker imports another version of sentoria than the caller of the study."""


def _check_version(expected):
    if sentoria.__version__ != expected:
        raise VersionMismatch(
            f"this worker has sentoria {sentoria.__version__}, the study sentoria {expected}: "
            "every worker needs the caller's version")


class _Databases:
    """The databases of the trainings seen last, with their phrases added in order."""

    def __init__(self, size):
        self._size = size
        self._lock = threading.Lock()
        self._databases = collections.OrderedDict()

    def get(self, training_key, training, threads):
        key = (training_key, threads)
        with self._lock:
            database = self._databases.get(key)
            if database is not None:
                self._databases.move_to_end(key)
                return database
        database = sentoria.Database(threads=threads)
        for phrase in training:
            database.add(phrase)
        with self._lock:
            self._databases[key] = database
            self._databases.move_to_end(key)
            while len(self._databases) > self._size:
                self._databases.popitem(last=False)
        return database

    def databases(self):
        """The databases kept, the least recently used first."""
        with self._lock:
            return list(self._databases.values())


DATABASES = _Databases(CACHED_TRAININGS)


def version():
    """The version of sentoria that this process imports."""
    return sentoria.__version__


def evaluate_shard(expected_version, training_key, training, threads, test, options, shard):
    """The data of one shard of an evaluation, which sentoria.merge_evaluations merges: Training
    (phrases as typed, keyed by Training_key) the database's phrases, Test and Options (keywords of
    Database.evaluate) as Database.evaluate takes them, Shard = (k, n)."""
    _check_version(expected_version)
    database = DATABASES.get(training_key, training, threads)
    return database.evaluate(test, shard=shard, **options)


def run_questionnaire(expected_version, training, threads, name, text, options):
    """Database.run_questionnaire of the questionnaire file Name, whose bytes are Text, on a fresh
    database of Training (a questionnaire changes its database, so none is kept), whose phrases
    get the grades of the options' rules as `anketa --db ... --rules` gives them."""
    _check_version(expected_version)
    database = sentoria.Database(threads=threads)
    # Loaded from a file of their own, as load grades the phrases by a pattern of rules.
    with tempfile.TemporaryDirectory(prefix="sentoria-") as folder:
        path = os.path.join(folder, "training.txt")
        with open(path, "w", encoding="utf-8") as file:
            file.writelines(phrase + "\n" for phrase in training)
        database.load(path, encoding="utf-8", rules=options.get("rules", "as-is"))
    return database.run_questionnaire(name, text=text, **options)
