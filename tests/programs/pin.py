#!/usr/bin/env python3
"""A program started on two processors, neither of them the first, pins its main thread
to the lower one.

    pin.py PROGRAM [--wine]

Exit status 77 (skipped) when this check has no two processors other than processor 0.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import expect
import slot
from korvellib.facts import wine as korvel_wine
from verdict import check, finish

SKIP = 77


def allowed_list(pid):
    """The processors thread `pid` may run on, as /proc lists them ("2", "2-3")."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        for line in f:
            if line.startswith("Cpus_allowed_list:"):
                return line.split(":", 1)[1].strip()
    return None


def allowed_at_start(cmd, wine):
    """Starts `cmd` and stops it at the start of the measurements. Returns the processors
    its main thread may then run on (None when it never got there), its exit status and
    its standard error."""
    env = korvel_wine.environment() if wine else None
    allowed = None
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=err, env=env)
        try:
            # The thread pins itself before the banner; by the start of the measurements
            # it is settled. The run is stopped there: what it would measure is not the
            # point. taskset and wine exec the program in place, so its main thread is
            # p.pid.
            for line in p.stdout:
                if line.rstrip(b"\r\n") == expect.START.encode():
                    allowed = allowed_list(p.pid)
                    break
        finally:
            p.kill()
            p.wait()
            korvel_wine.cleanup(env)
        err.seek(0)
        return allowed, p.returncode, err.read().decode("latin-1")


def cmd_pin(a):
    """A program started on two processors, neither of them the first, pins its main
    thread to the lower one. Under Wine the process's affinity mask is the one taskset
    gave, and a thread mask outside it (processor 0) is refused, leaving the thread free
    to move between the two."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2 or cpus[-2] == 0:
        print("skipped: needs two processors other than processor 0")
        return SKIP
    lo, hi = cpus[-2], cpus[-1]
    cmd = ["taskset", "-c", "%d,%d" % (lo, hi)]
    if a.wine:
        cmd.append(korvel_wine.WINE)
    cmd += [os.path.abspath(a.program), "-n"]
    allowed, rc, err = korvel_wine.started(lambda: allowed_at_start(cmd, a.wine), a.wine,
                                           lambda run: run[1:])
    check(allowed is not None, "started on %d,%d: no \"%s\" line (exit status %d, "
          "stderr %r)" % (lo, hi, expect.START, rc, err[-300:]))
    check(allowed in (None, str(lo)), "started on %d,%d: the main thread may run on %s, want %d"
          % (lo, hi, allowed, lo))
    return finish()


def main():
    slot.pin_to_slot()
    n = argparse.ArgumentParser()
    n.add_argument("program")
    n.add_argument("--wine", action="store_true")
    return cmd_pin(n.parse_args())


if __name__ == "__main__":
    sys.exit(main())
