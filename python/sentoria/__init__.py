"""Sentoria's phrase database: forecasts, continuations, explanations, evaluations and
questionnaires, with the results of sentoria-cli's JSON as Python objects.

The database and its commands are the compiled part, sentoria._core, whose names are this
package's; results_frame, details_frame and questionnaire_frame make pandas tables of results, and
sentoria.study runs evaluations and sweeps on a Dask cluster.
"""

from sentoria._core import *  # noqa: F401,F403
from sentoria._core import __version__  # noqa: F401

_FRAMES = ("results_frame", "details_frame", "questionnaire_frame")


def __getattr__(name):
    # The tables import pandas, which the database itself does not need: only when asked for.
    if name in _FRAMES:
        from sentoria import frames
        return getattr(frames, name)
    raise AttributeError(f"module 'sentoria' has no attribute {name!r}")


def __dir__():
    return sorted(list(globals()) + list(_FRAMES))
