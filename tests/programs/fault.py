#!/usr/bin/env python3
"""A failure the program meets is reported, never taken for a result: it ends with a
message of korvel's on standard error and exit status 1, after the header and the result
lines of the kernels before the failure.

    fault.py PROGRAM --kind full|memory|stack|bad-alloc [--wine]

full: standard output is /dev/full; memory and stack: limits below what the run needs;
bad-alloc: the program built with tests/programs/failnew.cpp.
"""

import argparse
import sys

import expect
import slot
from korvellib.facts import results
from running import run
from verdict import check, finish

FAULTS = {
    # kind: (shell limits before the run, arguments, what standard error must say, the
    # kernels whose result lines come before the failure)
    "full": ("true", ["-n"], "cannot write to standard output", []),
    "memory": ("ulimit -v 12000", ["-n"], "runboolsetandget: cannot allocate 16777216 bytes",
               []),
    "stack": ("ulimit -s 1024", ["-n"], "stack", []),
    # The program built with tests/programs/failnew.cpp: the library's allocation of the
    # dynamic_bitset's blocks throws std::bad_alloc.
    "bad-alloc": ("true", ["-n"],
                  "korvel: runboostsetandget: cannot allocate memory (std::bad_alloc)\n",
                  ["runboolsetandget", "runucharsetandget", "runintrinsicsetandget"]),
}


def cmd_fault(a):
    limits, args, message, before = FAULTS[a.kind]
    stdout = open("/dev/full", "w") if a.kind == "full" else None
    rc, out, err = run(a.program, args, wine=a.wine, shell_prefix=limits, stdout=stdout)
    # 1, korvel's own: not a signal (negative here), not a shell's 128 + signal.
    check(rc == 1, "%s: exit status %d, want 1" % (a.kind, rc))
    check(message in err, "%s: standard error %r does not say %r" % (a.kind, err, message))
    check("korvel: " in err, "%s: the message %r is not korvel's" % (a.kind, err))
    if a.kind != "full":
        # The header arrives, and the result lines of the kernels before the failure,
        # whole and in order; none from the failing kernel or after it.
        check(out.startswith(expect.BANNER + "\n"), "%s: no header in %r" % (a.kind, out[:200]))
        lines = out.split("\n")
        check(lines[-1] == "", "%s: output %r does not end with a newline" % (a.kind, out[-200:]))
        got = results.names(lines)
        check(got == before, "%s: result lines of %s, want %s" % (a.kind, got, before))
    return finish()


def main():
    slot.pin_to_slot()
    f = argparse.ArgumentParser()
    f.add_argument("program")
    f.add_argument("--kind", required=True, choices=sorted(FAULTS))
    f.add_argument("--wine", action="store_true")
    return cmd_fault(f.parse_args())


if __name__ == "__main__":
    sys.exit(main())
