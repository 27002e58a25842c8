#!/usr/bin/env python3
"""The harness held to known work. Runs knownwork.cpp, measure() built with one element
count, and holds its result line to the cost its kernels were given.

The kernels spin on the time-stamp counter: a call handed N elements runs until the
counter has advanced by T * N ticks since the call's own first reading, so the fastest
call's ticks are known before the run. Every margin below is what can physically differ
between that known work and the figure printed, and each is written beside it; together
they stay well under 1 % of the figure, so that a figure 2 % off (a wrong count, a wrong
rate, a factor anywhere on the way) fails. A loaded machine only ever makes a call
longer: a figure above its margin is measured again, up to ten times, before it counts
as wrong, and a figure below the known work is wrong at once. Nothing here depends on how
fast this machine is: the known work is set in the counter's own ticks.
"""

import argparse
import math
import os
import subprocess
import sys

import expect
import slot
from korvellib.facts import results
from korvellib.facts import wine as korvel_wine
from verdict import check, finish

# Ticks of the fastest call, whatever the count: 1.00 tick per element at 2^24, 16 at 2^20,
# so that the two decimals of the Clocks figure resolve 0.5 % at worst; about 6.5 ms at
# 2.6 GHz, long enough that what a call costs besides its spin (below) is lost in it, and
# short enough that 100 calls of a processor shared with a busy program meet one whole.
FAST_CALL = 1 << 24
# The slow calls cost this many times the fast one, and the fast one is this call of 100:
# neither the first repetition nor the last is the one to keep.
SLOW = 3
FAST_AT = 37
ATTEMPTS = 10

# What a call may cost beyond its spin, in ticks: the spin's last trip (one RDTSC), the
# call through the pointer and its return, RDTSCP waiting for them. Natively that is tens
# of ticks; a hypervisor that traps RDTSC makes each read a few microseconds. An
# interruption while the kernel spins costs nothing, since the spin counts elapsed ticks;
# only one that falls on its last trip lengthens the call, and such a call is measured
# again. 20,000 ticks (about 8 us at 2.6 GHz) is 0.12 % of the fastest call.
OVERHEAD_TICKS = 20000
# What the performance-counter interval holds besides those ticks, in seconds: its two
# readings (a clock read natively, through Wine's QueryPerformanceCounter under Wine) and
# the CPUID after RDTSCP, which a hypervisor traps. Seen here (2026-12-25): the ns figure
# 0.1 % above the known ticks natively (6.5 us a call), 0.35 % under Wine (22 us). 40 us
# is 0.6 % of the call.
OVERHEAD_SECONDS = 40e-6
# The counter's rate as the program measures it against the standard library's steady
# clock over 0.2 s: each end of the span is bracketed by two counter readings less than
# 100,000 ticks apart, which puts the rate within 2 * 50,000 / (0.2 s * rate), under
# 0.02 % at 2.4 GHz or more; the steady clock (CLOCK_MONOTONIC) may be slewed against the
# harness's CLOCK_MONOTONIC_RAW by NTP, at most 500 ppm. 0.1 % covers both.
RATE = 1e-3
# The Clocks figure's two decimals: half a hundredth either way.
ROUNDING = 0.005


def limits(count, rate, resolution, share=0):
    """(lowest, highest) Clocks figure and ns figure the fastest call may print; `rate` is
    the counter's ticks per second, `resolution` the performance counter's tick in s;
    `share` the per cent a twin's harness adds to each call (bench/twin.cpp)."""
    # The kernel spins whole ticks, rounded up (knownwork.cpp).
    ticks = math.ceil(FAST_CALL / count * count)
    # A twin's harness then spins the share of what it measured of the call, itself
    # rounded up: of the kernel's ticks at least, of those and the call's overhead at
    # most, and its own last trip (one RDTSC, within the overhead) besides.
    low = ticks + math.ceil(ticks * share / 100)
    high = ticks + OVERHEAD_TICKS
    high += math.ceil(high * share / 100) + (OVERHEAD_TICKS if share else 0)
    clocks = (low / count - ROUNDING, high / count + ROUNDING)
    # The performance-counter interval encloses the counter's: never shorter than its
    # ticks at the true rate, less one of its own ticks lost to where its readings fell;
    # OVERHEAD_SECONDS holds what the call costs besides, the twin's spin excepted.
    spin = high - ticks - OVERHEAD_TICKS
    ns = ((low / rate * (1 - RATE) - resolution) / count * 1e9,
          (((ticks + spin) / rate + OVERHEAD_SECONDS) * (1 + RATE) + resolution)
          / count * 1e9)
    return clocks, ns


