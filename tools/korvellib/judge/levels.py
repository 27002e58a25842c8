"""What an interval between two columns covers, from the keys their runs carry
(figures.rounds: machine, sitting, round, nth): rounds paired within one sitting; runs of
one sitting each; the sittings of each column, each one unit; or machines. And each
column's figures at that level, for an interval of runs that share no round."""

from . import unpaired

ROUNDS, RUNS, SITTINGS, TWO_MACHINES, MACHINES = (
    "rounds", "runs", "sittings", "two machines", "machines")
LEVELS = (ROUNDS, RUNS, SITTINGS, TWO_MACHINES, MACHINES)

# What each level's interval covers, as the headings say it.
WORDS = {
    ROUNDS: "the rounds of one sitting, each run over the baseline's of its round",
    RUNS: "the runs of one sitting each, unpaired (the bootstrap of the ratio of the "
          "fastest runs), widened by how far sittings differ, which these runs cannot "
          "show",
    SITTINGS: "the sittings each column's runs come from, each sitting one figure: the "
              "spread between sittings, measured by these runs",
    TWO_MACHINES: "the runs of two machines, unpaired as of two sittings: a verdict on "
                  "these two machines, not on machines of their kind",
    MACHINES: "the machines each column's runs come from, each machine one figure: the "
              "spread between machines of one kind",
}


def machines(runs):
    return {k[0] for k, _ in runs}


def sittings(runs):
    return {k[:2] for k, _ in runs}


def level(runs, base):
    """The level an unpaired interval of `runs` against `base` is formed at: machines
    where the two columns ran on no machine in common (each column on several: the
    machine is the unit); sittings where each column's runs come from several sittings;
    else runs."""
    a, b = machines(runs), machines(base)
    if None not in a | b and not a & b:
        return MACHINES if len(a) > 1 and len(b) > 1 else TWO_MACHINES
    if len(sittings(runs)) > 1 and len(sittings(base)) > 1:
        return SITTINGS
    return RUNS


def units(runs, at):
    """A column's figures at level `at`: each run's, or each sitting's or machine's
    fastest run (one figure per unit, so that a unit with more runs weighs no more)."""
    pos = {SITTINGS: 2, MACHINES: 1}.get(at)
    good = [(k, v) for k, v in runs if v is not None and v > 0]
    if pos is None:
        return [v for _, v in good]
    groups = {}
    for k, v in good:
        groups.setdefault(k[:pos], []).append(v)
    return [min(vs) for _, vs in sorted(groups.items(), key=lambda g: str(g[0]))]


def apart(runs, base):
    """Whether the two columns' runs come from different sittings (none in common)."""
    return not sittings(runs) & sittings(base)


def covered(rows, between):
    """The JSON's verdicts' additions: {covers: {level: words} of the levels the table's
    intervals are formed at, between: --between in per cent}."""
    found = {v.get("ratio_covers") for r in rows for v in r["cells"].values() if v}
    return dict(covers={k: WORDS[k] for k in LEVELS if k in found},
                between=unpaired.SITTING_SPREAD * 100 if between is None else between)
