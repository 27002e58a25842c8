#!/usr/bin/env python3
"""Checks that run the built korvel programs and read their output and their code.

    programs.py [--objdump P] output PROGRAM --id ID [--count N] [--cxx CXX] [--windows]
                                    [--cpu MODEL[/MODEL...] | --emulate FLAGS[/FLAGS...]]
                                    [--wine] [--shared-runtime] [--blsfill-folded]
                                    [--arg=A ...] [--limits SHELL]
    programs.py [--objdump P] disasm PROGRAM --id ID [--count N] [--intrinsics]
                                    [--allow-spills K[,K...]]   (tests/disasm.py)
    programs.py [--objdump P] entries PROGRAM --id ID [--gdb GDB] [--arg=A ...]
    programs.py [--objdump P] bench PROGRAM
    programs.py fault PROGRAM --kind full|memory|stack|bad-alloc [--wine]
    programs.py refuse PROGRAM --cpu MODEL --needs POPCNT|AVX|RDTSCP [--after-header]
    programs.py pin PROGRAM [--wine]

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
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tools"))
import expect  # noqa: E402
import flow  # noqa: E402
import slot  # noqa: E402
from disasm import chains, cmd_disasm, kernel_start  # noqa: E402
from korvellib import results  # noqa: E402
from verdict import check, finish  # noqa: E402
from korvellib import wine as korvel_wine  # noqa: E402
from korvellib.objdump import disassemble  # noqa: E402

QEMU = shutil.which("qemu-x86_64") or "qemu-x86_64"
# What /usr/bin/wine runs for a 64-bit program; gdb needs the executable, not the script.
WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"
GDB = shutil.which("gdb") or "gdb"
HERE = os.path.dirname(os.path.abspath(__file__))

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


def run(program, args, cpu=None, wine=False, shell_prefix=None, stdout=None, timeout=3000):
    cmd = [os.path.abspath(program)] + list(args)
    env = None
    if cpu:
        cmd = [QEMU, "-cpu", cpu] + cmd
    if wine:
        env = korvel_wine.environment()
        cmd = [korvel_wine.WINE] + cmd
    if shell_prefix:
        cmd = ["/bin/bash", "-c", shell_prefix + ' && exec "$@"', "korvel-check"] + cmd
    try:
        p = subprocess.run(cmd, stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE,
                           env=env, timeout=timeout)
    finally:
        korvel_wine.cleanup(env)
    out = p.stdout.decode("latin-1") if p.stdout is not None else ""
    if wine:
        out = out.replace("\r\n", "\n")
    return p.returncode, out, p.stderr.decode("latin-1", "replace")


def run_emulated(program, args, flags, objdump, wine=False, timeout=1200):
    """Runs the program under the TBM emulation with the feature flags `flags` (ABM,
    BMI, TBM: booleans). Returns its exit status (128 + signal when one killed it), its
    standard output and error, and the emulation's report (tests/tbmgdb.py)."""
    tmp = tempfile.mkdtemp(prefix="korvel-tbm-")
    env = korvel_wine.environment() if wine else dict(os.environ)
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
            korvel_wine.cleanup(env)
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
            # The build computes the TBM method without BLSFILL (programs.py disasm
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


# --- faults: each ends with a message on standard error and a non-zero status -----------

