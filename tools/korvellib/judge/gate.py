"""The regression gate (--gate): the cells against the baseline whose verdict is
"slower". Only that verdict: a cell with no difference found, too noisy to tell, or with
no interval at all never fails a gate."""

from . import stats

# The exit status of a comparison in which some verdict against the baseline is slower.
SLOWDOWN = 4


def slowdowns(data):
    """[(kernel, column, verdict_text)] of the cells called slower than the baseline."""
    if data.get("baseline") is None:
        return []
    return [(row["kernel"], name, v.get("verdict_text") or v["verdict"])
            for row in data["rows"] for name, v in row["cells"].items()
            if v and name != data["baseline"] and v.get("verdict") == stats.SLOWER]
