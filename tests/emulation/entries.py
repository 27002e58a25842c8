#!/usr/bin/env python3
"""The kernels a korvel program enters, read from the running program under gdb
(tests/emulation/gdb_entries.py), against the result lines it prints.

    entries.py PROGRAM --id ID [--gdb GDB] [--arg=A ...] [--objdump P]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import expect
import slot
from disasm import kernel_start
from korvellib.facts import results
from korvellib.facts.objdump import disassemble
from running import GDB
from verdict import check, finish

GDB_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gdb_entries.py")


def cmd_entries(a):
    """The kernels the program enters, in order, are those its result lines name: run
    under gdb with a breakpoint on the first instruction of every kernel, each hit
    recorded and the run let go on. A program that prints the self-test table only
    (revision 2) enters none and prints no result line."""
    d = expect.DELIVERABLES[a.id]
    _, names = disassemble(a.objdump, a.program)
    at = {}
    for k in expect.KERNELS:
        start = kernel_start(names, k)
        if start is not None:
            at.setdefault(start, set()).add(k)
    with tempfile.TemporaryDirectory(prefix="korvel-entries-") as tmp:
        env = dict(os.environ, KORVEL_BREAK=",".join("%x" % x for x in at),
                   KORVEL_ARGS=json.dumps(a.args),
                   KORVEL_HITS=os.path.join(tmp, "hits"), KORVEL_OUT=os.path.join(tmp, "out"))
        p = subprocess.run([a.gdb, "-nx", "-batch", "-q", "-x", GDB_SCRIPT,
                            os.path.abspath(a.program)],
                           env=env, capture_output=True, text=True, timeout=600)
        ok = check(p.returncode == 0 and os.path.exists(env["KORVEL_HITS"]),
                   "%s: gdb exit status %d: %s" % (a.id, p.returncode, p.stderr[-500:]))
        if not ok:
            return finish()
        with open(env["KORVEL_HITS"]) as f:
            hits = [int(x, 16) for x in f.read().split()]
        with open(env["KORVEL_OUT"], encoding="latin-1") as f:
            out = f.read()
    labels = results.names(out.split("\n"))
    check(bool(at), "%s: no kernel function found" % a.id)
    if d["rev"] == 2:
        check(not hits, "%s: entered kernels %s" % (a.id, sorted({"/".join(sorted(at[h]))
                                                                  for h in hits})))
        check(not labels, "%s: printed result lines %s" % (a.id, labels))
        check(out.count("\n") == len(expect.words()),
              "%s: printed %d lines under gdb, want the %d rows of the table"
              % (a.id, out.count("\n"), len(expect.words())))
        print("%s: entered none of %d kernels" % (a.id, len(at)))
        return finish()
    check(bool(labels), "%s: no result line under gdb: %r" % (a.id, out[-300:]))
    # The run took its arguments: revision 3 with -n warms up not at all.
    warmed = expect.WARMUP + "\n" in out
    want_warm = d["rev"] == 1 or not a.args or a.args[0] != "-n"
    check(warmed == want_warm, "%s %s: under gdb the warm-up %s, want it %s" % (
        a.id, " ".join(a.args), "ran" if warmed else "did not run",
        "to run" if want_warm else "not to run"))
    # Consecutive entries into one function are one result line's 100 calls.
    runs = []
    for h in hits:
        if runs and runs[-1][0] == h:
            runs[-1][1] += 1
        else:
            runs.append([h, 1])
    check(len(runs) == len(labels), "%s: entered %d kernels in turn, printed %d result lines"
          % (a.id, len(runs), len(labels)))
    for n, (label, (adr, calls)) in enumerate(zip(labels, runs), 1):
        want = expect.kernel_of(d, label)
        check(want in at.get(adr, ()), "%s: result line %d says %s, the program ran %s"
              % (a.id, n, label, "/".join(sorted(at.get(adr, {"?"})))))
        check(calls == 100, "%s: %s was called %d times, want 100" % (a.id, label, calls))
    print("%s: %d result lines against the kernels entered" % (a.id, len(labels)))
    return finish()


def main():
    slot.pin_to_slot()
    e = argparse.ArgumentParser()
    e.add_argument("program")
    e.add_argument("--objdump", default="objdump")
    e.add_argument("--id", required=True)
    e.add_argument("--gdb", default=GDB)
    e.add_argument("--arg", dest="args", action="append", default=[])
    return cmd_entries(e.parse_args())


if __name__ == "__main__":
    sys.exit(main())
