#!/usr/bin/env python3
"""Checks that run the built korvel programs and read their output and their code.

    programs.py [--objdump P] output PROGRAM --id ID [--count N] [--cxx CXX] [--windows]
                                    [--cpu MODEL[/MODEL...] | --emulate FLAGS[/FLAGS...]]
                                    [--wine] [--arg=A ...] [--limits SHELL]
    programs.py [--objdump P] disasm PROGRAM --id ID
    programs.py fault PROGRAM --kind full|memory|stack [--wine]
    programs.py refuse PROGRAM --cpu MODEL --needs POPCNT|AVX|RDTSCP [--after-header]

`output` compares a program's whole output with what tests/expect.py says the deliverable
ID must print on the processor it runs on (this one, a QEMU model, or this one under
Wine); the figures of a result line are only checked for their form. With --emulate it
runs under tests/tbmgdb.py, which makes CPUID report exactly the flags named (ABM, BMI,
TBM joined by +, or none) and carries out every BLSFILL this processor cannot. Exit
status 0 when every check holds, 1 with a list of what failed.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402

QEMU = shutil.which("qemu-x86_64") or "qemu-x86_64"
WINE = shutil.which("wine") or "wine"
# What /usr/bin/wine runs for a 64-bit program; gdb needs the executable, not the script.
WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"
GDB = shutil.which("gdb") or "gdb"
HERE = os.path.dirname(os.path.abspath(__file__))
MINGW_RUNTIME = "/usr/lib/gcc/x86_64-w64-mingw32/12-win32;/usr/x86_64-w64-mingw32/lib"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def finish():
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("ok")
    return 1 if failures else 0


# --- running ----------------------------------------------------------------------------

def host_flags():
    flags = set()
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                flags = set(line.split(":", 1)[1].split())
                break
    return dict(ABM="abm" in flags, BMI="bmi1" in flags, TBM="tbm" in flags,
                POPCNT="popcnt" in flags, AVX="avx" in flags)


def wine_env():
    env = dict(os.environ)
    env["WINEPREFIX"] = tempfile.mkdtemp(prefix="korvel-wine-")
    env["WINEDEBUG"] = "-all"
    # The shared run-time builds need the mingw run-time DLLs, as they would beside the
    # program on Windows.
    env["WINEPATH"] = MINGW_RUNTIME
    return env


def run(program, args, cpu=None, wine=False, shell_prefix=None, stdout=None, timeout=3000):
    cmd = [os.path.abspath(program)] + list(args)
    env = None
    if cpu:
        cmd = [QEMU, "-cpu", cpu] + cmd
    if wine:
        env = wine_env()
        cmd = [WINE] + cmd
    if shell_prefix:
        cmd = ["/bin/bash", "-c", shell_prefix + ' && exec "$@"', "korvel-check"] + cmd
    try:
        p = subprocess.run(cmd, stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE,
                           env=env, timeout=timeout)
    finally:
        if env:
            shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
    out = p.stdout.decode("latin-1") if p.stdout is not None else ""
    if wine:
        out = out.replace("\r\n", "\n")
    return p.returncode, out, p.stderr.decode("latin-1", "replace")


def run_emulated(program, args, flags, objdump, wine=False, timeout=1200):
    """Runs the program under the TBM emulation with the feature flags `flags` (ABM,
    BMI, TBM: booleans). Returns its exit status (128 + signal when one killed it), its
    standard output and error, and the emulation's report (tests/tbmgdb.py)."""
    tmp = tempfile.mkdtemp(prefix="korvel-tbm-")
    env = wine_env() if wine else dict(os.environ)
    program = os.path.abspath(program)
    target = program
    if wine:
        target, args = WINE64, [program] + list(args)
    files = {k: os.path.join(tmp, k) for k in ("out", "err", "report")}
    env.update(KORVEL_EMU_ARGS=json.dumps(list(args)), KORVEL_EMU_IMAGE=program,
               KORVEL_EMU_FLAGS=",".join("%s=%d" % (k, v) for k, v in sorted(flags.items())),
               KORVEL_EMU_OUT=files["out"], KORVEL_EMU_ERR=files["err"],
               KORVEL_EMU_REPORT=files["report"], KORVEL_EMU_OBJDUMP=objdump)
    try:
        p = subprocess.run([GDB, "-nx", "-batch", "-q", "-x", os.path.join(HERE, "tbmgdb.py"),
                            target], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                           timeout=timeout)
        got = {}
        for k, f in files.items():
            if os.path.exists(f):
                with open(f, "rb") as fh:
                    got[k] = fh.read().decode("latin-1")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
        if wine:
            shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
    report = json.loads(got["report"]) if "report" in got else \
        {"errors": ["no report from gdb: %r" % p.stdout.decode("latin-1")[-500:]]}
    rc = report.get("exit")
    if rc is None:
        rc = 128 + report["signal"] if report.get("signal") else -1
    out = got.get("out", "")
    if wine:
        out = out.replace("\r\n", "\n")
    return rc, out, got.get("err", ""), report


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

