#!/usr/bin/env python3
"""Checks that run the built korvel programs and read their output and their code.

    programs.py [--objdump P] output PROGRAM --id ID [--count N] [--cxx CXX] [--windows]
                                    [--cpu MODEL[/MODEL...]] [--wine] [--arg=A ...]
                                    [--limits SHELL]
    programs.py [--objdump P] disasm PROGRAM --id ID
    programs.py fault PROGRAM --kind full|memory|stack [--wine]
    programs.py refuse PROGRAM --cpu MODEL --needs POPCNT|AVX|RDTSCP [--after-header]

`output` compares a program's whole output with what tests/expect.py says the deliverable
ID must print on the processor it runs on (this one, a QEMU model, or this one under
Wine); the figures of a result line are only checked for their form. Exit status 0
when every check holds, 1 with a list of what failed.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402

QEMU = shutil.which("qemu-x86_64") or "qemu-x86_64"
WINE = shutil.which("wine") or "wine"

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
    # No WINEPATH: a shared-run-time program must find its DLLs beside it, as on Windows.
    env.pop("WINEPATH", None)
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
    compiler = compiler_line(a.cxx)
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
            # Nothing but the method per word: no value parked on the stack and read back,
            # in a general or a vector register. Windows keeps XMM6-XMM15 across calls: a
            # kernel that uses them saves them in its prologue, which holds nothing but
            # pushes, the stack allocation and those saves.
            callee_saved = r"%xmm([6-9]|1[0-5]),"
            prologue = 0
            for m, ops in code:
                if not (m.startswith("push") or (m.startswith("sub") and ops.endswith(",%rsp"))
                        or (m.startswith(("mov", "vmov")) and re.match(callee_saved, ops))):
                    break
                prologue += 1
            spills = [ops for i, (m, ops) in enumerate(code)
                      if m.startswith(("mov", "vmov"))
                      and re.search(r",-?(0x[0-9a-f]+)?\(%r[sb]p\)$", ops)
                      and not (i < prologue and re.match(callee_saved, ops))]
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
    o.add_argument("--cpu")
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
