"""A figure of TSC ticks per core cycle held to the suite's own chain of additions
(tests/programs/chainref.cpp), whose every link the check knows: it was built with
CHAIN_LINKS links a trip, and the check chooses the trips. A program that counts
links it does not run (80 run, 100 counted), divides by something else, or prints
another unit is off by a factor no clock explains.

What may differ between the two figures is the core's clock: both time one add per
core cycle in TSC ticks, on the same processor, but each at the clock its repetitions
met. Their fastest repetitions meet its best moments: run alternately here, single
runs of the two differed by up to 3.5 %, their minima over six runs by 0.8 %. So the
two run alternately, each side's minimum kept over the rounds, until the minima are
within TOLERANCE of each other, for at most ROUNDS rounds. The figure is never compared
with a figure for this machine, only with the same work timed beside it."""

import subprocess

from verdict import check

TOLERANCE = 0.03
ROUNDS = 12
# 50 million links a repetition, the fastest of 20, as korvel-cycles times its chain.
LINKS_PER_REPETITION = 50000000
REPETITIONS = 20


def reference(program, links):
    """Ticks per link of the suite's chain: its fastest repetition. `program` is the
    command that starts it, a list."""
    trips = LINKS_PER_REPETITION // links
    p = subprocess.run(list(program) + [str(trips), str(REPETITIONS)], capture_output=True,
                       text=True, timeout=300)
    if p.returncode != 0:
        raise SystemExit("%s: exit status %d: %s" % (program, p.returncode, p.stderr))
    return int(p.stdout) / (trips * links)


def agrees(figure, program, links):
    """Runs the reference and `figure()` (a figure in ticks per cycle, or None when the
    run failed, which ends the comparison) alternately. Returns (agrees, their minima,
    what was seen)."""
    ref = got = float("inf")
    seen = []
    for _ in range(ROUNDS):
        r = reference(program, links)
        f = figure()
        if f is None:
            return None, (got, ref), seen
        seen.append("%.4f/%.4f" % (f, r))
        ref, got = min(ref, r), min(got, f)
        if abs(got / ref - 1) <= TOLERANCE:
            return True, (got, ref), seen
    return False, (got, ref), seen


def held(name, figure, program, links):
    """Holds `figure()` to the suite's chain (agrees) and says how it went: a failed
    check naming both minima, or the line that shows them. `name` names the figure and
    the program, "korvel-cycles: %.4f TSC ticks per core cycle" with the figure's place."""
    ok, (got, want), seen = agrees(figure, program, links)
    if ok is None:
        return
    what = ("%s, the suite's own chain of additions %.4f (%d links a trip, counted by the "
            "check), the fastest of each over alternating runs (%s)"
            % (name % got, want, links, ", ".join(seen)))
    if check(ok, "%s: more than %.0f %% apart" % (what, TOLERANCE * 100)):
        print(what)
