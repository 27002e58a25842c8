#!/usr/bin/env python3
"""korvel-cycles: its one line in each form, its refusals, its pinning, its ticks per core
cycle against the suite's own chain of additions (tests/common/chainref.py), and that a
chain of IMULs comes out at three times the chain of additions.

    cycles_test.py PROGRAM --chainref P --links N

Runs on the two processors ctest gives it (tests/slot.py); the program pins itself to
the lower. Exit status 0 when every check holds, 1 with a list of what failed.
"""

import argparse
import os
import re
import subprocess
import sys
import time

import chainref
import slot
from verdict import check, finish

TICKS = re.compile(r"ticks_per_cycle (\d+\.\d{4})\n\Z")
LINK = re.compile(r"cycles_per_link (\d+\.\d{2})\n\Z")


def run(program, args):
    p = subprocess.run([program] + args, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def figure(program, args, form):
    """The figure of the program's one line, or None (noted as a failure) when the run
    failed or printed anything else."""
    rc, out, err = run(program, args)
    m = form.match(out)
    what = "korvel-cycles %s" % " ".join(args) if args else "korvel-cycles"
    check(rc == 0, "%s: exit status %d: %s" % (what, rc, err.strip()[-300:]))
    check(err == "", "%s: printed on standard error: %r" % (what, err[-300:]))
    check(m is not None, "%s: printed %r, want exactly one line %s"
          % (what, out[-300:], form.pattern.replace("\\n\\Z", "")))
    return float(m.group(1)) if m else None


def allowed_list(pid):
    try:
        with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
            for line in f:
                if line.startswith("Cpus_allowed_list:"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return None


def pinned_to(program, lo, hi):
    """The processors the program's thread may run on, last seen while it ran, started on
    lo and hi: IMUL's chain takes about a second, and the program pins itself first."""
    p = subprocess.Popen(["taskset", "-c", "%d,%d" % (lo, hi), program, "--chain", "imul"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = None
    try:
        while p.poll() is None:
            now = allowed_list(p.pid)
            if now is not None:
                seen = now
            time.sleep(0.01)
    finally:
        p.kill()
        p.wait()
    return seen, p.returncode


def main():
    c = argparse.ArgumentParser()
    c.add_argument("program")
    c.add_argument("--chainref", required=True, help="tests/programs/chainref.cpp, built")
    c.add_argument("--links", type=int, required=True, help="its links a trip")
    a = c.parse_args()
    program = os.path.abspath(a.program)
    cpus = slot.pin_to_slot() or set(os.sched_getaffinity(0))

    tpc = figure(program, [], TICKS)
    if tpc is not None:
        # Whatever the clock does, a tick and a cycle are both of the order of a
        # nanosecond: zero or a figure of thousands is a broken measurement.
        check(0.05 < tpc < 20, "korvel-cycles: %.4f TSC ticks per core cycle" % tpc)
        # Both time one addition a core cycle on the lowest of this check's processors,
        # where korvel-cycles pins itself; the reference is started there.
        ref = ["taskset", "-c", str(min(cpus)), a.chainref]
        chainref.held("korvel-cycles: %.4f TSC ticks per core cycle (korvel-cycles/reference)",
                      lambda: figure(program, [], TICKS), ref, a.links)
    imul = figure(program, ["--chain", "imul"], LINK)
    add = figure(program, ["--chain", "add"], LINK)
    if imul is not None and add is not None:
        ratio = imul / add if add > 0 else float("inf")
        print("korvel-cycles: IMUL %.2f, ADD %.2f cycles per link, ratio %.2f"
              % (imul, add, ratio))
        # IMUL r64,r64 has three cycles' latency and ADD one on the cores this suite runs
        # on (AMD's Zen, Intel's cores since Sandy Bridge), so the ratio of the two chains
        # on one processor in one run is a property of the instructions, not of speed.
        # What moves it is the clock moving between the two chains' repetitions, which
        # alternate for that reason: IMUL's figure came out between 2.92 and 3.06 here while
        # the machine's clock moved by up to 10 % from one millisecond to the next. The margin is
        # wide for a machine far busier than that, and still catches what it is for: a
        # chain of additions that is not one (independent additions run four a cycle,
        # a ratio near 12) or that counts two additions a link (a ratio of 1.5).
        check(2.4 <= ratio <= 3.6, "korvel-cycles: IMUL's chain takes %.2f times the "
              "additions' per link (%.2f and %.2f cycles), want 3: the chain of additions is "
              "not one addition's latency per link" % (ratio, imul, add))

    for args in (["--chain"], ["--chain", "div"], ["-n"], ["--chain", "imul", "extra"]):
        rc, out, err = run(program, args)
        check(rc == 2 and out == "" and "usage: korvel-cycles" in err,
              "korvel-cycles %s: exit status %d, standard output %r, error %r; want status 2, "
              "nothing on standard output and the usage on standard error"
              % (" ".join(args), rc, out, err[-200:]))
    rc, out, _ = run(program, ["--help"])
    check(rc == 0 and out.startswith("usage: korvel-cycles"),
          "korvel-cycles --help: exit status %d, %r" % (rc, out[:200]))

    if len(cpus) >= 2 and sorted(cpus)[-2] != 0:
        lo, hi = sorted(cpus)[-2:]
        seen, rc = pinned_to(program, lo, hi)
        check(seen == str(lo), "korvel-cycles started on %d,%d: its thread may run on %s "
              "(exit status %s), want %d alone" % (lo, hi, seen, rc, lo))
    else:
        print("pinning not checked: needs two processors other than processor 0, has %s"
              % sorted(cpus))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
