"""Runs a korvel program under gdb as if the processor had the features asked for: the
TBM emulation of the test suite. gdb loads this file (gdb -nx -batch -x tbmgdb.py
PROGRAM); run_emulated (tests/common/running.py) starts it and reads what it leaves.
gdb's Python finds the modules imported here through PYTHONPATH (tests/CMakeLists.txt).

- Every CPUID instruction in the program's file gets a breakpoint. Its leaf and subleaf
  are noted there, and right after it, for leaf 0x80000001 the ECX bits of TBM (21) and
  ABM (5), for leaf 7 subleaf 0 the EBX bit of BMI1 (3), are set or cleared as asked.
  Every other leaf, the harness's serialising leaf 0 among them, passes untouched.
- BLSFILL raises SIGILL on a processor without TBM. At each, the instruction is decoded
  (tests/emulation/blsfill.py), its result and flags written and the program resumed past it. A
  SIGILL at anything else is delivered: the program dies of it as it would natively.

A Windows program runs under Wine's loader: gdb's program is then wine64, the .exe its
first argument and KORVEL_EMU_IMAGE. The image is not mapped when the process starts;
the CPUID breakpoints go in once its code is in place (wait_for_image).

Environment:
  KORVEL_EMU_IMAGE    the file whose CPUID instructions count (default: gdb's program)
  KORVEL_EMU_ARGS     the program's arguments, a JSON list
  KORVEL_EMU_FLAGS    e.g. "ABM=0,BMI=1,TBM=1"; a flag not named keeps the processor's
  KORVEL_EMU_OUT      file for the program's standard output
  KORVEL_EMU_ERR      file for its standard error
  KORVEL_EMU_REPORT   file for the JSON summary: exit status or signal, BLSFILLs carried
                      out, CPUID leaves adjusted, what could not be emulated
  KORVEL_EMU_OBJDUMP  objdump to find the CPUID instructions with (default objdump)
"""

import json
import os
import shlex

import gdb

import blsfill
import gdbload
from gdbload import load_bias
from korvellib.facts import objdump

FEATURE_BITS = {
    # flag: (leaf, subleaf or None for any, register, bit)
    "TBM": (0x80000001, None, "rcx", 21),
    "ABM": (0x80000001, None, "rcx", 5),
    "BMI": (7, 0, "rbx", 3),
}
CPUID_LENGTH = 2  # 0F A2

report = {"exit": None, "signal": None, "blsfill": 0, "cpuid": {}, "errors": []}


def reg(name):
    return int(gdb.selected_frame().read_register(name)) & ((1 << 64) - 1)


def set_reg(name, value):
    gdb.execute("set $%s = %#x" % (name, value), to_string=True)


def wanted():
    out = {}
    for item in filter(None, os.environ.get("KORVEL_EMU_FLAGS", "").split(",")):
        name, value = item.split("=")
        if name not in FEATURE_BITS:
            raise SystemExit("tbmgdb: no such flag %r" % name)
        out[name] = value == "1"
    return out


def cpuid_sites(program):
    """File addresses of the CPUID instructions in the program's code."""
    text = objdump.listing(os.environ.get("KORVEL_EMU_OBJDUMP", "objdump"), program)
    return [adr for _, _, code in objdump.functions(text) for adr, insn in code
            if insn == "cpuid"]


def is_pe(image):
    with open(image, "rb") as f:
        return f.read(2) == b"MZ"


class Cpuid(gdb.Breakpoint):
    """At a CPUID: note the query. Right after one: adjust its result. One breakpoint
    serves both where a CPUID follows another. Never stops the program."""

    sites = set()
    pending = None  # (address after the CPUID, leaf, subleaf)

    def __init__(self, address, flags):
        super().__init__("*%#x" % address, internal=True)
        self.address, self.flags = address, flags

    def stop(self):
        p = Cpuid.pending
        if p and p[0] == self.address:
            Cpuid.pending = None
            self.adjust(p[1], p[2])
        if self.address in Cpuid.sites:
            Cpuid.pending = (self.address + CPUID_LENGTH, reg("rax") & 0xFFFFFFFF,
                             reg("rcx") & 0xFFFFFFFF)
        return False

    def adjust(self, leaf, subleaf):
        changed = False
        for name, on in self.flags.items():
            l, s, r, bit = FEATURE_BITS[name]
            if leaf != l or (s is not None and subleaf != s):
                continue
            v = reg(r)
            set_reg(r, (v | (1 << bit)) if on else (v & ~(1 << bit)))
            changed = True
        if changed:
            key = "%#x" % leaf
            report["cpuid"][key] = report["cpuid"].get(key, 0) + 1