def compiler_line(cxx, windows):
    """The first report line for the compiler that built the program, from what that
    compiler itself reports."""
    macros = subprocess.run([cxx, "-dM", "-E", "-x", "c++", os.devnull], check=True,
                            capture_output=True, text=True).stdout
    m = dict(re.findall(r"#define (\w+) (.*)", macros))
    if "__clang__" in m:
        text = subprocess.run([cxx, "--version"], check=True, capture_output=True,
                              text=True).stdout
        version = re.search(r"clang version (\d+\.\d+\.\d+)", text).group(1)
        name = "MinGW-w64 Clang" if windows else "Clang"
    elif "__MINGW64__" in m:
        # -dumpfullversion of Debian's mingw-w64 GCC says "12-win32": take the macros.
        version = "%s.%s.%s" % (m["__GNUC__"], m["__GNUC_MINOR__"], m["__GNUC_PATCHLEVEL__"])
        name = "MinGW-w64 GCC"
    else:
        version = subprocess.run([cxx, "-dumpfullversion"], check=True, capture_output=True,
                                 text=True).stdout.strip()
        name = "GCC"
    return "%s V %s, C++" % (name, version)


# --- the output of a run ----------------------------------------------------------------

RESULT = re.compile(r"^(?P<label>.{34}) (?P<clocks>\d+\.\d\d) Clocks (?P<ns>\d+\.\d{6}) ns "
                    r"(?P<sum>-?\d+\.\d{6})$")


def row_pattern(text):
    # Row 64's BSF column: BSF leaves its destination undefined for a zero word.
    return re.compile("^" + re.escape(text).replace("\\#", "#").replace("#", r"\s*-?\d+") + "$")


def expected_lines(d, flags, args, compiler, windows, count):
    """The lines the program must print, as strings or, for result lines, as
    ('result', name, checksum)."""
    rows = [("row", expect.format_row(r)) for r in expect.selftest_rows(d, flags)]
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
        elif w[0] == "row":
            ok = bool(row_pattern(w[1]).match(g))
            w_text = w[1]
        else:
            m = RESULT.match(g)
            ok = bool(m) and m.group("label") == expect.label(w[1]) and \
                m.group("sum") == "%d.000000" % w[2]
            w_text = "%s <clocks> Clocks <ns> ns %d.000000" % (expect.label(w[1]), w[2])
        if not check(ok, "%s: line %d is %r, want %r" % (where, i, g, w_text)):
            return


def cmd_output(a):
    d = expect.DELIVERABLES[a.id]
    count = a.count or d["count"]
    compiler = compiler_line(a.cxx, a.windows)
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
        check(report.get("blsfill") == want, "%s: %r BLSFILLs carried out, want %d"
              % (where, report.get("blsfill"), want))
        compare(out, expected_lines(d, flags, a.args, compiler, a.windows, count), where)
        if not a.wine:
            check(err == "", "%s: wrote to standard error: %r" % (where, err[-500:]))
    return finish()


# --- faults: each ends with a message on standard error and a non-zero status -----------

FAULTS = {
    # kind: (shell limits before the run, arguments, what standard error must say)
    "full": ("true", ["-n"], "cannot write to standard output"),
    "memory": ("ulimit -v 12000", ["-n"], "runboolsetandget: cannot allocate 16777216 bytes"),
    "stack": ("ulimit -s 1024", ["-n"], "stack"),
}


