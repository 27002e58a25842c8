#!/usr/bin/env python3
"""The Google Benchmark program over korvel's kernels (bench/kernels_bench.cpp): every
kernel and floor returns the checksum of its element count, no floor waits for another
word through a destination register, and its TSC ticks per core cycle agree with the
suite's own chain of additions (tests/common/chainref.py). Its per-element figures are
held to known work by benchknown.py, through the same timing code.

    bench.py PROGRAM --chainref P --links N [--objdump P]
"""

import argparse
import json
import re
import subprocess
import sys

import chainref
import expect
import flow
import slot
from disasm import chains
from korvellib.facts import registry
from korvellib.facts.objdump import disassemble
from running import host_flags
from verdict import check, finish


def ticks_per_cycle(program):
    """korvel-bench's tsc/ticks_per_cycle, or None (noted) when its run failed."""
    p = subprocess.run([program, "--benchmark_format=json", "--benchmark_filter=^tsc/"],
                       capture_output=True, text=True)
    rows = [b["ticks"] for b in json.loads(p.stdout or '{"benchmarks": []}')["benchmarks"]
            if b.get("aggregate_name") == "min"] if p.returncode == 0 else []
    if not check(len(rows) == 1, "korvel-bench --benchmark_filter=^tsc/: exit status %d, "
                 "%d fastest rows: %s" % (p.returncode, len(rows), p.stderr[-300:])):
        return None
    return rows[0]


def cmd_bench(a):
    """Every kernel and floor of the Google Benchmark program returns the checksum of
    its element count, and the cycle measurement is there."""
    p = subprocess.run([a.program, "--benchmark_format=json", "--benchmark_min_time=0.001",
                        "--benchmark_filter=/1048576/|tsc"], capture_output=True, text=True)
    check(p.returncode == 0, "korvel-bench: exit status %d: %s" % (p.returncode, p.stderr[-300:]))
    seen = set()
    for b in json.loads(p.stdout or '{"benchmarks": []}')["benchmarks"]:
        if b.get("aggregate_name") != "min":
            continue
        name = re.sub(r"/(iterations|repeats):\d+|/real_time", "", b["run_name"])
        seen.add(name)
        if name.startswith("tsc/"):
            # Judged below, against the suite's chain.
            continue
        kernel = name.split("/")[1]
        check(b["checksum"] == expect.checksum(kernel, 1 << 20),
              "%s: checksum %r" % (name, b["checksum"]))
    flags = host_flags()
    want = {"kernel/%s/1048576" % k for k in expect.run_list(expect.DELIVERABLES["korvel-MSAVX"], flags)}
    want |= {w.replace("kernel/", "floor/") for w in want if w.split("/")[1] not in expect.BITARRAY}
    want.add("tsc/ticks_per_cycle")
    check(seen == want, "korvel-bench: ran %d benchmarks, want %d; missing: %s; not wanted: %s"
          % (len(seen), len(want), ", ".join(sorted(want - seen)) or "none",
             ", ".join(sorted(seen - want)) or "none"))
    chainref.held("korvel-bench: tsc/ticks_per_cycle %.4f (korvel-bench/reference)",
                  lambda: ticks_per_cycle(a.program), [a.chainref], a.links)
    # The floors are four independent sums: no word's instruction waits for another's
    # result through its destination register, and the method runs inside the pass loop.
    funcs, names = disassemble(a.objdump, a.program)
    flows = flow.Functions(funcs)
    floors = {n: adr for n, adr in names.items() if re.search(r"\bfloor4<", n) and "[clone" not in n}
    # One per method of the rows of the common loop, which the bench makes of each
    # (runfloat and runfloat_bmi share scan_float); the floors of the kernels written out
    # are written out too. Counted, so that a floor the disassembly misses is not a
    # floor passed.
    methods = {k.method for k in registry.kernels() if k.method}
    check(len(floors) == len(methods), "korvel-bench: %d floor functions, want %d: %s"
          % (len(floors), len(methods), sorted(floors)))
    for n, adr in sorted(floors.items()):
        f = flows[adr]
        bad = chains(f)
        check(not bad, "korvel-bench: %s waits for another word through a destination "
              "register: %s" % (n, bad[:3]))
    return finish()


def main():
    slot.pin_to_slot()
    b = argparse.ArgumentParser()
    b.add_argument("program")
    b.add_argument("--objdump", default="objdump")
    b.add_argument("--chainref", required=True, help="tests/programs/chainref.cpp, built")
    b.add_argument("--links", type=int, required=True, help="its links a trip")
    return cmd_bench(b.parse_args())


if __name__ == "__main__":
    sys.exit(main())
