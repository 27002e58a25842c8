"""A run's context as saved beside its output: which of its facts are the machine's and
which each run's own, and the one line that describes the machine. Read back by every
stage; taken from the machine by run/context.py."""

import os

# Facts that hold for every run of a column on one machine, and those of each run.
PER_RUN = ("date", "load_before", "load_after", "cpu_time", "ticks_per_cycle",
           "while_running", "probe_adds_per_tick", "probe_best_adds_per_tick", "run_order",
           "command", "version")


def under(root, path):
    """`path` (absolute, as on this machine) inside the tree `root`: "/" reads the machine
    itself, another directory a tree laid out like it (a saved or made-up machine)."""
    return os.path.join(root, path.lstrip("/"))


def ranges(cpus):
    """0,1,2,5 -> "0-2,5", the way Linux writes a processor list."""
    out = []
    for c in sorted(cpus):
        if out and out[-1][1] == c - 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return ",".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in out)


def describe(ctx):
    """One line for a column's description: the processor first, so that columns from
    different machines are told apart at a glance."""
    parts = []
    if "processor" in ctx:
        cpu = ctx["processor"]
        ident = ["%s %s" % (k, ctx[k]) for k in ("family", "model", "stepping") if k in ctx]
        if "vendor" in ctx or ident:
            cpu += " (%s)" % ", ".join(([ctx["vendor"]] if "vendor" in ctx else []) + ident)
        parts.append(cpu)
    if "logical_processors" in ctx:
        parts.append("%d logical processors" % ctx["logical_processors"])
    if "allowed" in ctx:
        parts.append("allowed %s, pinned to %s" % (ctx["allowed"], ctx.get("pinned_to", "?")))
    if ctx.get("caches"):
        names = {"Data": "d", "Instruction": "i", "Unified": ""}
        parts.append("caches " + " ".join("L%d%s %s" % (c["level"], names.get(c["type"], "?"),
                                                        c["size"]) for c in ctx["caches"]))
    if "tsc_mhz" in ctx:
        parts.append("TSC %.3f MHz%s" % (ctx["tsc_mhz"], " (%s)" % ctx["tsc_source"]
                                          if "tsc_source" in ctx else ""))
    if "kernel" in ctx:
        parts.append("Linux %s" % ctx["kernel"])
    if "host" in ctx:
        parts.append("host %s" % ctx["host"])
    if "wine" in ctx:
        parts.append("under %s" % ctx["wine"])
    return "; ".join(parts)
