"""What a running program actually has, read from /proc/PID while it runs: its nice value
and scheduling policy, and the processors it may run on. Every korvel program raises
its priority and pins itself to one processor before it measures; an ordinary user may
not raise it, and a program that could not pin itself says nothing, so the tool looks."""

from .context import ranges, under

# sched_setscheduler's policies, as field 41 of /proc/PID/stat numbers them.
POLICIES = {0: "normal", 1: "fifo", 2: "round-robin", 3: "batch", 5: "idle",
            6: "deadline"}


def cpu_list(text):
    """"0-2,5" -> {0, 1, 2, 5}."""
    out = set()
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        a, _, b = part.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return out


def state(pid, root="/"):
    """{nice, policy, allowed, allowed_count} of process `pid`, each field that could be
    read; None when none could (the process is gone, or this is no Linux)."""
    out = {}
    try:
        with open(under(root, "/proc/%d/stat" % pid)) as f:
            # The command's name, in brackets, may hold blanks: count after its end.
            fields = f.read().rsplit(")", 1)[1].split()
        out["nice"] = int(fields[19 - 3])
        out["policy"] = POLICIES.get(int(fields[41 - 3]), fields[41 - 3])
    except (OSError, IndexError, ValueError):
        pass
    try:
        with open(under(root, "/proc/%d/status" % pid)) as f:
            for line in f:
                if line.startswith("Cpus_allowed_list:"):
                    cpus = cpu_list(line.split(":", 1)[1])
                    out["allowed"] = ranges(cpus)
                    out["allowed_count"] = len(cpus)
    except (OSError, ValueError):
        pass
    return out or None


def warnings(s):
    """What a run's state says it could not do: raise its priority, pin itself."""
    out = []
    if not s:
        return out
    if "nice" in s and s["nice"] >= 0 and s.get("policy", "normal") == "normal":
        out.append("its priority was not raised (nice %d while it ran; raising it needs "
                   "root or a raised RLIMIT_NICE): other work on its processor was not held "
                   "back" % s["nice"])
    if s.get("allowed_count", 1) > 1:
        out.append("it was not pinned to one processor (it could run on %s while it ran): "
                   "the processor measured may have changed during the run" % s["allowed"])
    return out

