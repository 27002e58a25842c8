#!/usr/bin/env python3
"""A built korvel program's whole output against what tests/common/expect.py says the
deliverable ID must print on the processor it runs on: this one, a QEMU model, this one
under Wine, or this one under the TBM emulation.

    output.py PROGRAM --id ID --cxx CXX [--count N] [--windows] [--shared-runtime]
              [--cpu MODEL[/MODEL...] | --emulate FLAGS[/FLAGS...] [--blsfill-folded]]
              [--wine] [--arg=A ...] [--limits SHELL] [--objdump P]

The figures of a result line are only checked for their form. With --emulate it runs
under tests/emulation/tbmgdb.py, which makes CPUID report exactly the flags named (ABM,
BMI, TBM joined by +, or none) and carries out every BLSFILL this processor cannot; P
finds the program's CPUID instructions. Exit status 0 when every check holds, 1 with a
list of what failed.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys

import expect
import slot
from korvellib.facts import results
from running import host_flags, run, run_emulated
from verdict import check, finish


def emulated_flags(text):
    """"ABM+TBM" -> {ABM: True, BMI: False, TBM: True}; "none" sets none."""
    on = set() if text == "none" else set(text.split("+"))
    unknown = on - {"ABM", "BMI", "TBM"}
    if unknown:
        raise SystemExit("--emulate: no such flag %s" % sorted(unknown))
    return {k: k in on for k in ("ABM", "BMI", "TBM")}


def blsfill_count(d, flags, args, count):
    """How many BLSFILLs a run executes: one per self-test row, or one per word of each
    of runpopcnt_tbm's timed calls."""
    if not (d["tbm"] and flags["TBM"]):
        return 0
    first = args[0] if args else None
    if d["rev"] == 2 or (d["rev"] == 3 and first == "-t"):
        return len(expect.words())
    return count // 64 * 64 * expect.REPETITIONS


# --- what the report must say -----------------------------------------------------------