def cmd_fault(a):
    limits, args, message = FAULTS[a.kind]
    stdout = open("/dev/full", "w") if a.kind == "full" else None
    rc, out, err = run(a.program, args, wine=a.wine, shell_prefix=limits, stdout=stdout)
    check(rc != 0 and rc < 128, "%s: exit status %d, want a non-zero status of korvel's own"
          % (a.kind, rc))
    check(message in err, "%s: standard error %r does not say %r" % (a.kind, err, message))
    check("korvel: " in err, "%s: the message %r is not korvel's" % (a.kind, err))
    if a.kind != "full":
        # The header arrives; no result line is printed after the failure.
        check(out.startswith(expect.BANNER + "\n"), "%s: no header in %r" % (a.kind, out[:200]))
        check(not RESULT.match(out.rstrip("\n").split("\n")[-1]),
              "%s: a result line after the failure" % a.kind)
    return finish()


def cmd_refuse(a):
    """A program run on a processor that lacks what it needs stops before it starts."""
    rc, out, err = run(a.program, ["-n"], cpu=a.cpu)
    check(rc == 1, "-cpu %s: exit status %d, want 1" % (a.cpu, rc))
    if a.after_header:
        # Needed only for timing: the header is out, nothing after the feature lines.
        lines = out.split("\n")
        check(lines[0] == expect.BANNER and lines[-2].startswith("TBM "),
              "-cpu %s: printed %r" % (a.cpu, out[:400]))
    else:
        check(out == "", "-cpu %s: printed %r" % (a.cpu, out[:200]))
    check(a.needs in err, "-cpu %s: standard error %r does not name %s" % (a.cpu, err, a.needs))
    return finish()


# --- disassembly ------------------------------------------------------------------------

NOEXT = {"lzcnt", "tzcnt", "blsi", "blsr", "blsmsk", "andn", "bextr", "blcfill", "blci",
         "blcic", "blcmsk", "blcs", "blsfill", "blsic", "t1mskc", "tzmsk", "shlx", "shrx",
         "sarx", "rorx", "bzhi", "pdep", "pext", "mulx"}
# A load from the 32-bit entries of debruijn_index, indexed by the product's top six bits.
TABLE_LOAD = re.compile(r"\((%r\w+)?,%r\w+,4\)")

# kernel: (mnemonics that must be there, mnemonics that must not, needs a table load)
KERNELS3 = {
    "runfloat": ({"cvtsi2ss", "vcvtsi2ss"}, NOEXT, False),
    # Clang vectorises the double kernel: the conversion is then the exact packed form
    # (the word's halves merged into two magic doubles and subtracted), not CVTSI2SD.
    "rundouble": ({"cvtsi2sd", "vcvtsi2sd", "subpd", "vsubpd"}, NOEXT, False),
    "runpopcnt": ({"popcnt"}, NOEXT, False),
    "runlin": ({"shr"}, NOEXT | {"bsf", "bsr", "popcnt"}, False),
    "runbsf": ({"bsf"}, NOEXT, False),
    "runbsf0": ({"bsf"}, NOEXT, False),
    "rundebruijn": ({"imul"}, NOEXT | {"bsf", "bsr"}, True),
    "runlzcnt": ({"lzcnt"}, NOEXT - {"lzcnt"}, False),
    "runtzcnt": ({"tzcnt"}, NOEXT - {"tzcnt"}, False),
    "rundebruijn_bmi": ({"blsi", "imul"}, (NOEXT - {"blsi"}) | {"bsf", "bsr"}, True),
    # The same method as runfloat, under another label: no BMI instruction.
    "runfloat_bmi": ({"cvtsi2ss", "vcvtsi2ss"}, NOEXT, False),
    "runpopcnt_bmi": ({"blsmsk", "popcnt"}, NOEXT - {"blsmsk"}, False),
    "runpopcnt_tbm": ({"blsfill", "popcnt"}, NOEXT - {"blsfill"}, False),
    "runboolsetandget": (set(), NOEXT, False),
    "runucharsetandget": (set(), NOEXT, False),
    "runintrinsicsetandget": ({"bts", "bt"}, NOEXT, False),
    "runboostsetandget": (set(), NOEXT, False),
    "runstdsetandget": (set(), NOEXT, False),
    "runboost": (set(), NOEXT, False),
}
# Any one of a set of alternatives is enough where a set has more than one member of
# the same instruction in two encodings (float conversions with and without AVX).
ALTERNATIVES = {"cvtsi2ss", "vcvtsi2ss", "cvtsi2sd", "vcvtsi2sd", "subpd", "vsubpd"}


