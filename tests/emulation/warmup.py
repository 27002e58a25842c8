#!/usr/bin/env python3
"""The warm-up each program runs, read from the running program under gdb
(gdb_warmup.py).

    warmup.py PROGRAM --id ID [--gdb GDB] [--wine] [--arg=A ...] [--iterations N | --never]
              [--objdump P]

A program at full size must hand the warm-up the iterations its revision runs: gdb stops
it at the warm-up's entry, reads the count from the argument register and ends the run
there. A small build, whose warm-up is short, is let through it: the counter it was
handed must then go from 0 to 1 with its first write and end at exactly the count it was
handed, and the run must go on to the measurements.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import expect
import slot
from disasm import kernel_start
from korvellib.facts import wine as korvel_wine
from korvellib.facts.objdump import disassemble
from verdict import check, finish

HERE = os.path.dirname(os.path.abspath(__file__))
GDB_SCRIPT = os.path.join(HERE, "gdb_warmup.py")
# What /usr/bin/wine runs for a 64-bit program; gdb needs the executable, not the script.
WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"


def first_bytes(objdump, program, address, n=8):
    """The first `n` bytes of the code at `address`, as objdump decodes them."""
    text = subprocess.run([objdump, "-d", "--start-address=%#x" % address,
                           "--stop-address=%#x" % (address + n), program],
                          check=True, capture_output=True, text=True).stdout
    code = ""
    for line in text.split("\n"):
        m = re.match(r"^\s+[0-9a-f]+:\s+((?:[0-9a-f]{2} )+)", line)
        if m:
            code += m.group(1).replace(" ", "")
    return code


def traced_once(a, program, at, tmp):
    """One run under gdb_warmup.py, in a new prefix under Wine: the gdb process and its
    report (None when it left none)."""
    env = korvel_wine.environment() if a.wine else dict(os.environ)
    target, args = program, a.args
    if a.wine:
        target, args = WINE64, [program] + a.args
        env.update(KORVEL_IMAGE=program,
                   KORVEL_WARMUP_BYTES=first_bytes(a.objdump, program, at))
    report_path = os.path.join(tmp, "report")
    if os.path.exists(report_path):
        os.remove(report_path)
    env.update(KORVEL_WARMUP_AT="%x" % at, KORVEL_ARGS=json.dumps(args),
               KORVEL_OUT=os.path.join(tmp, "out"), KORVEL_REPORT=report_path)
    if a.iterations:
        env["KORVEL_COUNT_LOOP"] = "1"
    try:
        p = subprocess.run([a.gdb, "-nx", "-batch", "-q", "-x", GDB_SCRIPT, target],
                           env=env, capture_output=True, text=True, timeout=600)
    finally:
        if a.wine:
            korvel_wine.cleanup(env)
    if not os.path.exists(report_path):
        return p, None
    with open(report_path) as f:
        return p, json.load(f)


def cmd_warmup(a):
    where = "%s%s%s" % (a.id, " " + " ".join(a.args) if a.args else "",
                        " under Wine" if a.wine else "")
    _, names = disassemble(a.objdump, a.program)
    at = kernel_start(names, "warmup")
    if not check(at is not None, "%s: no warm-up function in the program" % where):
        return finish()
    program = os.path.abspath(a.program)
    with tempfile.TemporaryDirectory(prefix="korvel-warmup-") as tmp:
        p, report = korvel_wine.started(
            lambda: traced_once(a, program, at, tmp), a.wine,
            lambda run: (run[1]["exit"] if run[1] else 0, run[0].stderr))
        if not check(report is not None, "%s: no report from gdb (exit status %d): %s"
                     % (where, p.returncode, p.stderr[-500:])):
            return finish()
        out = ""
        if os.path.exists(os.path.join(tmp, "out")):
            with open(os.path.join(tmp, "out"), encoding="latin-1") as f:
                out = f.read().replace("\r\n", "\n")
    for e in report["errors"]:
        check(False, "%s: %s" % (where, e))
    entries = report["entries"]
    if a.never:
        # gdb stops a run that enters it there, so only a run that did not has a status.
        if check(not entries, "%s: the warm-up was entered, handed %s"
                 % (where, [e["iterations"] for e in entries])):
            check(report["exit"] == 0, "%s: exit status %r" % (where, report["exit"]))
            print("%s: entered no warm-up" % where)
        return finish()
    check(len(entries) == 1, "%s: the warm-up was entered %d times, want once"
          % (where, len(entries)))
    want = a.iterations or expect.WARMUP_ITERATIONS
    for e in entries:
        check(e["iterations"] == want, "%s: the warm-up was handed %d iterations, want %d"
              % (where, e["iterations"], want))
        check(e["before"] == 0, "%s: the warm-up's counter was %d before it ran, want 0"
              % (where, e["before"]))
        if a.iterations:
            check(e.get("first") == e["before"] + 1, "%s: the warm-up's first write made "
                  "the counter %s from %d, want one more" % (where, e.get("first"), e["before"]))
            ran = e.get("after", 0) - e["before"]
            check(ran == want, "%s: the warm-up loop ran %d iterations, want %d"
                  % (where, ran, want))
    if a.iterations:
        # Let through, the run goes on to measure.
        check(report["exit"] == 0, "%s: exit status %r" % (where, report["exit"]))
        check(expect.START in out.split("\n"), "%s: no \"%s\" after the warm-up: %r"
              % (where, expect.START, out[-300:]))
    if entries:
        print("%s: the warm-up was handed %d iterations%s" % (
            where, entries[0]["iterations"],
            " and ran %d" % (entries[0].get("after", 0) - entries[0]["before"])
            if a.iterations else ""))
    return finish()


def main():
    slot.pin_to_slot()
    w = argparse.ArgumentParser()
    w.add_argument("program")
    w.add_argument("--objdump", default="objdump")
    w.add_argument("--id", required=True)
    w.add_argument("--gdb", default=shutil.which("gdb") or "gdb")
    w.add_argument("--wine", action="store_true")
    w.add_argument("--arg", dest="args", action="append", default=[])
    how = w.add_mutually_exclusive_group()
    how.add_argument("--iterations", type=int, help="a small build's warm-up: let it run, and "
                     "it must be handed and run this many")
    how.add_argument("--never", action="store_true", help="the run must not warm up")
    return cmd_warmup(w.parse_args())


if __name__ == "__main__":
    sys.exit(main())
