#!/usr/bin/env python3
"""bench/tally.py, the verdict benchmark's sums, against a comparison written here: each
column's known ratio from its name, and the false claims, wrong directions, slowdowns
found and coverage of cells whose verdicts and intervals are set by hand. The sums are
counted by hand below, cell by cell."""

import sys

import tally
from verdict import check, finish

BASE = "korvel-MSAVX"


def cell(ratio, low, high, verdict):
    return dict(ratio=ratio, ratio_low=low, ratio_high=high, verdict=verdict)


NONE = "no difference found"
# kernel: {column: cell}. Comments: what the cell adds to the sums.
ROWS = [
    ("k1", {BASE: cell(None, None, None, None),
            BASE + "-copy": cell(1.000, 0.990, 1.010, NONE),          # covered
            BASE + "-slow3": cell(1.030, 1.020, 1.040, "slower"),     # found, covered
            BASE + "-slow10": cell(1.100, 1.090, 1.110, "slower"),    # found, covered
            "other": cell(2.0, 1.9, 2.1, "slower")}),                 # no known ratio
    ("k2", {BASE: cell(None, None, None, None),
            BASE + "-copy": cell(1.020, 1.015, 1.025, "slower"),      # false claim, not covered
            BASE + "-slow3": cell(0.990, 0.970, 0.995, "faster"),     # wrong way, not covered
            BASE + "-slow10": cell(1.100, 1.100, 1.120, "slower")}),  # found, covered: its end
    ("k3", {BASE: cell(None, None, None, None),
            BASE + "-copy": cell(0.980, 0.970, 0.990, "faster"),      # false claim, not covered
            BASE + "-slow3": cell(1.030, None, None, None),           # one round: no interval
            BASE + "-slow10": cell(1.050, 1.000, 1.100, NONE)}),      # covered: its end
    # A kernel one column did not run: no cell, nothing counted.
    ("k4", {BASE: cell(None, None, None, None),
            BASE + "-copy": cell(1.0, 0.99, 1.01, NONE),              # covered
            BASE + "-slow3": None,
            BASE + "-slow10": cell(1.2, 1.15, 1.25, "slower")}),      # found, not covered
]

DATA = {"baseline": BASE,
        "columns": [{"name": n} for n in (BASE, BASE + "-copy", BASE + "-slow3",
                                          BASE + "-slow10", "other")],
        "rows": [{"kernel": k, "cells": c} for k, c in ROWS]}

# By hand from the comments above.
WANT_PER = {
    BASE + "-copy": dict(known=1.0, kernels=4, slower=1, faster=1, none=2, undecided=0,
                         covered=2, intervals=4),
    BASE + "-slow3": dict(known=1.03, kernels=3, slower=1, faster=1, none=0, undecided=1,
                          covered=1, intervals=2),
    BASE + "-slow10": dict(known=1.10, kernels=4, slower=3, faster=0, none=1, undecided=0,
                           covered=3, intervals=4),
}
WANT_SUMS = {"false claims": 2, "wrong directions": 1, "covered": 6, "intervals": 10}

# (column name, known ratio against BASE)
KNOWN = [
    (BASE + "-copy", 1.0),
    (BASE + "-slow3", 1.03),
    (BASE + "-slow10", 1.10),
    (BASE + "-slow25", 1.25),
    ("other-slow3", None),        # a twin of another program
    (BASE + "-slow", None),
    (BASE + "-copy2", None),
    (BASE, None),
]


def close(a, b):
    return a is not None and b is not None and abs(a - b) < 1e-12 or a is b


def main():
    for name, want in KNOWN:
        got = tally.known(name, BASE)
        check(close(got, want), "known(%r): %r, want %r" % (name, got, want))
    per, sums = tally.tally(DATA)
    check(set(per) == set(WANT_PER), "columns tallied: %s, want %s"
          % (sorted(per), sorted(WANT_PER)))
    for name, want in WANT_PER.items():
        got = per.get(name, {})
        for key, value in want.items():
            check(close(got.get(key), value) if key == "known" else got.get(key) == value,
                  "%s: %s %r, want %r" % (name, key, got.get(key), value))
    for key, value in WANT_SUMS.items():
        check(sums.get(key) == value, "%s: %r, want %r" % (key, sums.get(key), value))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