def disassemble(objdump, program):
    """Functions of the program: start address -> list of (mnemonic, operands), and
    name -> start address for every text symbol (aliases of a merged function included)."""
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", "-M", "att", program],
                          check=True, capture_output=True, text=True).stdout
    funcs, names, cur = {}, {}, None
    head = re.compile(r"^([0-9a-f]+) <(.+)>:$")
    insn = re.compile(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$")
    for line in text.split("\n"):
        h = head.match(line)
        if h:
            cur = int(h.group(1), 16)
            funcs[cur] = []
            names.setdefault(h.group(2), cur)
            continue
        i = insn.match(line)
        if i and cur is not None:
            mnem = i.group(1)
            if mnem in ("rep", "repz", "repnz", "lock", "notrack", "bnd", "data16", "cs",
                        "ds") and i.group(2):
                parts = i.group(2).split(None, 1)
                mnem, ops = parts[0], parts[1] if len(parts) > 1 else ""
            else:
                ops = i.group(2)
            funcs[cur].append((mnem, ops))
    nm = shutil.which("nm") or "nm"
    if os.path.basename(objdump).endswith("objdump"):
        nm = objdump[: -len("objdump")] + "nm"
    syms = subprocess.run([nm, "-C", program], capture_output=True, text=True).stdout
    for line in syms.split("\n"):
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "tTW":
            names.setdefault(parts[2], int(parts[0], 16))
    return funcs, names


def base(mnem):
    """Mnemonic without AT&T's operand-size suffix."""
    m = mnem
    for known in ("popcnt", "lzcnt", "tzcnt", "blsi", "blsmsk", "blsfill", "bsf", "bsr",
                  "imul", "shr", "bts", "bt", "cvtsi2ss", "vcvtsi2ss", "cvtsi2sd", "vcvtsi2sd",
                  "subpd", "vsubpd"):
        if m == known or (m.startswith(known) and m[len(known):] in ("q", "l", "w", "b", "x")):
            return known
    return m


def own(name):
    return not re.match(r"(std::|boost::|__|operator |_|\.|@)", name) and "@plt" not in name


def body(funcs, names, start, depth=4):
    """The instructions of the function at `start` and of the functions of korvel's own
    that it calls (an unoptimised build calls its helpers instead of inlining them)."""
    seen, out, todo = set(), [], [(start, 0)]
    by_addr = {}
    for n, adr in names.items():
        by_addr.setdefault(adr, n)
    while todo:
        adr, level = todo.pop()
        if adr in seen or adr not in funcs:
            continue
        seen.add(adr)
        for mnem, ops in funcs[adr]:
            out.append((base(mnem), ops))
            if mnem.startswith(("call", "jmp")) and level < depth:
                m = re.match(r"([0-9a-f]+) <([^>+]+)>", ops)
                if m and own(m.group(2)) and int(m.group(1), 16) in funcs:
                    todo.append((int(m.group(1), 16), level + 1))
    return out


def kernel_start(names, kernel):
    for n, adr in names.items():
        if n.split("(")[0] == kernel:
            return adr
    return None


def cmd_disasm(a):
    d = expect.DELIVERABLES[a.id]
    funcs, names = disassemble(a.objdump, a.program)
    flags = dict(ABM=True, BMI=True, TBM=True)
    kernels = expect.run_list(d, flags)
    if d["rev"] == 1:
        kernels = [k.replace("rundebruj", "rundebruijn") if k.startswith("rundebruj") else k
                   for k in kernels]
        kernels = ["runbsf0" if k == "runbsf" else k for k in kernels]
    kernels = [k for k in dict.fromkeys(kernels)]
    if d["rev"] == 2:
        kernels = []
    for k in kernels:
        start = kernel_start(names, k)
        if not check(start is not None, "%s: no function %s" % (a.id, k)):
            continue
        code = body(funcs, names, start)
        mnems = {m for m, _ in code}
        need, forbid, table = KERNELS3[k]
        alts = need & ALTERNATIVES
        for m in need - ALTERNATIVES:
            check(m in mnems, "%s: %s has no %s" % (a.id, k, m))
        if alts:
            check(bool(alts & mnems), "%s: %s has none of %s" % (a.id, k, sorted(alts)))
        bad = mnems & forbid
        check(not bad, "%s: %s contains %s" % (a.id, k, sorted(bad)))
        if not d["debug"] and k not in expect.BITARRAY and k != "runboost":
            # Nothing but the method per word: no value parked on the stack and read back.
            spills = [ops for m, ops in code
                      if m.startswith("mov") and re.search(r",-?(0x[0-9a-f]+)?\(%r[sb]p\)$", ops)]
            check(not spills, "%s: %s stores to the stack: %s" % (a.id, k, spills[:3]))
        if table:
            check(any(TABLE_LOAD.search(ops) for _, ops in code),
                  "%s: %s has no indexed table load" % (a.id, k))
            check(any(m == "shr" and ops.startswith("$0x3a,") for m, ops in code),
                  "%s: %s does not take the product's top six bits" % (a.id, k))
    if "runintrinsicsetandget" in kernels:
        code = body(funcs, names, kernel_start(names, "runintrinsicsetandget"))
        for m in ("bts", "bt"):
            # The register form would test a bit of a register, not of the array.
            mem = [ops for mnem, ops in code if mnem == m and re.match(r"%\w+,.*\(", ops)]
            check(bool(mem), "%s: runintrinsicsetandget has no %s reg,(mem)" % (a.id, m))
    print("%s: checked %d kernels" % (a.id, len(kernels)))
    return finish()


def cmd_bench(a):
    """Every kernel and floor of the Google Benchmark program returns the checksum of
    its element count, and the cycle measurement is there."""
    p = subprocess.run([a.program, "--benchmark_format=json", "--benchmark_min_time=0.001",
                        "--benchmark_filter=/1048576/|tsc"], capture_output=True, text=True)
    check(p.returncode == 0, "korvel-bench: exit status %d: %s" % (p.returncode, p.stderr[-300:]))
    import json
    seen = set()
    for b in json.loads(p.stdout or '{"benchmarks": []}')["benchmarks"]:
        if b.get("aggregate_name") != "min":
            continue
        name = re.sub(r"/(iterations|repeats):\d+|/real_time", "", b["run_name"])
        seen.add(name)
        if name.startswith("tsc/"):
            check(0.1 < b["ticks"] < 10, "%s: %r ticks per cycle" % (name, b["ticks"]))
            continue
        kernel = name.split("/")[1]
        check(b["checksum"] == expect.checksum(kernel, 1 << 20),
              "%s: checksum %r" % (name, b["checksum"]))
    flags = host_flags()
    want = {"kernel/%s/1048576" % k for k in expect.run_list(expect.DELIVERABLES["korvel-MSAVX"], flags)}
    want |= {w.replace("kernel/", "floor/") for w in want if w.split("/")[1] not in expect.BITARRAY}
    want.add("tsc/ticks_per_cycle")
    check(seen == want, "korvel-bench: ran %s, want %s" % (sorted(seen), sorted(want)))
    return finish()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--objdump", default="objdump")
    sub = p.add_subparsers(dest="cmd", required=True)
    o = sub.add_parser("output")
    o.add_argument("program")
    o.add_argument("--id", required=True)
    o.add_argument("--count", type=int)
    o.add_argument("--cxx", required=True)
    o.add_argument("--windows", action="store_true")
    where = o.add_mutually_exclusive_group()
    where.add_argument("--cpu")
    where.add_argument("--emulate", help="flag sets, e.g. ABM+BMI+TBM/TBM/none")
    o.add_argument("--wine", action="store_true")
    o.add_argument("--arg", dest="args", action="append", default=[],
                   help="an argument for the program, as --arg=-n; repeat for more")
    o.add_argument("--limits", help="shell commands run before the program, e.g. ulimit -S -s 1024")
    f = sub.add_parser("fault")
    f.add_argument("program")
    f.add_argument("--kind", required=True, choices=sorted(FAULTS))
    f.add_argument("--wine", action="store_true")
    r = sub.add_parser("refuse")
    r.add_argument("program")
    r.add_argument("--cpu", required=True)
    r.add_argument("--needs", required=True)
    r.add_argument("--after-header", action="store_true")
    s = sub.add_parser("disasm")
    s.add_argument("program")
    s.add_argument("--id", required=True)
    b = sub.add_parser("bench")
    b.add_argument("program")
    a = p.parse_args()
    return {"output": cmd_output, "fault": cmd_fault, "refuse": cmd_refuse,
            "disasm": cmd_disasm, "bench": cmd_bench}[a.cmd](a)


if __name__ == "__main__":
    sys.exit(main())
