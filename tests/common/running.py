"""How the checks start a built program: natively, under a QEMU processor model, under
Wine, or under the TBM emulation (tests/emulation/tbmgdb.py), and what this processor
reports itself."""

import json
import os
import shutil
import subprocess
import tempfile

from korvellib.facts import wine as korvel_wine

QEMU = shutil.which("qemu-x86_64") or "qemu-x86_64"
# What /usr/bin/wine runs for a 64-bit program; gdb needs the executable, not the script.
WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"
GDB = shutil.which("gdb") or "gdb"
TBMGDB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "emulation", "tbmgdb.py")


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
    if cpu:
        cmd = [QEMU, "-cpu", cpu] + cmd
    if wine:
        cmd = [korvel_wine.WINE] + cmd
    if shell_prefix:
        cmd = ["/bin/bash", "-c", shell_prefix + ' && exec "$@"', "korvel-check"] + cmd

    def once():
        env = korvel_wine.environment() if wine else None
        try:
            return subprocess.run(cmd, stdout=stdout or subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env, timeout=timeout)
        finally:
            korvel_wine.cleanup(env)
    p = korvel_wine.started(once, wine, lambda p: (p.returncode, p.stderr, p.stdout))
    out = p.stdout.decode("latin-1") if p.stdout is not None else ""
    if wine:
        out = out.replace("\r\n", "\n")
    return p.returncode, out, p.stderr.decode("latin-1", "replace")


def emulated_once(target, program, args, flags, objdump, wine, timeout):
    """One run of run_emulated's, in a new prefix under Wine; the gdb process and what
    the run left in its files."""
    tmp = tempfile.mkdtemp(prefix="korvel-tbm-")
    env = korvel_wine.environment() if wine else dict(os.environ)
    files = {k: os.path.join(tmp, k) for k in ("out", "err", "report")}
    env.update(KORVEL_EMU_ARGS=json.dumps(list(args)), KORVEL_EMU_IMAGE=program,
               KORVEL_EMU_FLAGS=",".join("%s=%d" % (k, v) for k, v in sorted(flags.items())),
               KORVEL_EMU_OUT=files["out"], KORVEL_EMU_ERR=files["err"],
               KORVEL_EMU_REPORT=files["report"], KORVEL_EMU_OBJDUMP=objdump)
    try:
        p = subprocess.run([GDB, "-nx", "-batch", "-q", "-x", TBMGDB, target],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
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
    return p, got


def run_emulated(program, args, flags, objdump, wine=False, timeout=1200):
    """Runs the program under the TBM emulation with the feature flags `flags` (ABM,
    BMI, TBM: booleans). Returns its exit status (128 + signal when one killed it), its
    standard output and error, and the emulation's report (tests/emulation/tbmgdb.py).
    gdb's Python finds the emulation's modules through PYTHONPATH, which it inherits."""
    program = os.path.abspath(program)
    target = program
    if wine:
        target, args = WINE64, [program] + list(args)
    def status(run):
        # Without gdb's report, what the program printed is not known.
        report = json.loads(run[1]["report"]) if "report" in run[1] else {}
        return report.get("exit"), run[1].get("err"), run[1].get("out") if report else None
    p, got = korvel_wine.started(
        lambda: emulated_once(target, program, args, flags, objdump, wine, timeout), wine,
        status)
    if "report" in got:
        report = json.loads(got["report"])
    else:
        report = {"errors": ["no report from gdb: %r" % p.stdout.decode("latin-1")[-500:]]}
    rc = report.get("exit")
    if rc is None:
        rc = 128 + report["signal"] if report.get("signal") else -1
    out = got.get("out", "")
    if wine:
        out = out.replace("\r\n", "\n")
    return rc, out, got.get("err", ""), report
