#!/usr/bin/env python3
"""A korvel program's priority and pinning, seen from outside while it runs.

    priority.py PROGRAM --id ID [--wine] [--gdb GDB]

The program is started on two processors (the check's own, from ctest) and run once per
path: the benchmark with its warm-up, without it (-n) and the self-test table (-t) for
revision 3, the one run of revisions 1 and 2. Each run yields the calls that set its
scheduling and its state at every write to standard output, placed by how much of the
output was written before them.

- Linux: under gdb (gdb_priority.py), stopped at each write, each setpriority and its
  exit, with the nice value and the main thread's allowed processors read from /proc.
- Windows, under Wine: traced with WINEDEBUG=+relay, which logs every call into Wine's
  DLLs with its arguments: SetThreadAffinityMask, SetPriorityClass, SetThreadPriority
  and NtWriteFile, which every write to standard output ends in. The trace goes to
  standard error; standard output stays the program's.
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
from korvellib.facts import wine as korvel_wine
from verdict import check, finish

HERE = os.path.dirname(os.path.abspath(__file__))
GDB_SCRIPT = os.path.join(HERE, "gdb_priority.py")

# setpriority's first argument for a process.
PRIO_PROCESS = 0


def paths(d):
    if d["rev"] == 3:
        return [[], ["-n"], ["-t"]]
    return [[]]


# --- Linux ------------------------------------------------------------------------------

def may_raise():
    """Whether a process started here may set the nice value the program sets: as root,
    with CAP_SYS_NICE or a high enough RLIMIT_NICE. Tried in a child of its own, so that
    this check keeps its priority."""
    p = subprocess.run([sys.executable, "-c", "import os; os.setpriority(os.PRIO_PROCESS, "
                        "0, %d)" % expect.RAISED_NICE], capture_output=True)
    return p.returncode == 0


def cpu_set(text):
    """"3,5" or "4-5" (as taskset and /proc write them) -> {3, 5}, {4, 5}."""
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    return cpus


def run_native(program, args, cpus, gdb):
    """Exit status (None when no exit was seen), standard output and the stops of a run
    under gdb; raises RuntimeError when gdb did not get through."""
    with tempfile.TemporaryDirectory(prefix="korvel-priority-") as tmp:
        env = dict(os.environ, KORVEL_OUT=os.path.join(tmp, "out"),
                   KORVEL_EVENTS=os.path.join(tmp, "events"), KORVEL_ARGS=json.dumps(args))
        p = subprocess.run(["taskset", "-c", cpus, gdb, "-nx", "-batch", "-q", "-x", GDB_SCRIPT,
                            os.path.abspath(program)],
                           env=env, capture_output=True, text=True, timeout=600)
        if not os.path.exists(env["KORVEL_EVENTS"]):
            raise RuntimeError("gdb exit status %d: %s" % (p.returncode, p.stderr[-500:]))
        with open(env["KORVEL_EVENTS"]) as f:
            events = json.load(f)
        with open(env["KORVEL_OUT"], "rb") as f:
            out = f.read()
    ends = [e for e in events if e["what"] == "exit"]
    return (ends[-1]["status"] if ends else None), out, events


def check_native(where, d, out, events, raised_at, cpus, inherited, privileged):
    writes = [e for e in events if e["what"] in ("write", "exit")]
    calls = [e for e in events if e["what"] == "setpriority"]
    if not check(writes and writes[0]["what"] == "write", "%s: no write to standard output "
                 "seen" % where):
        return
    # Pinned before anything is printed, for the rest of the run; revision 2 never pins.
    want_pin = {min(cpus)} if d["rev"] != 2 else set(cpus)
    for e in writes:
        if not check(cpu_set(e["allowed"]) == want_pin, "%s: %s, the main thread may run on %s, "
                     "want %s" % (where, moment(out, e), e["allowed"],
                                  ",".join(map(str, sorted(want_pin))))):
            break
    if raised_at is None:
        check(not calls, "%s: called setpriority%s on a path that must leave the priority "
              "alone" % (where, tuple(calls[0]["args"]) if calls else ""))
        for e in writes:
            if not check(e["nice"] == inherited, "%s: nice %d %s, want %d (never raised)"
                         % (where, e["nice"], moment(out, e), inherited)):
                break
        return
    want_call = [PRIO_PROCESS, 0, expect.RAISED_NICE]
    check(len(calls) == 1 and calls[0]["args"] == want_call,
          "%s: setpriority called as %s, want once as setpriority(PRIO_PROCESS, 0, %d)"
          % (where, [tuple(c["args"]) for c in calls], expect.RAISED_NICE))
    for c in calls:
        check(c["ret"] == 0 or not privileged, "%s: setpriority returned %d" % (where, c["ret"]))
        check(c["at"] <= raised_at, "%s: setpriority called once %r was written, want it "
              "before %s" % (where, text_at(out, c["at"]), line_at(out, raised_at)))
    # From the warm-up (or the first measurement) to the exit.
    want = expect.RAISED_NICE if privileged else inherited
    for e in writes:
        if e["at"] >= raised_at and not check(
                e["nice"] == want, "%s: nice %d %s, want %d"
                % (where, e["nice"], moment(out, e), want)):
            break
    check(writes[-1]["what"] == "exit", "%s: the program's exit was not seen" % where)


# --- Windows, under Wine ----------------------------------------------------------------

CALL = re.compile(r"^([0-9a-f]+):Call (\w+)\.(\w+)\((.*)\) ret=[0-9a-f]+$")
RET = re.compile(r"^([0-9a-f]+):Ret  (\w+)\.(\w+)\(\) retval=([0-9a-f]+) ret=[0-9a-f]+$")
TRACED = {"KERNEL32.SetThreadAffinityMask", "KERNEL32.SetPriorityClass",
          "KERNEL32.SetThreadPriority", "ntdll.NtWriteFile"}


def signed64(text):
    v = int(text, 16)
    return v - (1 << 64) if v >> 63 else v


def relay_calls(trace):
    """The traced calls in order, each with its thread, arguments and return value."""
    calls, open_calls = [], {}
    for line in trace.split("\n"):
        m = CALL.match(line)
        if m and "%s.%s" % m.group(2, 3) in TRACED:
            c = dict(tid=m.group(1), name=m.group(3), args=[signed64(a) for a in
                                                           m.group(4).split(",") if a],
                     ret=None)
            calls.append(c)
            open_calls.setdefault((m.group(1), m.group(3)), []).append(c)
            continue
        m = RET.match(line)
        if m and open_calls.get((m.group(1), m.group(3))):
            open_calls[(m.group(1), m.group(3))].pop()["ret"] = signed64(m.group(4))
    return calls


def run_wine(program, args, cpus, env):
    """The traced run in the prefix of `env`. When Wine's loader gave up before the
    program started, the prefix is made again in a new directory, which `env` then
    names, and the run started there, up to korvel_wine.STARTS times."""
    for _ in range(korvel_wine.STARTS):
        p = subprocess.run(["taskset", "-c", cpus, korvel_wine.WINE, os.path.abspath(program)]
                           + args, env=dict(env, WINEDEBUG="-all,+relay"),
                           capture_output=True, timeout=600)
        if not korvel_wine.loader_failed(p.returncode, p.stderr):
            break
        korvel_wine.restarted("exit status %d, %s" % (p.returncode, korvel_wine.LOADER_FAILED),
                              env["WINEPREFIX"])
        korvel_wine.cleanup(env)
        env.update(korvel_wine.environment(env))
        korvel_wine.boot(env)
    calls = relay_calls(p.stderr.decode("latin-1"))
    # Place every call by the bytes of standard output written before it: the writes
    # to the handle whose writes add up to the whole output.
    sizes = {}
    for c in calls:
        if c["name"] == "NtWriteFile":
            sizes[c["args"][0]] = sizes.get(c["args"][0], 0) + c["args"][6]
    handles = [h for h, n in sizes.items() if n == len(p.stdout)]
    events, at = [], 0
    for c in calls:
        if c["name"] == "NtWriteFile":
            if c["args"][0] in handles[:1]:
                at += c["args"][6]
            continue
        events.append(dict(c, at=at))
    return p.returncode, p.stdout, events, bool(handles) or not p.stdout, \
        sorted({c["tid"] for c in calls})


def check_wine(where, d, out, events, raised_at, lo):
    def named(n):
        return [e for e in events if e["name"] == n]
    if d["rev"] != 2:
        # The current thread (pseudo-handle -2), to the lowest processor of the process's
        # affinity, before anything is printed.
        pins = named("SetThreadAffinityMask")
        seen = ", ".join("(%d, %#x) after %d bytes" % tuple(e["args"] + [e["at"]])
                         for e in pins)
        check([(e["args"], e["at"]) for e in pins] == [([expect.CURRENT_THREAD, 1 << lo], 0)],
              "%s: SetThreadAffinityMask called as [%s], want once as (%d, %#x) before any "
              "output" % (where, seen, expect.CURRENT_THREAD, 1 << lo))
    else:
        check(not named("SetThreadAffinityMask"), "%s: revision 2 pins its thread" % where)
    classes, threads = named("SetPriorityClass"), named("SetThreadPriority")
    if raised_at is None:
        check(not classes and not threads, "%s: %s on a path that must leave the priority "
              "alone" % (where, ", ".join("%s(%d, %#x)" % tuple([e["name"]] + e["args"])
                                          for e in classes + threads)))
        return
    check(len(classes) == 1 and classes[0]["args"] == [expect.CURRENT_PROCESS,
                                                        expect.HIGH_PRIORITY_CLASS],
          "%s: SetPriorityClass called as [%s], want once as (%d, %#x)"
          % (where, ", ".join("(%d, %#x)" % tuple(e["args"]) for e in classes),
             expect.CURRENT_PROCESS, expect.HIGH_PRIORITY_CLASS))
    for e in classes:
        check(e["at"] <= raised_at, "%s: SetPriorityClass called once %r was written, want "
              "it before %s" % (where, text_at(out, e["at"]), line_at(out, raised_at)))
        check(e["ret"] not in (None, 0), "%s: SetPriorityClass failed (returned %s)"
              % (where, e["ret"]))
    # Back to normal after the last result line, the class left high.
    check(len(threads) == 1 and threads[0]["args"] == [expect.CURRENT_THREAD,
                                                        expect.THREAD_PRIORITY_NORMAL],
          "%s: SetThreadPriority called as [%s], want once as (%d, %d)"
          % (where, ", ".join("(%d, %d)" % tuple(e["args"]) for e in threads),
             expect.CURRENT_THREAD, expect.THREAD_PRIORITY_NORMAL))
    for e in threads:
        check(e["at"] == len(out) and bool(result_lines(out)),
              "%s: SetThreadPriority called once %r was written, want it after the last "
              "result line" % (where, text_at(out, e["at"])))


# --- both -------------------------------------------------------------------------------

def first_line(d, args):
    return expect.START if d["rev"] == 3 and args[:1] == ["-n"] else expect.WARMUP


def benchmark_start(d, args, out):
    """Where the benchmark path's output begins (the warm-up's message, or the start of
    the measurements with -n): the priority is raised before the program writes it.
    None for a run that never measures, -1 when the line is missing."""
    if d["rev"] == 2 or (d["rev"] == 3 and args[:1] == ["-t"]):
        return None
    m = re.search(rb"(?m)^" + re.escape(first_line(d, args).encode()) + rb"\r?$", out)
    return m.start() if m else -1


def result_lines(out):
    return [line for line in out.decode("latin-1").split("\n") if " Clocks " in line]


def summary(out, events, wine):
    """What a run showed, for the log."""
    if wine:
        return ", ".join("%s(%s) after %d of %d bytes" % (e["name"], ", ".join(
            "%#x" % v if v > 0 else "%d" % v for v in e["args"]), e["at"], len(out))
            for e in events) or "no calls"
    stops = [e for e in events if e["what"] != "setpriority"]
    if not stops:
        return "no stops"
    return "%d stops; nice %d at the first write, %d at the exit; main thread on %s" % (
        len(stops), stops[0]["nice"], stops[-1]["nice"], stops[-1]["allowed"])


def line_at(out, at):
    """The line that begins at byte `at`, for the messages."""
    return repr(out[at:].decode("latin-1").split("\n", 1)[0].rstrip("\r"))


def moment(out, stop):
    """Where the program was stopped, for the messages."""
    if stop["what"] == "exit":
        return "at its exit"
    return "as it writes %s" % line_at(out, stop["at"])


def text_at(out, at):
    """The end of what was written before byte `at`, for the messages."""
    head = out[:at].decode("latin-1").replace("\r\n", "\n")
    return "..." + head[-60:] if len(head) > 60 else head


def cmd_priority(a):
    d = expect.DELIVERABLES[a.id]
    # The check's two processors (one when the suite has only one).
    cpus = sorted(os.sched_getaffinity(0))[-2:]
    if len(cpus) < 2:
        print("%s: one processor only: the pin cannot pick the lower of two" % a.id)
    cpulist = ",".join(map(str, cpus))
    inherited = os.getpriority(os.PRIO_PROCESS, 0)
    privileged = a.wine or may_raise()
    if not privileged:
        print("%s: not allowed to lower the nice value to %d here (not root, no CAP_SYS_NICE, "
              "RLIMIT_NICE too low): the program's setpriority must be made and fail, its "
              "nice stay %d" % (a.id, expect.RAISED_NICE, inherited))
    env = None
    try:
        if a.wine:
            env = korvel_wine.environment()
            korvel_wine.boot(env)
        for args in paths(d):
            where = "%s %s(started on %s%s)" % (a.id, " ".join(args) + " " if args else "",
                                              cpulist, ", under Wine" if a.wine else "")
            if a.wine:
                rc, out, events, placed, tids = run_wine(a.program, args, cpulist, env)
                check(placed, "%s: the trace shows no writes that add up to the %d bytes "
                      "of output" % (where, len(out)))
                check(len(tids) <= 1, "%s: traced calls from threads %s, want one" % (where, tids))
            else:
                try:
                    rc, out, events = run_native(a.program, args, cpulist, a.gdb)
                except RuntimeError as e:
                    check(False, "%s: %s" % (where, e))
                    continue
            check(rc == 0, "%s: exit status %s" % (where, rc))
            start = benchmark_start(d, args, out)
            if start is not None:
                # What the ordering is judged by: the benchmark's first line and its results.
                if not check(start >= 0 and result_lines(out), "%s: no %r line or no result "
                             "line in %r" % (where, first_line(d, args), out[-300:])):
                    continue
            if a.wine:
                check_wine(where, d, out, events, start, min(cpus))
            else:
                check_native(where, d, out, events, start, cpus, inherited, privileged)
            print("%s: %s" % (where, summary(out, events, a.wine)))
    finally:
        korvel_wine.cleanup(env)
    return finish()


def main():
    slot.pin_to_slot()
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("--id", required=True)
    p.add_argument("--wine", action="store_true")
    p.add_argument("--gdb", default=shutil.which("gdb") or "gdb")
    return cmd_priority(p.parse_args())


if __name__ == "__main__":
    sys.exit(main())
