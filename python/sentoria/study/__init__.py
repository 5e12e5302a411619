"""Studies on a Dask cluster: an evaluation dealt out as shards (evaluate), and sweeps of many
configurations (sweep), on a LocalCluster of this machine or on a lab's scheduler (connect), with
every figure computed by the compiled module and the shards merged bit for bit.

`python3 -m sentoria.study SWEEP.toml` runs a sweep from the console.
"""

from sentoria.study.cluster import VersionMismatch, connect  # noqa: F401
from sentoria.study.runs import configurations, evaluate, sweep  # noqa: F401
