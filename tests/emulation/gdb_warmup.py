# Run inside gdb by programs.py's `warmup` check (gdb -nx -batch -x gdb_warmup.py
# PROGRAM). Stops at the first instruction of the warm-up (KORVEL_WARMUP_AT, a file
# address) and notes what the caller handed it: the counter's address and the iterations
# (the first and second argument registers). With KORVEL_COUNT_LOOP set it notes the
# counter's value after its first write, lets the warm-up run to its return, reads the
# counter again and lets the program finish;
# otherwise it stops the program there, so a full-size warm-up of seconds never runs.
# The program's standard output goes to KORVEL_OUT, the findings, as JSON, to
# KORVEL_REPORT.
#
# A Windows program runs under Wine's loader: gdb's program is then wine64 and the .exe
# KORVEL_IMAGE. Wine maps the image at its preferred base after the process starts; the
# breakpoint goes in once the warm-up's first bytes (KORVEL_WARMUP_BYTES) are there.
import json
import os
import shlex
import sys

import gdb

import gdbload
from gdbload import load_bias

report = {"entries": [], "exit": None, "errors": []}


def reg(name):
    return int(gdb.selected_frame().read_register(name)) & ((1 << 64) - 1)


def read64(address):
    data = bytes(gdb.selected_inferior().read_memory(address, 8))
    return int.from_bytes(data, "little", signed=True)


def on_exit(event):
    if hasattr(event, "exit_code"):
        report["exit"] = event.exit_code


def wait_for_image(address, code):
    """Under Wine: runs until the warm-up's code is in place."""
    if gdbload.wait_for_image(
            lambda inferior: bytes(inferior.read_memory(address, len(code))) == code):
        return True
    report["errors"].append("the image's code never appeared at its preferred base")
    return False


def main():
    for setting in ("pagination off", "confirm off", "print inferior-events off",
                    "startup-with-shell on"):
        gdb.execute("set " + setting)
    program = gdb.current_progspace().filename
    windows = "KORVEL_IMAGE" in os.environ
    # The argument registers of the two calling conventions.
    counter_reg, count_reg = ("rcx", "rdx") if windows else ("rdi", "rsi")
    if windows:
        # Wine's own signals (the page faults it handles, thread suspension) are its own.
        gdb.execute("handle all nostop noprint pass", to_string=True)
    args = " ".join(shlex.quote(a) for a in json.loads(os.environ.get("KORVEL_ARGS", "[]")))
    gdb.execute("set args %s > %s" % (args, shlex.quote(os.environ["KORVEL_OUT"])))
    gdb.events.exited.connect(on_exit)
    gdb.execute("starti", to_string=True)
    inferior = gdb.selected_inferior()
    at = int(os.environ["KORVEL_WARMUP_AT"], 16)
    if windows:
        if not wait_for_image(at, bytes.fromhex(os.environ["KORVEL_WARMUP_BYTES"])):
            return
    else:
        at += load_bias(program)
    gdb.Breakpoint("*%#x" % at, internal=True)
    count_loop = bool(os.environ.get("KORVEL_COUNT_LOOP"))
    while True:
        gdb.execute("continue", to_string=True)
        if inferior.pid == 0:
            return
        if reg("rip") != at:
            report["errors"].append("stopped at %#x, not at the warm-up" % reg("rip"))
            break
        counter = reg(counter_reg)
        entry = {"iterations": reg(count_reg), "before": read64(counter)}
        report["entries"].append(entry)
        if not count_loop:
            break
        back = read64(reg("rsp"))
        # The first write to the counter: one iteration's worth, so that a loop that adds
        # its count at once, or in larger steps, shows although the final count is right.
        watch = gdb.Breakpoint("*(long long *) %#x" % counter, gdb.BP_WATCHPOINT,
                               gdb.WP_WRITE, internal=True)
        gdb.execute("continue", to_string=True)
        if inferior.pid == 0:
            report["errors"].append("the program ended inside the warm-up")
            return
        entry["first"] = read64(counter)
        watch.delete()
        gdb.Breakpoint("*%#x" % back, internal=True, temporary=True)
        gdb.execute("continue", to_string=True)
        if inferior.pid == 0 or reg("rip") != back:
            report["errors"].append("the warm-up never returned")
            return
        entry["after"] = read64(counter)
    gdb.execute("kill", to_string=True)


try:
    main()
except Exception as e:  # the report must say what went wrong, whatever it was
    report["errors"].append("gdb_warmup: %s: %s" % (type(e).__name__, e))
    if gdb.selected_inferior().pid != 0:
        gdb.execute("kill", to_string=True)
with open(os.environ["KORVEL_REPORT"], "w") as f:
    json.dump(report, f)
