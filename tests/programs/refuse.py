#!/usr/bin/env python3
"""A program run on a processor that lacks what it needs stops before it starts.

    refuse.py PROGRAM --cpu MODEL --needs POPCNT|AVX|RDTSCP [--after-header]

MODEL is a QEMU processor model; --after-header: the program may print its header first
(what it lacks is needed only for timing).
"""

import argparse
import sys

import expect
import slot
from running import run
from verdict import check, finish


def cmd_refuse(a):
    """A program run on a processor that lacks what it needs stops before it starts."""
    rc, out, err = run(a.program, ["-n"], cpu=a.cpu)
    check(rc == 1, "-cpu %s: exit status %d, want 1" % (a.cpu, rc))
    if a.after_header:
        # Needed only for timing: the header is out, nothing after the feature lines.
        lines = out.split("\n")
        check(lines[0] == expect.BANNER and lines[-2].startswith("TBM "),
              "-cpu %s: printed %r" % (a.cpu, out[:400]))
    else:
        check(out == "", "-cpu %s: printed %r" % (a.cpu, out[:200]))
    check(a.needs in err, "-cpu %s: standard error %r does not name %s" % (a.cpu, err, a.needs))
    return finish()


def main():
    slot.pin_to_slot()
    r = argparse.ArgumentParser()
    r.add_argument("program")
    r.add_argument("--cpu", required=True)
    r.add_argument("--needs", required=True)
    r.add_argument("--after-header", action="store_true")
    return cmd_refuse(r.parse_args())


if __name__ == "__main__":
    sys.exit(main())
