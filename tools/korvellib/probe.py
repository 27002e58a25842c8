"""Disturbed runs: korvel-cycles --probe, right before and right after each run on the
run's processor, reads how many independent additions the core issues per TSC tick. Its
rate falls when something else takes a share of the core: another task on that processor,
the core's other thread given by the hypervisor to another machine (which neither the
processor's counters in /proc/stat nor the steal time show), or a lower clock. A run
whose lower reading is below SHARE of the best reading of the sitting (every run of every
column compared together) is disturbed."""

from . import cycles

KEY = cycles.PROBE[0]
# Per cent of the sitting's best reading below which a run is disturbed. Readings on an
# idle processor of this machine ran from 4.5 to 6.9 additions per tick in two states
# minutes long, the slow one 25-35 % below the fast one (2026-12-25, processor 4, 80
# probes over four minutes); a task sharing the processor halves it.
SHARE = 85.0


def readings(ctx):
    """(before, after) of a run's context, or None."""
    v = (ctx or {}).get(KEY)
    if isinstance(v, list) and len(v) == 2 and all(isinstance(x, (int, float)) and x > 0
                                                   for x in v):
        return tuple(v)
    return None


def best(contexts):
    """The highest reading of the sitting, or None."""
    found = [x for ctx in contexts for x in (readings(ctx) or ())]
    return max(found) if found else None


def disturbed(ctx, top):
    """Why a run is disturbed against the sitting's best reading `top`, or None."""
    pair = readings(ctx)
    if not pair or not top:
        return None
    low = min(pair)
    if low >= top * SHARE / 100:
        return None
    return ("disturbed: the probe of processor %s read %.2f independent additions per TSC "
            "tick before it and %.2f after, %.0f %% of the sitting's best %.2f (less than "
            "%.0f %%): the core was shared with other work or ran at a lower clock; its figures "
            "are kept, marked"
            % (ctx.get("pinned_to", "?"), pair[0], pair[1], low / top * 100, top, SHARE))