def compiler_line(cxx):
    """The first report line for the compiler that built the program, from what that
    compiler itself reports. `cxx` is the compiler's command, with a --target= where it
    cross-compiles."""
    cxx = shlex.split(cxx)
    macros = subprocess.run(cxx + ["-dM", "-E", "-x", "c++", os.devnull], check=True,
                            capture_output=True, text=True).stdout
    m = dict(re.findall(r"#define (\w+) (.*)", macros))
    if "__INTEL_LLVM_COMPILER" in m:
        v = int(m["__INTEL_LLVM_COMPILER"])
        parts = (v // 100, v // 10 % 10, v % 10) if v < 1000000 else \
            (v // 10000, v // 100 % 100, v % 100)
        msvc = ", with MSVC %5.2f" % (int(m["_MSC_VER"]) / 100) if "_MSC_VER" in m else ""
        return "compiled with Intel LLVM Compiler V%d.%d.%d%s, C++" % (parts + (msvc,))
    if "__clang__" in m:
        # The same line for every target: one Clang builds for all of them.
        version = "%s.%s.%s" % (m["__clang_major__"], m["__clang_minor__"],
                                m["__clang_patchlevel__"])
        if "_MSC_VER" in m:
            # Microsoft mode: the cl.exe version it plays.
            version += ", with MSVC %5.2f" % (int(m["_MSC_VER"]) / 100)
        name = "Clang"
    elif "__MINGW64__" in m:
        # -dumpfullversion of Debian's mingw-w64 GCC says "12-win32": take the macros.
        version = "%s.%s.%s" % (m["__GNUC__"], m["__GNUC_MINOR__"], m["__GNUC_PATCHLEVEL__"])
        name = "MinGW-w64 GCC"
    else:
        version = subprocess.run(cxx + ["-dumpfullversion"], check=True, capture_output=True,
                                 text=True).stdout.strip()
        name = "GCC"
    return "%s V %s, C++" % (name, version)


# --- the output of a run ----------------------------------------------------------------

RESULT = results.RESULT


def expected_lines(d, flags, args, compiler, windows, count):
    """The lines the program must print, as strings or, for result lines, as
    ('result', name, checksum)."""
    rows = [expect.format_row(r) for r in expect.selftest_rows(d, flags)]
    if d["rev"] == 2:
        return rows
    lines = [expect.BANNER, "", "Compilerinfo:", compiler, expect.config_line(d, windows), ""]
    lines += expect.feature_lines(d, flags)
    first = args[0] if args else None
    if d["rev"] == 3 and first == "-t":
        return lines + rows
    if d["rev"] == 1 or first != "-n":
        lines.append(expect.WARMUP)
    lines.append(expect.START)
    for name in expect.run_list(d, flags):
        lines.append(("result", name, expect.checksum(name, count)))
    return lines


def compare(got, want, where):
    got = got.split("\n")
    if not check(got and got[-1] == "", where + ": output does not end with a newline"):
        return
    got = got[:-1]
    check(len(got) == len(want), "%s: %d lines, want %d" % (where, len(got), len(want)))
    for i, (g, w) in enumerate(zip(got, want), 1):
        if isinstance(w, str):
            ok = g == w
            w_text = w
        else:
            m = RESULT.match(g)
            ok = bool(m) and m.group("label") == expect.label(w[1]) and \
                m.group("sum") == "%d.000000" % w[2]
            w_text = "%s <clocks> Clocks <ns> ns %d.000000" % (expect.label(w[1]), w[2])
        if not check(ok, "%s: line %d is %r, want %r" % (where, i, g, w_text)):
            return


def cmd_output(a):
    d = expect.DELIVERABLES[a.id]
    if a.shared_runtime:
        d = dict(d, static=False)
    count = a.count or d["count"]
    compiler = compiler_line(a.cxx)
    if a.emulate:
        return output_emulated(a, d, count, compiler)
    runs = [(m, expect.QEMU_MODELS[m]) for m in a.cpu.split("/")] if a.cpu else [(None, host_flags())]
    for model, flags in runs:
        where = "%s %s%s%s" % (a.id, " ".join(a.args), " under -cpu " + model if model else "",
                               " under Wine" if a.wine else "")
        rc, out, err = run(a.program, a.args, cpu=model, wine=a.wine, shell_prefix=a.limits)
        check(rc == 0, "%s: exit status %d, stderr %r" % (where, rc, err[-500:]))
        compare(out, expected_lines(d, flags, a.args, compiler, a.windows, count), where)
        if not a.wine and not model:
            check(err == "", "%s: wrote to standard error: %r" % (where, err[-500:]))
    return finish()


def output_emulated(a, d, count, compiler):
    for combo in a.emulate.split("/"):
        set_flags = emulated_flags(combo)
        flags = dict(host_flags(), **set_flags)
        where = "%s %s with %s%s" % (a.id, " ".join(a.args), combo, " under Wine" if a.wine else "")
        rc, out, err, report = run_emulated(a.program, a.args, set_flags, a.objdump, wine=a.wine)
        for e in report.get("errors", []):
            check(False, "%s: %s" % (where, e))
        check(rc == 0, "%s: exit status %d, stderr %r" % (where, rc, err[-500:]))
        # Both feature queries went through the emulation: the flags are the ones set.
        for leaf in ("0x7", "0x80000001"):
            check(report.get("cpuid", {}).get(leaf, 0) >= 1,
                  "%s: CPUID leaf %s was never seen" % (where, leaf))
        want = blsfill_count(d, flags, a.args, count)
        if a.blsfill_folded and want and report.get("blsfill") == 0:
            # The build computes the TBM method without BLSFILL (disasm.py
            # --intrinsics says why); the output above is still the method's.
            print("%s: no BLSFILL executed, the compiler computed the method without it"
                  % where)
            want = 0
        check(report.get("blsfill") == want, "%s: %r BLSFILLs carried out, want %d"
              % (where, report.get("blsfill"), want))
        compare(out, expected_lines(d, flags, a.args, compiler, a.windows, count), where)
        if not a.wine:
            check(err == "", "%s: wrote to standard error: %r" % (where, err[-500:]))
    return finish()


def main():
    slot.pin_to_slot()
    o = argparse.ArgumentParser()
    o.add_argument("program")
    o.add_argument("--objdump", default="objdump")
    o.add_argument("--id", required=True)
    o.add_argument("--count", type=int)
    o.add_argument("--cxx", required=True)
    o.add_argument("--windows", action="store_true")
    where = o.add_mutually_exclusive_group()
    where.add_argument("--cpu")
    where.add_argument("--emulate", help="flag sets, e.g. ABM+BMI+TBM/TBM/none")
    o.add_argument("--wine", action="store_true")
    o.add_argument("--blsfill-folded", action="store_true",
                   help="under --emulate, a build whose compiler may compute the TBM method "
                   "without BLSFILL: none executed is reported, not failed")
    o.add_argument("--shared-runtime", action="store_true",
                   help="built with the shared run-time library whatever its row says")
    o.add_argument("--arg", dest="args", action="append", default=[],
                   help="an argument for the program, as --arg=-n; repeat for more")
    o.add_argument("--limits", help="shell commands run before the program, e.g. ulimit -S -s 1024")
    return cmd_output(o.parse_args())


if __name__ == "__main__":
    sys.exit(main())
