"""The verdict benchmark's sums (bench/verdicts), from korvel-compare's JSON of one
sitting: each cell's verdict and interval against the ratio it is known to have, and
the false claims, slowdowns found, wrong directions and coverage they add up to. Reads
the fields korvel-compare computed (ratio, ratio_low, ratio_high, verdict); computes no
interval or verdict of its own."""

import re

SLOWER, FASTER = "slower", "faster"
# A twin's name carries its share: korvel-MSAVX-slowN is N per cent slower.
SHARE = re.compile(r"-slow(\d+)$")


def known(name, baseline):
    """The ratio column `name` is known to have against `baseline`: 1 for a copy of it,
    1 + N % for a twin -slowN (korvel-compare --control's copy is one too); None for a
    column of unknown relation."""
    if name in (baseline + "-copy", baseline + "-control"):
        return 1.0
    m = SHARE.search(name)
    if m and name[:m.start()] == baseline:
        return 1 + int(m.group(1)) / 100.0
    return None


def cells(data):
    """[(kernel, column, known ratio, cell)] of every cell against the baseline whose
    ratio is known, in the rows' order."""
    base = data["baseline"]
    names = [c["name"] for c in data["columns"] if c["name"] != base]
    out = []
    for row in data["rows"]:
        for n in names:
            k = known(n, base)
            v = row["cells"].get(n)
            if k is not None and v and v.get("ratio") is not None:
                out.append((row["kernel"], n, k, v))
    return out


def holds(cell, ratio):
    """True where the cell's interval holds `ratio`, None where it has none."""
    if cell.get("ratio_low") is None or cell.get("ratio_high") is None:
        return None
    return cell["ratio_low"] <= ratio <= cell["ratio_high"]


def tally(data):
    """{column: {"known", "kernels", "slower", "faster", "none", "undecided", "covered",
    "intervals"}} over the rows, and the sums: "false claims" (a copy called faster or
    slower), "wrong directions" (a twin called faster), "covered" and "intervals" of every
    column."""
    per = {}
    for _, name, k, v in cells(data):
        t = per.setdefault(name, dict(known=k, kernels=0, slower=0, faster=0, none=0,
                                      undecided=0, covered=0, intervals=0))
        t["kernels"] += 1
        verdict = v.get("verdict")
        if verdict == SLOWER:
            t["slower"] += 1
        elif verdict == FASTER:
            t["faster"] += 1
        elif verdict is None:
            t["undecided"] += 1
        else:
            t["none"] += 1
        h = holds(v, k)
        if h is not None:
            t["intervals"] += 1
            t["covered"] += int(h)
    sums = {"false claims": sum(t["slower"] + t["faster"] for t in per.values()
                                if t["known"] == 1.0),
            "wrong directions": sum(t["faster"] for t in per.values() if t["known"] > 1.0),
            "covered": sum(t["covered"] for t in per.values()),
            "intervals": sum(t["intervals"] for t in per.values())}
    return per, sums
