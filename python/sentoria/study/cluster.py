"""Where a study runs: a client of the caller's, the lab's scheduler (an address, or
DASK_SCHEDULER_ADDRESS), or else a LocalCluster of worker processes on this machine; and the
check that every worker has the caller's version of sentoria."""

import contextlib
import os

import distributed

import sentoria
from sentoria.study import worker
from sentoria.study.worker import VersionMismatch


def usable_threads():
    """The threads that the program's work may take here: SENTORIA_THREADS, else the usable CPUs
    (the program's thread rule, as a Database without a thread count takes it)."""
    return sentoria.Database().threads


def whole_number(name, value):
    """Value, when it is a whole number of at least 1; else ValueError naming it Name."""
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise ValueError(f"{name} needs a whole number of at least 1, not {value!r}")
    return value


def local_shape(workers=None, threads_per_worker=None):
    """(workers, threads per worker) of a LocalCluster within the usable threads: as given, the
    missing one filling the usable threads; neither given, about four threads a worker."""
    usable = usable_threads()
    if workers is not None:
        whole_number("workers", workers)
    if threads_per_worker is not None:
        whole_number("threads per worker", threads_per_worker)
    if workers is None and threads_per_worker is None:
        workers = max(1, usable // 4)
    if threads_per_worker is None:
        threads_per_worker = max(1, usable // workers)
    if workers is None:
        workers = max(1, usable // threads_per_worker)
    if workers * threads_per_worker > usable:
        raise ValueError(
            f"workers x threads per worker: {workers} x {threads_per_worker} = "
            f"{workers * threads_per_worker}, more than the {usable} threads here "
            "(SENTORIA_THREADS, else the usable CPUs)")
    return workers, threads_per_worker


@contextlib.contextmanager
def local_cluster(workers=None, threads_per_worker=None):
    """A LocalCluster of worker processes on 127.0.0.1 (TCP), each running one task at a time whose
    forecasts take threads_per_worker threads (its SENTORIA_THREADS), closed on leaving."""
    count, threads = local_shape(workers, threads_per_worker)
    with distributed.LocalCluster(
            n_workers=count, threads_per_worker=1, processes=True, host="127.0.0.1",
            protocol="tcp", dashboard_address="127.0.0.1:0",
            env={"SENTORIA_THREADS": str(threads)}) as cluster:
        yield cluster


def check_versions(client):
    """Raises VersionMismatch, naming the workers, unless every worker of Client imports the
    caller's version of sentoria; a worker that cannot run sentoria's code at all counts too."""
    found = client.run(worker.version, on_error="return")
    wrong = {address: version for address, version in found.items()
             if version != sentoria.__version__}
    if wrong:
        listed = "; ".join(
            f"{address} has sentoria {version}" if isinstance(version, str)
            else f"{address} cannot run sentoria ({version!r})"
            for address, version in sorted(wrong.items()))
        raise VersionMismatch(
            f"the study needs sentoria {sentoria.__version__} on every worker: {listed}")


@contextlib.contextmanager
def connect(client=None, scheduler=None, workers=None, threads_per_worker=None):
    """A client of the place the study runs at, its workers' versions checked: Client as it is
    (left open); else the scheduler at Scheduler or DASK_SCHEDULER_ADDRESS; else a LocalCluster
    of Workers × Threads_per_worker (local_shape), closed on leaving."""
    address = scheduler or os.environ.get("DASK_SCHEDULER_ADDRESS") or None
    if (client is not None or address) and (workers is not None or threads_per_worker is not None):
        raise ValueError("workers and threads per worker shape a cluster on this machine; "
                         "a scheduler or a client brings its own workers")
    with contextlib.ExitStack() as stack:
        if client is None:
            if address:
                client = stack.enter_context(distributed.Client(address))
            else:
                cluster = stack.enter_context(local_cluster(workers, threads_per_worker))
                client = stack.enter_context(distributed.Client(cluster))
        check_versions(client)
        yield client
