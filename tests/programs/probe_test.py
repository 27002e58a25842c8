#!/usr/bin/env python3
"""korvel-cycles --probe: its three lines, and that what it times is independent work
that fills the core, not a chain.

    probe_test.py PROGRAM

Runs on the processor ctest gives it (tests/slot.py). Exit status 0 when every check
holds, 1 with a list of what failed.
"""

import os
import re
import subprocess
import sys

import slot
from verdict import check, finish

LINES = re.compile(r"ticks_per_cycle (\d+\.\d{4})\n"
                   r"probe_adds_per_tick (\d+\.\d{3})\n"
                   r"probe_best_adds_per_tick (\d+\.\d{3})\n\Z")


def main():
    program = os.path.abspath(sys.argv[1])
    slot.pin_to_slot()
    p = subprocess.run([program, "--probe"], capture_output=True, text=True, timeout=120)
    check(p.returncode == 0, "korvel-cycles --probe: exit status %d: %s"
          % (p.returncode, p.stderr.strip()[-300:]))
    check(p.stderr == "", "korvel-cycles --probe: printed on standard error: %r" % p.stderr)
    m = LINES.match(p.stdout)
    check(m is not None, "korvel-cycles --probe printed %r, want the lines ticks_per_cycle T, "
          "probe_adds_per_tick R and probe_best_adds_per_tick B" % p.stdout[-300:])
    if m:
        tpc, rate, best = (float(x) for x in m.groups())
        print("korvel-cycles --probe: %.4f ticks per cycle, %.3f additions per tick over "
              "the probe, %.3f in its fastest repetition" % (tpc, rate, best))
        # The fastest repetition's rate is at least the whole probe's, which counts it
        # with all the others (the two figures are rounded to 0.001).
        check(best >= rate - 0.001, "korvel-cycles --probe: the fastest repetition's rate "
              "%.3f is below the whole probe's %.3f" % (best, rate))
        # In core cycles (times the chain's ticks per cycle) the probe's eight independent
        # chains of additions run one addition a cycle per integer unit: 4 on Zen 2-4 and
        # Intel's cores since Haswell, 6 on Zen 5 (5.3 measured here), never more than the
        # eight it offers, and no fewer than two on any x86-64 core with two units even
        # with half the core taken by a sibling thread (2.6 here). A chain of dependent
        # additions would read 1: the probe would then see only the clock, as the
        # calibration does.
        per_cycle = best * tpc
        check(1.5 < per_cycle <= 8.5, "korvel-cycles --probe: %.2f additions per core cycle "
              "in its fastest repetition, want 2 to 8: the probe is not independent "
              "additions, or counts them wrong" % per_cycle)
    for args in (["--probe", "extra"], ["--probe", "--chain", "imul"]):
        p = subprocess.run([program] + args, capture_output=True, text=True, timeout=120)
        check(p.returncode == 2 and p.stdout == "" and "usage: korvel-cycles" in p.stderr,
              "korvel-cycles %s: exit status %d, standard output %r; want status 2 and the "
              "usage on standard error" % (" ".join(args), p.returncode, p.stdout[-200:]))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
