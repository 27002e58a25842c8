"""A column's figures: each run's figure of a kernel in ticks, ns or core cycles, its
cell (the fastest of its runs, or their median, with their spread), its runs by round,
and why a row has no figure in it."""

import statistics

from ..facts import cycles, runlist
from ..read.output import EARLIER


def values(c, label, key):
    """The figure `key` (ticks, ns, cycles) of each run that has the kernel; None in
    place of a run's cycles where that run has no calibration."""
    out = []
    for r in c.runs:
        if label not in r.results:
            continue
        ticks, ns = r.results[label][:2]
        if key == "cycles":
            pair = cycles.per_cycle(r.context)
            out.append(cycles.in_cycles(ticks, pair)[0] if pair else None)
        else:
            out.append(ticks if key == "ticks" else ns)
    return out


def rounds(c, label, key, skip=()):
    """[(key, figure `key`)] of each run that has the kernel, `key` being (machine,
    sitting, round, nth): the machine its context names, its sitting (start and seed)
    and round from its context (runs of several sittings read together each keep their
    own), else its place among the column's runs (from 1), which is its round where the
    runs were interleaved; `nth` tells apart runs that still name one round of one
    sitting twice. Every key is taken before `skip` (the runs, from 1, to leave out)
    takes any run away, so that a run left out of one column never moves the rounds of
    the runs after it."""
    out, seen = [], {}
    for k, r in enumerate(c.runs, 1):
        if label not in r.results:
            continue
        ctx = r.context or {}
        when = ctx.get("run_order")
        when = when if isinstance(when, dict) else {}
        sitting = ((when.get("sitting"), when.get("seed"))
                   if when.get("sitting") or when.get("seed") is not None else None)
        place = (machine(ctx), sitting, when["round"] if when.get("round") else k)
        seen[place] = seen.get(place, 0) + 1
        if k in skip:
            continue
        out.append((place + (seen[place],), of_run(r, label, key)))
    return out


def machine(ctx):
    """What tells one machine from another in a run's context, or None."""
    if not ctx or not all(k in ctx for k in ("host", "processor", "kernel")):
        return None
    return (ctx["host"], ctx["processor"], ctx["kernel"], ctx.get("logical_processors"))


def lines(c):
    """(ticks, ns) of every result line of every run."""
    return [tuple(x[:2]) for r in c.runs for x in r.results.values()]


def calibrated(c):
    return bool(c.runs) and all(cycles.per_cycle(r.context) for r in c.runs)


def per_run(c, label, key):
    """The figure `key` of each run, None where a run lacks the kernel."""
    out = []
    for r in c.runs:
        out.append(of_run(r, label, key) if label in r.results else None)
    return out


def of_run(r, label, key):
    ticks, ns = r.results[label][:2]
    if key == "cycles":
        pair = cycles.per_cycle(r.context)
        return cycles.in_cycles(ticks, pair)[0] if pair else None
    return ticks if key == "ticks" else ns


def cell(c, label, figure="fastest"):
    """`figure`: "fastest" (the lowest of the runs) or "median"."""
    hits = [(r, r.results[label]) for r in c.runs if label in r.results]
    if not hits:
        return None
    v = {}
    for key in ("ticks", "ns") + (("cycles",) if calibrated(c) else ()):
        x = values(c, label, key)
        v[key] = min(x) if figure == "fastest" else statistics.median(x)
        v[key + "_spread"] = spread(x)
        v[key + "_range"] = [min(x), max(x)]
        v[key + "_runs"] = per_run(c, label, key)
    if calibrated(c):
        # The two readings of each run bound its figure; the widest half-range,
        # relative to its figure, is the cell's uncertainty.
        rel = [cycles.in_cycles(h[0], cycles.per_cycle(r.context))[1]
               / cycles.in_cycles(h[0], cycles.per_cycle(r.context))[0]
               for r, h in hits if h[0] > 0]
        v["cycles_uncertainty"] = v["cycles"] * max(rel) if rel else 0.0
    v.update(checksum=hits[-1][1][2], runs=len(hits))
    wrong = [r.wrong[label] for r, _ in hits if label in r.wrong]
    if wrong:
        # Any run that computed something else makes the cell's figure not the
        # method's: it is marked, and no ratio or bold is taken of it.
        v.update(checksum=wrong[0][0], checksum_expected=wrong[0][1],
                 checksum_wrong=True)
    below = [key for key in ("ticks", "ns", "cycles") if v.get(key) == 0]
    if below:
        # 0.00 on a result line is a cost below what it prints, not a cost of none.
        v["below_resolution"] = below
    return v


def absent(c, label):
    """Why the column has no figure for row `label`: the feature line that left the
    kernel out, "not in this build", "cut short", or "no line" where its run list
    has it."""
    base = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
    for r, exp in zip(c.runs, c.expected()):
        printed = {k: x for x, k in exp.kernels.items()}.get(base)
        if printed is None:
            # A kernel this run's list does not have: of another build or tree,
            # unless the list is this tree's and the output is of another.
            return "no line" if exp.unknown and not exp.recorded else runlist.NOT_IN_BUILD
        if label.endswith(EARLIER):
            printed += EARLIER
        if printed in exp.left_out:
            why = exp.left_out[printed]
            return why if why.startswith(runlist.NOT_IN_BUILD) else "not run: " + why
        if printed not in exp.lines:
            return runlist.NOT_IN_BUILD
        if r.partial:
            return "cut short"
        if exp.unknown:
            return "no line"
    return None


def not_run(c):
    """[{kernel, why}] of the kernels the column's program left out, by its run list."""
    out = []
    for exp in c.expected()[:1]:
        for label, why in exp.left_out.items():
            out.append(dict(kernel=exp.kernels.get(label, label), label=label, why=why))
    return out


def unknown(c):
    """The labels its outputs printed that this tree does not know and no record
    names."""
    out = []
    for exp in c.expected():
        out += [x for x in exp.unknown if x not in out]
    return out


def spread(values):
    lo, hi = min(values), max(values)
    if len(values) < 2:
        return None
    return (hi / lo - 1) * 100 if lo > 0 else None
