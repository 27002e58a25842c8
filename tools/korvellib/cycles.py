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
# korvel-cycles --probe's lines beside it: independent additions per TSC tick over the
# whole probe, and in its fastest repetition (bench/probe.h). A run's context keeps each
# as [before, after] under the same name.
PROBE = ("probe_adds_per_tick", "probe_best_adds_per_tick")
PROBE_LINE = re.compile(r"^(%s) (\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)\s*$" % "|".join(PROBE))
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


def read(program, probe=False):
    """({ticks_per_cycle, and with `probe` the probe's figures}, None) or (None, why
    not). A probe's line that is missing leaves its figure out."""
    try:
        p = subprocess.run([program] + (["--probe"] if probe else []), capture_output=True,
                           text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, "%s: %s" % (program, getattr(e, "strerror", None) or e)
    if p.returncode != 0:
        return None, "%s: exited with status %d" % (program, p.returncode)
    found = {}
    for line in p.stdout.split("\n"):
        m = LINE.match(line)
        if m and float(m.group(1)) > 0:
            found.setdefault("ticks_per_cycle", float(m.group(1)))
        m = PROBE_LINE.match(line)
        if probe and m and float(m.group(2)) > 0:
            found.setdefault(m.group(1), float(m.group(2)))
    if "ticks_per_cycle" not in found:
        return None, "%s: no line ticks_per_cycle in its output" % program
    return found, None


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
