"""Core cycles: korvel-cycles, built beside the programs, measures TSC ticks per core
cycle on the processor it runs on (the lowest it may use, as every korvel program
does). It runs right before and right after each run; facts/cycles.py reads what it
gave."""

import os
import re
import shutil
import subprocess

from ..facts.cycles import PROBE
from ..facts.deliverables import ROOT

NAME = "korvel-cycles"


LINE = re.compile(r"^ticks_per_cycle (\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)\s*$")


PROBE_LINE = re.compile(r"^(%s) (\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)\s*$" % "|".join(PROBE))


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
