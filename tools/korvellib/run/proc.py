"""What a running program actually has, read from /proc/PID while it runs: its nice value
and scheduling policy, and the processors it may run on. Every korvel program raises
its priority and pins itself to one processor before it measures; an ordinary user may
not raise it, and a program that could not pin itself says nothing, so the tool looks."""


from ..facts.context import ranges, under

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
