"""Disturbed runs: korvel-cycles --probe, right before and right after each run on the
run's processor, reads how many independent additions the core issues per TSC tick. Its
rate falls when something else takes a share of the core: another task on that processor,
the core's other thread given by the hypervisor to another machine (which neither the
processor's counters in /proc/stat nor the steal time show), or a lower clock.

A run is disturbed when other work took more of its processor than the load warning
allows (load.THRESHOLD), whatever the probe reads: a task sharing the processor all
sitting long lowers every reading alike, so that against the sitting's best none stands
out. It is disturbed too when its lower reading is below SHARE of the sitting's best,
which counts each probe's fastest repetition beside its whole time: a repetition lasts
some 30 ms, and a light task's turns miss one of twenty, so the best keeps what the
quiet core gives (docs/compare.md, disturbed runs: measured, with a busy loop at nice 0
and at nice -5 beside the probe)."""

from . import cycles, load

KEY, BEST = cycles.PROBE
# Per cent of the sitting's best reading below which a run is disturbed. Readings on an
# idle processor of the Zen 5 ran from 4.5 to 6.9 additions per tick in two states
# minutes long, the slow one 25-35 % below the fast one (2026-12-25, processor 4, 80
# probes over four minutes); a task sharing the processor halves it.
SHARE = 85.0


def readings(ctx, key=KEY):
    """(before, after) of a run's context, or None."""
    v = (ctx or {}).get(key)
    if isinstance(v, list) and len(v) == 2 and all(isinstance(x, (int, float)) and x > 0
                                                   for x in v):
        return tuple(v)
    return None


def best(contexts):
    """The highest reading of the sitting, of the probes' whole times and their fastest
    repetitions, or None."""
    found = [x for ctx in contexts for key in (KEY, BEST) for x in (readings(ctx, key) or ())]
    return max(found) if found else None


def shared(ctx):
    """Whether other work took more of the run's processor than the load warning allows."""
    share = load.other_share((ctx or {}).get("cpu_time"))
    return share is not None and share > load.THRESHOLD


def judged(ctx, top):
    """Whether a run is disturbed: its processor shared beyond the load warning's limit,
    or its probe below SHARE of the sitting's best."""
    return shared(ctx) or disturbed(ctx, top) is not None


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