def run(program, args, env):
    """One run; under Wine when `env` is a Wine environment."""
    cmd = [os.path.abspath(program)] + args
    if env:
        cmd = [korvel_wine.WINE] + cmd
    for _ in range(korvel_wine.STARTS if env else 1):
        p = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=300)
        # Wine's failures, not the program's, which always prints its two lines: the
        # loader giving up before the program started, and a run that ends empty with
        # status 0, as runs that share a prefix now and then do, or with another status
        # and nothing said on either stream. The rest of the check runs in a new prefix.
        why = korvel_wine.failed_to_start(p.returncode, p.stderr, p.stdout) if env else None
        if not why and env and p.returncode == 0 and p.stdout == "":
            why = "exit status 0 and nothing printed"
        if not why:
            break
        korvel_wine.restarted(why, env["WINEPREFIX"])
        korvel_wine.cleanup(env)
        env.update(korvel_wine.environment())
    lines = p.stdout.replace("\r\n", "\n").split("\n")
    m = results.RESULT.match(lines[0]) if lines else None
    rate = lines[1].split() if len(lines) > 1 else []
    if p.returncode != 0 or not m or len(rate) != 3 or rate[0] != "tsc":
        raise SystemExit("%s %s: exit status %d, printed %r, stderr %r"
                         % (program, " ".join(args), p.returncode, p.stdout, p.stderr))
    return m.group("clocks"), m.group("ns"), float(m.group("sum")), float(rate[1]), \
        1 / float(rate[2])


def judge(program, kind, count, env, share=0):
    """Runs one kernel until its figures are within their margins or the attempts are
    spent; every reading that was too high is listed."""
    per_element = FAST_CALL / count
    if kind == "steady":
        args = ["steady", repr(per_element)]
        checksum = count
    else:
        args = ["varied", repr(per_element), str(SLOW), str(FAST_AT)]
        checksum = count * 1000 + expect.REPETITIONS
    where = "%s, %d elements%s%s" % (kind, count, " under Wine" if env else "",
                                     ", a twin's harness %g %% slower" % share if share else "")
    high = []
    for _ in range(ATTEMPTS):
        clocks_text, ns_text, got_sum, rate, resolution = run(program, args, env)
        clocks, ns = float(clocks_text), float(ns_text)
        # The checksum of the 100th call: the count the kernel was handed, and for the
        # varied kernel the number of that call.
        if not check(got_sum == checksum, "%s: checksum %.6f, want %d (the 100th call's)"
                     % (where, got_sum, checksum)):
            return
        (clo, chi), (nlo, nhi) = limits(count, rate, resolution, share)
        got = "%s Clocks %s ns" % (clocks_text, ns_text)
        want = "want %.4f to %.4f Clocks and %.6f to %.6f ns (%d ticks a call%s over %d " \
               "elements at %.6g ticks/s)" % (clo, chi, nlo, nhi, FAST_CALL,
                                               " and %g %% of it" % share if share else "",
                                               count, rate)
        low = [what for what, value, floor in (("Clocks", clocks, clo), ("ns", ns, nlo))
               if value < floor]
        if not check(not low, "%s: %s below the known work: %s, %s"
                     % (where, "/".join(low), got, want)):
            return
        if clocks <= chi and ns <= nhi:
            print("%s: %s, %s%s" % (where, got, want, ", after readings above it: %s"
                                     % ", ".join(high) if high else ""))
            return
        high.append(got)
    check(False, "%s: %d times above the known work and what a call may cost besides: "
          "%s; %s" % (where, ATTEMPTS, ", ".join(high), want))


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
            judge(a.program, kind, count, env, a.share)
    finally:
        korvel_wine.cleanup(env)
    return finish()


def main():
    slot.pin_to_slot()
    k = argparse.ArgumentParser(
        description="knownwork.py PROGRAM (--id ID | --count N) [--wine] [--share PCT]")
    k.add_argument("program")
    which = k.add_mutually_exclusive_group(required=True)
    which.add_argument("--id", help="a deliverable: the count it is built with")
    which.add_argument("--count", type=int, help="the count of a test build")
    k.add_argument("--wine", action="store_true")
    k.add_argument("--share", type=float, default=0,
                   help="PROGRAM has a twin's harness (bench/twin.cpp), this per cent slower")
    return cmd_knownwork(k.parse_args())


if __name__ == "__main__":
    sys.exit(main())
