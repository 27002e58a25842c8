"""The loop of rounds: every run of every column, in rounds shuffled from a seed or one
column after another, and the rounds --agree and --decide add while the judges, asked
between rounds, name cells that want another. It sits above running a program
(run/running.py), which knows nothing of verdicts, and the judges (judge/)."""

import contextlib
import datetime
import io
import os
import random
import sys

from .judge import comparison
from .read import inputs
from .run.running import Progress, duration, one_run, saved_name

# The orders runs can come in: each round every column once, shuffled; or every run of one
# column, then every run of the next (the order of earlier versions of this tool).
ORDERS = ("interleaved", "sequential")


def new_seed():
    return random.SystemRandom().randrange(1, 1000000)


def schedule(count, rounds, order, seed, first=1):
    """[(round, [column index, ...])] for rounds `first` to `rounds`: with "interleaved",
    each round holds every column once in an order shuffled from `seed` (the same seed
    gives the same orders, round by round, however many rounds follow); with
    "sequential", one "round" per column, holding its every run."""
    if order == "sequential":
        return [(None, [k] * (rounds - first + 1)) for k in range(count)]
    rng = random.Random(seed)
    out = []
    for r in range(1, rounds + 1):
        places = list(range(count))
        rng.shuffle(places)
        if r >= first:
            out.append((r, places))
    return out


def run_all(columns, runs, store, calibration=None, allow_partial=False, order="interleaved",
            seed=None, record=("ticks_per_cycle",), wanting=None, most=None):
    """Runs every column's program `runs` times: in rounds, each round every column once
    in an order shuffled from `seed` (printed, and recorded in each run's context), or
    with `order` "sequential" every run of one column, then the next column's. Each run's
    output is saved in `store` under a name that says it is running, and renamed when it
    ends: whole, or failed. `calibration`: korvel-cycles, run right before and right
    after each run; `record`, the figures of its output that go into the run's context
    as [before, after]: its ticks per core cycle (--cycles), its probe of the core
    (cycles.PROBE). `wanting`: called with the round just ended, the cells that ask for
    another round ("a runtzcnt (why)"), none when no further round is needed; rounds are
    added until then, up to `most`."""
    failed = False
    width = len(str(len(columns)))
    if order == "interleaved" and len(columns) > 1:
        print("korvel-compare: %d round%s, each column once a round, in an order shuffled "
              "from seed %d (--seed %d gives the same order again)"
              % (runs, "" if runs == 1 else "s", seed, seed), file=sys.stderr)
    # What tells this sitting's runs from another's read back beside them: its seed
    # alone may be given again.
    started = datetime.datetime.now().astimezone().isoformat(timespec="milliseconds")
    adding = wanting is not None and most is not None and most > runs
    prog = Progress(len(columns) * runs, most=len(columns) * most if adding else None,
                    max_runs=most)
    k = 0
    total = runs
    plan = schedule(len(columns), runs, order, seed)
    done = 0
    try:
        while plan:
            for rnd, places in plan:
                for place, pos in enumerate(places, 1):
                    c = columns[pos]
                    if c.status is not None:
                        continue
                    i = len(c.runs)
                    k += 1
                    prog.start(k)
                    when = dict(order=order, sitting=started)
                    if order == "interleaved":
                        when.update(seed=seed, round=rnd, place=place)
                    failed = one_run(c, pos + 1, i + 1, total, width, store, calibration,
                                     record, allow_partial, prog, when) or failed
                if rnd is not None:
                    done = rnd
            plan = []
            live = [c for c in columns if c.status is None]
            asked = wanting(done) if adding and live and done < most else []
            if asked:
                total += 1
                prog.total += len(live)
                # Runs that failed are not run again: the most left is of the live columns.
                prog.most = prog.total + len(live) * (most - total)
                prog.done()
                print("korvel-compare: round %d of at most %d (--max-runs %d) added for %d "
                      "cell%s: %s%s" % (total, most, most, len(asked),
                                        "" if len(asked) == 1 else "s", "; ".join(asked),
                                        added_time(prog, len(live), most - total)),
                      file=sys.stderr, flush=True)
                plan = schedule(len(columns), total, order, seed, first=total)
    finally:
        prog.done()
        # Also when stopped: a folder whose runs say different counts reads as two
        # sittings.
        if total > runs:
            rename_saved(columns, store, width, total)
    return failed


def added_time(prog, per_round, more):
    """How long an added round takes, and every round that may still follow it, from the
    runs so far; "" before a run has ended."""
    mean = prog.mean()
    if mean is None:
        return ""
    text = "; it takes about %s" % duration(mean * per_round)
    if more > 0:
        text += ", up to %s if every round up to --max-runs is needed" % duration(
            mean * per_round * (more + 1))
    return text


def rename_saved(columns, store, width, total):
    """Rounds added after the first: every saved run of a column is named as one of all
    the runs it got, so that the folder reads as one sitting."""
    for pos, c in enumerate(columns, 1):
        for name in sorted(os.listdir(store)):
            m = inputs.SAVED.match(name)
            if not m or int(m.group("pos")) != pos or int(m.group("runs")) == total:
                continue
            new = saved_name(pos, width, c.name, int(m.group("run")), total,
                             m.group("state") or "")
            os.replace(os.path.join(store, name), os.path.join(store, new))
            old_ctx = inputs.context_path(os.path.join(store, name))
            if os.path.exists(old_ctx):
                os.replace(old_ctx, inputs.context_path(os.path.join(store, new)))


def wanting(a, columns, baseline):
    """The rule that adds rounds (--agree, --decide, or both: a round is added while
    either asks), as run_all calls it: the cells that want another round, each
    with why; None when no rule was given."""
    if a.agree is None and a.decide is None:
        return None

    def cells(rounds):
        asked = []
        if a.agree is not None:
            asked += ["%s %s (%s)" % (n, k, "one run" if g is None else
                                      "its two fastest runs %.1f %% apart, more than "
                                      "--agree %g" % (g, a.agree))
                      for k, n, g in comparison.apart(columns, a.agree)]
        if a.decide is not None:
            # The data the outputs will be made of, of the runs so far; the warnings it
            # gives are said once, at the end, not every round.
            with contextlib.redirect_stderr(io.StringIO()):
                data = comparison.build(a, columns, baseline, a.cycles)
            asked += ["%s %s (%s)" % (x["column"], x["kernel"], x["why"])
                      for x in data["decided"]["undecided"]]
        return asked
    return cells
