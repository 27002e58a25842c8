#!/usr/bin/env python3
"""korvel-cycles' probe as its machine code runs it: a loop of register additions, one
trip of which holds as many additions as the probe's rate is divided by, into eight
accumulators, each addition of a group of eight independent of the other seven (its
destination the source of none of them), so that what the probe times fills the core's
integer units rather than waiting on a chain.

    probe_code.py PROGRAM COUNT_PROGRAM OBJDUMP

COUNT_PROGRAM prints the additions a trip is credited with (probeadds.cpp). The probe's
loop is the longest loop of register additions in PROGRAM (the chains' loops beside it
run 100 links a trip, the probe 800 additions). Exit status 0 when every check holds, 1
with a list of what failed.
"""

import subprocess
import sys

import flow
from att import operands, reg_family
from verdict import check, finish
from korvellib.facts.objdump import disassemble

ACCUMULATORS = 8


def add_loops(funcs):
    """[(function start, header, [(source, destination), ...] in address order)] of every
    loop that does nothing but register additions, its count and its jump back."""
    out = []
    for start, code in funcs.items():
        if not code:
            continue
        f = flow.Function(code)
        for header, body in f.loops.items():
            insns = [(adr, m, ops) for adr, m, ops in code if f.block_of[adr] in body]
            adds, rest = [], []
            for adr, m, ops in insns:
                o = operands(ops)
                if m in ("add", "addq") and len(o) == 2 and all(reg_family(x) for x in o):
                    adds.append((reg_family(o[0]), reg_family(o[1])))
                else:
                    rest.append(m)
            if len(adds) >= ACCUMULATORS and all(
                    m.startswith(("dec", "sub", "jne", "jnz")) for m in rest):
                out.append((start, header, adds))
    return out


def main():
    program, counter, objdump = sys.argv[1:4]
    credited = int(subprocess.run([counter], capture_output=True, text=True,
                                  check=True).stdout)
    funcs, _ = disassemble(objdump, program)
    loops = add_loops(funcs)
    if not check(bool(loops), "%s: no loop of register additions: the probe is gone, or "
                 "is not additions" % program):
        return finish()
    start, header, adds = max(loops, key=lambda x: len(x[2]))
    where = "%s: the probe's loop at %x" % (program, header)
    print("%s: %d additions a trip, into %s" % (where, len(adds), ", ".join(
        sorted({d for _, d in adds}))))
    check(len(adds) == credited, "%s: %d additions a trip, but its rate is divided by %d "
          "a trip" % (where, len(adds), credited))
    dests = {d for _, d in adds}
    check(len(dests) == ACCUMULATORS, "%s: its additions go into %d registers (%s), want "
          "%d accumulators" % (where, len(dests), ", ".join(sorted(dests)), ACCUMULATORS))
    for k in range(0, len(adds) - ACCUMULATORS + 1, ACCUMULATORS):
        group = adds[k:k + ACCUMULATORS]
        into = [d for _, d in group]
        fed = sorted({s for s, _ in group} & set(into))
        ok = check(len(set(into)) == ACCUMULATORS and not fed,
                   "%s: additions %d to %d go into %s and read %s: %s" % (
                       where, k + 1, k + ACCUMULATORS, ", ".join(into),
                       ", ".join(s for s, _ in group),
                       "one's result is another's source (%s)" % ", ".join(fed) if fed
                       else "fewer than %d accumulators" % ACCUMULATORS))
        if not ok:
            break
    if len(adds) % ACCUMULATORS:
        check(False, "%s: %d additions a trip, not whole groups of %d"
              % (where, len(adds), ACCUMULATORS))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
