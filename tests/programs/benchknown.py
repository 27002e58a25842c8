#!/usr/bin/env python3
"""korvel-bench's figures held to known work: korvel-benchknown (benchknown.cpp) times
kernels of known cost through korvel-bench's own timing and registration
(bench/timing.h), at every element count korvel-bench runs; each figure must be the
call's known ticks over that count.

    benchknown.py PROGRAM
"""

import json
import subprocess
import sys

import slot
from verdict import check, finish

# Ticks a call costs, whatever its count: 1 tick per element at 2^24, 16 at 2^20, about
# 6.5 ms at 2.6 GHz.
CALL = 1 << 24
# The counts korvel-bench runs every kernel with: those korvel is built with.
COUNTS = (1 << 24, 1 << 20)
# What a call's reading holds besides the spin, in ticks: Google Benchmark starting and
# stopping its timers inside the two counter readings (a clock read and the thread's
# processor time, a system call), the call and the spin's last trip. Seen here: 4,600 to
# 55,600 ticks for the fastest of 100 calls. 100,000 ticks (about 40 us) is 0.6 % of a call:
# a figure 2 % off fails. An interruption during the spin costs nothing (the spin counts
# elapsed ticks); one at its end or in the timers lengthens the call, and the run is
# measured again.
OVERHEAD = 100000
ATTEMPTS = 10


def figures(program):
    p = subprocess.run([program, str(CALL), "--benchmark_format=json"], capture_output=True,
                       text=True, timeout=600)
    if p.returncode != 0:
        raise SystemExit("%s: exit status %d: %s" % (program, p.returncode, p.stderr[-500:]))
    got = {}
    for b in json.loads(p.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "min":
            name = b["run_name"].split("/iterations")[0]
            got[name] = (b["ticks"], b["checksum"])
    return got


def main():
    slot.pin_to_slot()
    program = sys.argv[1]
    want = {"known/%s/%d" % (k, n): n for k in ("steady", "varied") for n in COUNTS}
    ran = set(want)
    high = {}
    for _ in range(ATTEMPTS):
        got = figures(program)
        if not check(set(got) == ran, "korvel-benchknown ran %s, want %s"
                     % (sorted(got), sorted(ran))):
            return finish()
        for name, count in sorted(want.items()):
            ticks, checksum = got[name]
            check(checksum == count, "%s: checksum %r, want the count %d the call was handed"
                  % (name, checksum, count))
            lo, hi = CALL / count, (CALL + OVERHEAD) / count
            if not check(ticks >= lo, "%s: %.6f ticks per element, below the known work %.6f "
                         "(%d ticks a call over %d elements)" % (name, ticks, lo, CALL, count)):
                want.pop(name)
            elif ticks <= hi:
                print("%s: %.6f ticks per element, want %.6f to %.6f" % (name, ticks, lo, hi))
                want.pop(name)
            else:
                high.setdefault(name, []).append("%.6f" % ticks)
        if not want:
            break
    for name, count in sorted(want.items()):
        check(False, "%s: %d times above the known work %.6f and what a call may cost "
              "besides (%.6f ticks per element): %s" % (name, ATTEMPTS, CALL / count,
                                                      (CALL + OVERHEAD) / count,
                                                      ", ".join(high.get(name, []))))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
