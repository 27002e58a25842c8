"""Core cycles: korvel-cycles, built beside the programs, measures TSC ticks per core
cycle on the processor it runs on (the lowest it may use, as every korvel program
does). It runs right before and right after each run; a figure in ticks divided by
their mean is in core cycles, and the two readings bound it."""

import os
import re
import shutil
import subprocess

from .deliverables import ROOT

NAME = "korvel-cycles"
LINE = re.compile(r"^ticks_per_cycle (\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)\s*$")
# Before and after a run differing by more than this, the core clock moved during it.
MOVED = 3.0   # per cent


def find(programs, given=None):
    """The calibration program: the one given, else korvel-cycles beside a program or
    up to two folders above it (r1-ms/korvel, the test builds' small/r1-ms/korvel), in
    build/deliverables, or on PATH; None when there is none."""
    if given:
        return given
    places = []
    for p in programs:
        d = os.path.dirname(os.path.abspath(p))
        places += [d, os.path.dirname(d), os.path.dirname(os.path.dirname(d))]
    places.append(os.path.join(ROOT, "build", "deliverables"))
    for d in places:
        q = os.path.join(d, NAME)
        if os.path.isfile(q) and os.access(q, os.X_OK):
            return q
    return shutil.which(NAME)


def measure(program):
    """(ticks per core cycle, None) or (None, why not)."""
    try:
        p = subprocess.run([program], capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, "%s: %s" % (program, getattr(e, "strerror", None) or e)
    if p.returncode != 0:
        return None, "%s: exited with status %d" % (program, p.returncode)
    for line in p.stdout.split("\n"):
        m = LINE.match(line)
        if m and float(m.group(1)) > 0:
            return float(m.group(1)), None
    return None, "%s: no line ticks_per_cycle in its output" % program


def per_cycle(ctx):
    """(before, after) of a run's context, or None."""
    v = (ctx or {}).get("ticks_per_cycle")
    if isinstance(v, list) and len(v) == 2 and all(isinstance(x, (int, float)) and x > 0
                                                   for x in v):
        return tuple(v)
    return None


def moved(pair):
    """How far, in per cent, the calibration moved from before to after the run."""
    return abs(pair[1] - pair[0]) / pair[0] * 100


def in_cycles(ticks, pair):
    """(cycles, half the range the two readings give) of a figure in ticks."""
    a, b = ticks / pair[0], ticks / pair[1]
    return ticks / ((pair[0] + pair[1]) / 2), abs(a - b) / 2