FAULTS = {
    # kind: (shell limits before the run, arguments, what standard error must say, the
    # kernels whose result lines come before the failure)
    "full": ("true", ["-n"], "cannot write to standard output", []),
    "memory": ("ulimit -v 12000", ["-n"], "runboolsetandget: cannot allocate 16777216 bytes",
               []),
    "stack": ("ulimit -s 1024", ["-n"], "stack", []),
    # The program built with tests/failnew.cpp: the library's allocation of the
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


# --- affinity ---------------------------------------------------------------------------

SKIP = 77


def allowed_list(pid):
    """The processors thread `pid` may run on, as /proc lists them ("2", "2-3")."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        for line in f:
            if line.startswith("Cpus_allowed_list:"):
                return line.split(":", 1)[1].strip()
    return None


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
    env = None
    if a.wine:
        env = korvel_wine.environment()
        cmd.append(korvel_wine.WINE)
    cmd += [os.path.abspath(a.program), "-n"]
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    allowed = None
    try:
        # The thread pins itself before the banner; by the start of the measurements it
        # is settled. The run is stopped there: what it would measure is not the point.
        # taskset and wine exec the program in place, so its main thread is p.pid.
        for line in p.stdout:
            if line.rstrip(b"\r\n") == expect.START.encode():
                allowed = allowed_list(p.pid)
                break
    finally:
        p.kill()
        p.wait()
        korvel_wine.cleanup(env)
    check(allowed is not None, "started on %d,%d: no \"%s\" line (exit status %d)"
          % (lo, hi, expect.START, p.returncode))
    check(allowed in (None, str(lo)), "started on %d,%d: the main thread may run on %s, want %d"
          % (lo, hi, allowed, lo))
    return finish()


# --- the kernels a run enters -----------------------------------------------------------


GDB_SCRIPT = os.path.join(HERE, "gdb_entries.py")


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
                   KORVEL_HITS=os.path.join(tmp, "hits"), KORVEL_OUT=os.path.join(tmp, "out"))
        p = subprocess.run([a.gdb, "-nx", "-batch", "-q", "-x", GDB_SCRIPT, "--args",
                            os.path.abspath(a.program)] + a.args,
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
            # A figure of the machine's moment, reported and never judged.
            print("%s: %.3f TSC ticks per core cycle" % (name, b["ticks"]))
            continue
        kernel = name.split("/")[1]
        check(b["checksum"] == expect.checksum(kernel, 1 << 20),
              "%s: checksum %r" % (name, b["checksum"]))
    flags = host_flags()
    want = {"kernel/%s/1048576" % k for k in expect.run_list(expect.DELIVERABLES["korvel-MSAVX"], flags)}
    want |= {w.replace("kernel/", "floor/") for w in want if w.split("/")[1] not in expect.BITARRAY}
    want.add("tsc/ticks_per_cycle")
    check(seen == want, "korvel-bench: ran %s, want %s" % (sorted(seen), sorted(want)))
    # The floors are four independent sums: no word's instruction waits for another's
    # result through its destination register, and the method runs inside the pass loop.
    funcs, names = disassemble(a.objdump, a.program)
    flows = flow.Functions(funcs)
    floors = {n: adr for n, adr in names.items() if re.search(r"\bfloor4<", n) and "[clone" not in n}
    # One per method of the loop kernels (runfloat and runfloat_bmi share scan_float);
    # runboost's floor is written out.
    methods = {e["method"] for k, e in expect.KERNELS.items()
               if e["method"] and e["method"] != "find_first"}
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
    o.add_argument("--blsfill-folded", action="store_true",
                   help="under --emulate, a build whose compiler may compute the TBM method "
                   "without BLSFILL: none executed is reported, not failed")
    o.add_argument("--shared-runtime", action="store_true",
                   help="built with the shared run-time library whatever its row says")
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
    n = sub.add_parser("pin")
    n.add_argument("program")
    n.add_argument("--wine", action="store_true")
    s = sub.add_parser("disasm")
    s.add_argument("program")
    s.add_argument("--id", required=True)
    s.add_argument("--count", type=int, help="the element count it was built with")
    s.add_argument("--intrinsics", action="store_true",
                   help="a build of the intrinsics branch: only what holds for any compiler")
    s.add_argument("--allow-spills", help="kernels, comma-separated, whose stack stores are "
                   "reported instead of failing: a known property of the build")
    e = sub.add_parser("entries")
    e.add_argument("program")
    e.add_argument("--id", required=True)
    e.add_argument("--gdb", default=GDB)
    e.add_argument("--arg", dest="args", action="append", default=[])
    b = sub.add_parser("bench")
    b.add_argument("program")
    a = p.parse_args()
    return {"output": cmd_output, "fault": cmd_fault, "refuse": cmd_refuse, "pin": cmd_pin,
            "disasm": cmd_disasm, "entries": cmd_entries, "bench": cmd_bench}[a.cmd](a)


if __name__ == "__main__":
    sys.exit(main())
