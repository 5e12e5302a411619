"""The console front of a sweep:

    python3 -m sentoria.study SWEEP.toml [--scheduler ADDRESS] [--workers N]
        [--threads-per-worker T] [--shards N] [--csv FILE] [--json]

SWEEP.toml is a grid (every top-level key a list of its values, or one value) or a list of
configurations ([[config]] tables), with the keys of sentoria.study.sweep; the files it names
(training, test, questionnaire) are found from the sweep file's folder. The table (sweep_frame)
goes as CSV into FILE, or to standard output; --json prints instead a JSON object per
configuration (config, status, error, results as Database.evaluate or run_questionnaire gives
them). A tqdm bar on a terminal shows the tasks done. Ctrl+C cancels every task, writes what was
finished, the rest marked interrupted, and ends with status 130 (a second Ctrl+C ends it at once).

Exit status: 0 done; 2 bad usage or an unusable sweep file (nothing has run); 3 a configuration
failed, or the cluster could not be used (a worker of another version of sentoria); 4 the output
could not be written; 130 interrupted.
"""

import argparse
import json
import pathlib
import signal
import sys
import tomllib

from sentoria.study import runs as study
from sentoria.study.cluster import VersionMismatch, connect

PROGRAM = "python3 -m sentoria.study"
# The keys whose values name files, found from the sweep file's folder.
FILE_KEYS = ("training", "test", "questionnaire")


class UsageError(Exception):
    """A bad argument or sweep file: the front ends with status 2 before anything runs."""


def _from_folder(folder, value):
    if isinstance(value, list):
        return [_from_folder(folder, item) for item in value]
    if isinstance(value, str):
        return str(folder / value)
    raise UsageError(f"a file is named by a string, not {value!r}")


def read_sweep(path):
    """The configurations of the sweep file at Path, their files found from its folder."""
    try:
        with open(path, "rb") as file:
            data = tomllib.load(file)
    except OSError as error:
        raise UsageError(f"cannot read {path}: {error.strerror}") from error
    except tomllib.TOMLDecodeError as error:
        raise UsageError(f"{path}: {error}") from error
    if not data:
        raise UsageError(f"{path}: the sweep holds no configuration")
    if "config" in data:
        if set(data) != {"config"} or not isinstance(data["config"], list):
            raise UsageError(f"{path}: [[config]] tables stand alone, without other keys")
        configs = study.configurations(data["config"])
    else:
        configs = study.configurations(data)
    folder = pathlib.Path(path).parent
    for config in configs:
        for key in FILE_KEYS:
            if key in config:
                config[key] = _from_folder(folder, config[key])
    return configs


def _parser():
    parser = argparse.ArgumentParser(
        prog=PROGRAM, description="Runs the sweep of a TOML file on a Dask cluster.")
    parser.add_argument("sweep", metavar="SWEEP.toml", help="the sweep file")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the lab's Dask scheduler (else DASK_SCHEDULER_ADDRESS, else a "
                             "LocalCluster on this machine)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the LocalCluster")
    parser.add_argument("--threads-per-worker", type=int, metavar="T",
                        help="threads of each worker's forecasts (workers x threads within the "
                             "usable CPUs)")
    parser.add_argument("--shards", type=int, metavar="N",
                        help="shards of every evaluation (else about two tasks a worker)")
    parser.add_argument("--csv", metavar="FILE", help="write the table as CSV into FILE")
    parser.add_argument("--json", action="store_true",
                        help="print a JSON object per configuration instead of the table")
    return parser


def _json_lines(runs):
    for run in runs:
        yield json.dumps({"config": run.config, "status": run.status,
                          "error": None if run.error is None else study.message_of(run.error),
                          "results": run.results}, ensure_ascii=False)


def write_outputs(runs, arguments):
    """Writes the table (and the JSON lines); raises OSError when it cannot."""
    frame = study.sweep_frame(runs)
    if arguments.csv:
        frame.to_csv(arguments.csv, index=False)
    if arguments.json:
        for line in _json_lines(runs):
            print(line)
    elif not arguments.csv:
        frame.to_csv(sys.stdout, index=False)
    sys.stdout.flush()


def _interrupted(signum, frame):
    # The first Ctrl+C cancels the sweep; a second one ends the process at once.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    raise KeyboardInterrupt


def _error(message):
    print(f"{PROGRAM}: {message}", file=sys.stderr)


def run(arguments):
    """Runs the sweep; the exit status."""
    configs = read_sweep(arguments.sweep)
    runs = [study.Run(config) for config in configs]
    status = 0
    try:
        with connect(scheduler=arguments.scheduler, workers=arguments.workers,
                     threads_per_worker=arguments.threads_per_worker) as client:
            study.execute(runs, client, arguments.shards)
    except KeyboardInterrupt:
        # Also before the runs started: while the cluster was starting.
        study.mark_interrupted(runs)
        finished = sum(each.status == "done" for each in runs)
        _error(f"interrupted: {finished} of {len(runs)} configurations finished")
        status = 130
    except (VersionMismatch, OSError) as error:
        _error(str(error))
        return 3
    failed = [(number, each) for number, each in enumerate(runs, 1) if each.status == "failed"]
    for number, each in failed:
        _error(f"configuration {number} ({study.describe(each.config)}) failed: "
               f"{study.message_of(each.error)}")
    if failed:
        _error(f"{len(failed)} of {len(runs)} configurations failed")
        status = status or 3
    try:
        write_outputs(runs, arguments)
    except OSError as error:
        _error(f"cannot write the results: {error}")
        return 4
    return status


def main(argv=None):
    arguments = _parser().parse_args(argv)
    signal.signal(signal.SIGINT, _interrupted)
    try:
        return run(arguments)
    except (UsageError, ValueError) as error:
        _error(str(error))
        return 2
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
