"""Core cycles, from a run's saved readings of korvel-cycles (run/cycles.py takes
them): TSC ticks per core cycle right before and right after the run; a figure in ticks
divided by their mean is in core cycles, and the two readings bound it."""

# korvel-cycles --probe's lines beside its ticks_per_cycle: independent additions per
# TSC tick over the whole probe, and in its fastest repetition (bench/probe.h). A run's
# context keeps each as [before, after] under the same name.
PROBE = ("probe_adds_per_tick", "probe_best_adds_per_tick")


# Before and after a run differing by more than this, the core clock moved during it.
MOVED = 3.0   # per cent


def per_cycle(ctx):
    """(before, after) of a run's context, or None."""
    v = (ctx or {}).get("ticks_per_cycle")
    if isinstance(v, list) and len(v) == 2 and all(isinstance(x, (int, float)) and x > 0
                                                   for x in v):
        return tuple(v)
    return None


def moved(pair):
    """How far, in per cent, the calibration moved from before to after the run."""
    return abs(pair[1] - pair[0]) / pair[0] * 100


def in_cycles(ticks, pair):
    """(cycles, half the range the two readings give) of a figure in ticks."""
    a, b = ticks / pair[0], ticks / pair[1]
    return ticks / ((pair[0] + pair[1]) / 2), abs(a - b) / 2
