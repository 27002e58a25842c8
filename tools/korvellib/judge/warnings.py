"""What a column's runs warn of, from their saved contexts: another task's share of the
processor, a priority not raised or a program not pinned, a disturbed probe, a core clock
that moved, runs from different processors."""

from ..facts import cycles, load, probe, proc


def disturbed(c, top):
    """The runs (from 1) of column `c` that other work on their processor or the probe,
    against the sitting's best reading, found disturbed."""
    return [k for k, r in enumerate(c.runs, 1) if probe.judged(r.context, top)]


def warnings(c, top=None):
    out = []
    for k, r in enumerate(c.runs, 1):
        # A saved run keeps its own number, whichever runs before it are missing.
        k = r.saved_run or k
        w = load.warning((r.context or {}).get("cpu_time"))
        if w:
            out.append("run %d: %s" % (k, w))
        for w in proc.warnings((r.context or {}).get("while_running")):
            out.append("run %d: %s" % (k, w))
        w = probe.disturbed(r.context, top)
        if w:
            out.append("run %d: %s" % (k, w))
        pair = cycles.per_cycle(r.context)
        if pair and cycles.moved(pair) > cycles.MOVED:
            out.append("run %d: %.4f TSC ticks per core cycle before it, %.4f after "
                       "(%.1f %%, more than %.0f %%): the core clock moved while it ran"
                       % (k, pair[0], pair[1], cycles.moved(pair), cycles.MOVED))
    for f in c.failed:
        out.append("run %d %s (%s): its cells are of its %d whole run%s (exit status 1)"
                   % (f["run"], f["why"], f["file"], len(c.runs),
                      "" if len(c.runs) == 1 else "s"))
    for m in c.missing:
        if m["what"] == "output":
            out.append("run %d of %d is missing (no %s): its cells are of the runs there, "
                       "each at its own round (exit status 1)" % (m["run"], m["of"], m["file"]))
        else:
            out.append("run %d has no context (no %s, where its other runs have theirs): "
                       "its machine, calibration and probe are unknown, and it is taken at "
                       "round %d by its name (exit status 1)" % (m["run"], m["file"], m["run"]))
    machines = {r.context.get("processor") for r in c.runs if r.context}
    if len(machines) > 1:
        out.append("its runs come from different processors: %s"
                   % ", ".join(sorted(str(m) for m in machines)))
    return out
