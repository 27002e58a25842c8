#!/usr/bin/env python3
"""The harness held to known work. Runs knownwork.cpp, measure() built with one element
count, and holds its result line to
the cost its kernels were given.

The kernels spin on the time-stamp counter: a call handed N elements costs T * N ticks
at least, and a little more (the call, the counter reads). So the Clocks figure of the
fastest call is T, give or take the rounding of its two decimals, and never less; the ns
figure is T ticks at the counter's rate, which the program measures against a clock of
its own. A loaded machine only ever makes a call slower: a figure above its margin is
measured again, up to ten times, before it counts as wrong, and a figure below the known
work is wrong at once. The margins are narrow enough that a harness keeping the wrong
reading or dividing by the wrong count (a factor of 2 or more) fails, and they say
nothing about how fast this machine is.
"""

import argparse
import os
import subprocess
import sys

import expect
import slot
from korvellib import results
from korvellib import wine as korvel_wine
from verdict import check, finish

# Ticks of the fastest call, whatever the count: 0.25 ticks per element at 2^24, where the
# two decimals of the Clocks figure still resolve 4 %, and about 1.6 ms at 2.6 GHz, short
# enough that a processor shared with another busy program often runs it whole, long
# enough that the call's own overhead (tens of ticks) is lost in the rounding.
FAST_CALL = 1 << 22
# The slow calls cost this many times the fast one, and the fast one is this call of 100:
# neither the first repetition nor the last is the one to keep.
SLOW = 3
FAST_AT = 37
# A figure may be this much above the known work before it is measured again.
ABOVE = 1.5
ATTEMPTS = 10


def run(program, args, env):
    """One run; under Wine when `env` is a Wine environment."""
    cmd = [os.path.abspath(program)] + args
    if env:
        cmd = [korvel_wine.WINE] + cmd
    for _ in range(3):
        p = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=300)
        # Runs that share a prefix now and then end empty with status 0: Wine's, not the
        # program's.
        if not (env and p.returncode == 0 and p.stdout == ""):
            if not (env and korvel_wine.loader_failed(p.returncode, p.stderr)):
                break
            # Wine gave up before the program started: the rest of the check runs in a
            # new prefix.
            korvel_wine.cleanup(env)
            env.update(korvel_wine.environment())
    lines = p.stdout.replace("\r\n", "\n").split("\n")
    m = results.RESULT.match(lines[0]) if lines else None
    rate = lines[1].split() if len(lines) > 1 else []
    if p.returncode != 0 or not m or len(rate) != 2 or rate[0] != "tsc":
        raise SystemExit("%s %s: exit status %d, printed %r, stderr %r"
                         % (program, " ".join(args), p.returncode, p.stdout, p.stderr))
    return m.group("clocks"), m.group("ns"), float(m.group("sum")), float(rate[1])


def judge(program, kind, count, env):
    """Runs one kernel until its figures are within their margins or the attempts are
    spent; every reading that was too high is listed."""
    per_element = FAST_CALL / count
    if kind == "steady":
        args = ["steady", repr(per_element)]
        checksum = count
    else:
        args = ["varied", repr(per_element), str(SLOW), str(FAST_AT)]
        checksum = count * 1000 + expect.REPETITIONS
    where = "%s, %d elements%s" % (kind, count, " under Wine" if env else "")
    high = []
    for _ in range(ATTEMPTS):
        clocks_text, ns_text, got_sum, rate = run(program, args, env)
        clocks, ns = float(clocks_text), float(ns_text)
        # The checksum of the 100th call: the count the kernel was handed, and for the
        # varied kernel the number of that call.
        if not check(got_sum == checksum, "%s: checksum %.6f, want %d (the 100th call's)"
                     % (where, got_sum, checksum)):
            return
        want_ns = per_element / rate * 1e9
        # Rounding to two decimals may take the Clocks figure below the known work by
        # 0.005; the rate, measured against another clock over 0.2 s, is good to far
        # better than 1 %.
        low = [what for what, value, floor in (
            ("Clocks", clocks, per_element - 0.005), ("ns", ns, want_ns * 0.99))
            if value < floor]
        got = "%s Clocks %s ns" % (clocks_text, ns_text)
        want = "want %.2f Clocks and %.6f ns (%d ticks a call over %d elements at %.6g " \
               "ticks/s)" % (per_element, want_ns, FAST_CALL, count, rate)
        if not check(not low, "%s: %s below the known work: %s, %s"
                     % (where, "/".join(low), got, want)):
            return
        if clocks <= per_element * ABOVE and ns <= want_ns * ABOVE:
            print("%s: %s, %s%s" % (where, got, want, ", after readings above it: %s"
                                     % ", ".join(high) if high else ""))
            return
        high.append(got)
    check(False, "%s: %d times above %.1f times the known work: %s; %s"
          % (where, ATTEMPTS, ABOVE, ", ".join(high), want))


def cmd_knownwork(a):
    count = expect.DELIVERABLES[a.id]["count"] if a.id else a.count
    env = None
    try:
        if a.wine:
            # One prefix for the check: the first start in a new one sets it up, with
            # Wine's own programs beside the run on this processor, so that start is not
            # judged.
            env = korvel_wine.environment()
            run(a.program, ["steady", repr(FAST_CALL / count)], env)
        for kind in ("steady", "varied"):
            judge(a.program, kind, count, env)
    finally:
        korvel_wine.cleanup(env)
    return finish()


def main():
    slot.pin_to_slot()
    k = argparse.ArgumentParser(description="knownwork.py PROGRAM (--id ID | --count N) [--wine]")
    k.add_argument("program")
    which = k.add_mutually_exclusive_group(required=True)
    which.add_argument("--id", help="a deliverable: the count it is built with")
    which.add_argument("--count", type=int, help="the count of a test build")
    k.add_argument("--wine", action="store_true")
    return cmd_knownwork(k.parse_args())


if __name__ == "__main__":
    sys.exit(main())
