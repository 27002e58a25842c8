"""What else ran on the processor a program was measured on: that processor's own
counters in /proc/stat, read before and after the run, against the time the run itself
took (the program's and this tool's). A load average counts every processor of the
machine and every task waiting for any of them, so it says nothing about the one
processor measured; its counters do."""

import os
import resource
import time

from ..facts.context import under

TICK = os.sysconf("SC_CLK_TCK") if hasattr(os, "sysconf") else 100


def times(cpu, root="/"):
    """{busy, steal} of processor `cpu` in seconds since boot, from its line of /proc/stat
    ("cpuN user nice system idle iowait irq softirq steal guest guest_nice", in clock
    ticks; guest time is inside user already), or None."""
    try:
        with open(under(root, "/proc/stat")) as f:
            for line in f:
                fields = line.split()
                if fields and fields[0] == "cpu%d" % cpu:
                    v = [int(x) for x in fields[1:9]] + [0] * (8 - len(fields[1:9]))
                    user, nice, system, _, _, irq, softirq, steal = v
                    return dict(busy=(user + nice + system + irq + softirq) / TICK,
                                steal=steal / TICK)
    except (OSError, ValueError):
        pass
    return None


def own_seconds():
    """This process's own processor time."""
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def start(cpu, root="/"):
    """What to take before the program starts."""
    return dict(cpu=cpu, stat=times(cpu, root), wall=time.monotonic(), tool=own_seconds())


def finish(before, program_seconds, root="/"):
    """The run's facts: the measured processor, the wall-clock seconds, that processor's
    busy and stolen seconds, the program's processor time (from its rusage) and this
    tool's, counted only where this tool could have run on no other processor. None
    where /proc/stat has no line for it."""
    after = times(before["cpu"], root)
    if not before["stat"] or not after:
        return None
    try:
        alone = os.sched_getaffinity(0) == {before["cpu"]}
    except OSError:
        alone = False
    return dict(processor=before["cpu"], wall=round(time.monotonic() - before["wall"], 3),
                busy=round(after["busy"] - before["stat"]["busy"], 3),
                steal=round(after["steal"] - before["stat"]["steal"], 3),
                program=round(program_seconds, 3),
                tool=round(own_seconds() - before["tool"], 3) if alone else 0.0)
