"""What else ran on the processor a program was measured on, judged from a run's saved
counters (run/load.py takes them): another task's share of the measured processor
against the time the run itself took, and the warning a run gets for it."""

# Another task's share of the measured processor above which a run is suspect: the kernel's
# own housekeeping on an idle processor stays well below it.
THRESHOLD = 5.0   # per cent of the run's wall-clock time


# /proc/stat counts in clock ticks (10 ms at 100 Hz) and samples who was running at each:
# over a shorter run than this, one tick more or less moves the share by over 1 %.
SHORTEST = 1.0    # seconds


def other_share(t):
    """Per cent of the run's wall-clock time that the measured processor spent on other
    work than the run's own."""
    if not t or t.get("wall", 0) < SHORTEST:
        return None
    other = t["busy"] - t["program"] - t.get("tool", 0.0)
    return max(0.0, other) / t["wall"] * 100


def steal_share(t):
    if not t or t.get("wall", 0) < SHORTEST:
        return None
    return max(0.0, t.get("steal", 0.0)) / t["wall"] * 100


def warning(t):
    """The warning a run gets, or None."""
    share = other_share(t)
    if share is None or share <= THRESHOLD:
        return None
    return ("other work took %.0f %% of processor %d while it ran (more than %.0f %%): "
            "its figures are suspect" % (share, t["processor"], THRESHOLD))