def emulate():
    """Carries out the BLSFILL at the program counter; False if it is none."""
    pc = reg("rip")
    inferior = gdb.selected_inferior()
    code = bytes(inferior.read_memory(pc, blsfill.MAX_LENGTH))

    def load(address, size):
        return int.from_bytes(bytes(inferior.read_memory(address, size)), "little")
    try:
        insn, src, value = blsfill.execute(code, pc, reg, load)
    except blsfill.NotBlsfill as e:
        report["errors"].append("SIGILL at %#x, not emulated: %s" % (pc, e))
        return False
    set_reg("eflags", blsfill.flags(reg("eflags"), src, insn.width))
    # A 32-bit result is zero-extended into the whole register, as the processor does.
    set_reg(insn.dest, value)
    set_reg("rip", pc + insn.length)
    report["blsfill"] += 1
    return True


last_stop = [None]


def on_stop(event):
    last_stop[0] = event


def on_exit(event):
    if hasattr(event, "exit_code"):
        report["exit"] = event.exit_code


def wait_for_image(sites):
    """Under Wine: runs until every CPUID of the image is in place."""
    if gdbload.wait_for_image(lambda inferior: all(
            bytes(inferior.read_memory(a, CPUID_LENGTH)) == b"\x0f\xa2" for a in sites)):
        return True
    report["errors"].append("the image's code never appeared at its preferred base")
    return False


def main():
    gdb.execute("set pagination off")
    gdb.execute("set print inferior-events off")
    gdb.execute("set confirm off")
    gdb.execute("set startup-with-shell on")
    program = gdb.current_progspace().filename
    image = os.environ.get("KORVEL_EMU_IMAGE") or program
    windows = is_pe(image)
    if windows:
        # Wine's own signals (the page faults it handles, thread suspension) are its own.
        gdb.execute("handle all nostop noprint pass", to_string=True)
    gdb.execute("handle SIGILL stop print nopass", to_string=True)
    args = " ".join(shlex.quote(a) for a in json.loads(os.environ.get("KORVEL_EMU_ARGS", "[]")))
    gdb.execute("set args %s > %s 2> %s" % (args, shlex.quote(os.environ["KORVEL_EMU_OUT"]),
                                           shlex.quote(os.environ["KORVEL_EMU_ERR"])))
    flags = wanted()
    sites = cpuid_sites(image)
    gdb.events.stop.connect(on_stop)
    gdb.events.exited.connect(on_exit)
    gdb.execute("starti", to_string=True)
    inferior = gdb.selected_inferior()
    if windows:
        if not wait_for_image(sites):
            return
    else:
        bias = load_bias(program)
        sites = [a + bias for a in sites]
    Cpuid.sites = set(sites)
    for a in sorted(Cpuid.sites | {a + CPUID_LENGTH for a in sites}):
        Cpuid(a, flags)
    report["cpuid_sites"] = len(sites)
    while inferior.pid != 0:
        last_stop[0] = None
        gdb.execute("continue", to_string=True)
        if inferior.pid == 0:
            break
        e = last_stop[0]
        if isinstance(e, gdb.SignalEvent) and e.stop_signal == "SIGILL":
            if not emulate():
                gdb.execute("signal SIGILL", to_string=True)
            continue
        report["errors"].append("stopped unexpectedly: %r" %
                                (getattr(e, "stop_signal", None) or type(e).__name__))
        gdb.execute("kill", to_string=True)
        break


def finish():
    if report["exit"] is None:
        sig = gdb.convenience_variable("_exitsignal")
        report["signal"] = int(sig) if sig is not None else None
    with open(os.environ["KORVEL_EMU_REPORT"], "w") as f:
        json.dump(report, f)


try:
    main()
except Exception as e:  # the report must say what went wrong, whatever it was
    report["errors"].append("tbmgdb: %s: %s" % (type(e).__name__, e))
    if gdb.selected_inferior().pid != 0:
        gdb.execute("kill", to_string=True)
finish()
