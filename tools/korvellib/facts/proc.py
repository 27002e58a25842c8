"""What a run's saved priority and processors (run/proc.py reads them while it
runs) say it could not do: raise its priority, pin itself."""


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
