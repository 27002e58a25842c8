"""The run list an output follows: the result lines its program prints, in order, and the
kernels of its revision it leaves out, each with the feature line that left it out.

A saved run carries the list its program followed (`record`, in the run's context as
`run_list`), so that a later tree, whose registry has other kernels, still judges it by
what made it. An output without one is judged by this tree's registry, for the revision
and the feature lines it printed (`from_tree`)."""

import hashlib

from . import registry
from .problems import BadInput

FORMAT = 1
KEY = "run_list"

# What a kernel's condition needs from the feature lines, by the names they print.
NEEDS = {"always": (), "abm_or_bmi": ("ABM", "BMI"), "needs_bmi": ("BMI",),
         "needs_tbm": ("TBM",)}
NO_TBM_METHOD = "not in this build: built without the TBM method"
NOT_IN_BUILD = "not in this build"


def flags(features):
    """{ABM, BMI, TBM: bool} of the feature lines an output printed."""
    out = {}
    for line in features:
        name, _, state = line.partition(" ")
        out[name] = state == "supported"
    return out


def revision(on):
    """Revision 3 prints the ABM line first, revision 1 has none."""
    return 3 if "ABM" in on else 1


def entry(k, rev):
    return dict(label=(k.r1_name or k.name) if rev == 1 else k.name, kernel=k.name,
                family=k.family)


def from_tree(rev, on, labels=()):
    """(lines, left out) of this tree's registry for a program of revision `rev` on a
    processor with the flags `on`, whose output printed `labels`. The TBM method is in
    some builds only, and nothing in an output says which: runpopcnt_tbm is a line where
    the output printed one, else left out as not in the build. The extra first run of
    runstdsetandget is a line when the output begins with it."""
    lines, left = [], []
    first = labels[0] if labels else None
    for k in registry.kernels():
        if k.extra and rev in k.revisions and first == entry(k, rev)["label"]:
            lines.append(entry(k, rev))
    for k in registry.kernels():
        if rev not in k.revisions:
            continue
        e = entry(k, rev)
        needs = NEEDS[k.when]
        if needs and not any(on.get(f) for f in needs):
            left.append(dict(e, why=", ".join("%s not supported" % f for f in needs)))
        elif k.build != "every_build" and e["label"] not in labels:
            left.append(dict(e, why=NO_TBM_METHOD))
        else:
            lines.append(e)
    return older_build(lines, left, labels)


def older_build(lines, left, labels):
    """(lines, left out) with each line the output lacks while a later line of the list is
    there left out as not in its build: a program prints its run list in order and an
    output cut short loses its last lines, so a gap in the middle is a kernel its build
    (an older tree's) did not have. Only what is missing after the last line printed is
    left for the cut."""
    printed = set(labels)
    last = max((k for k, e in enumerate(lines) if e["label"] in printed), default=-1)
    gaps = [e for e in lines[:last] if e["label"] not in printed]
    return ([e for e in lines if e not in gaps],
            left + [dict(e, why=NOT_IN_BUILD) for e in gaps])


def registry_sha256(path=registry.DEF):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError:
        return None


def record(run):
    """The record a saved run keeps: the run list its program followed, as this tree's
    registry gives it for the revision, the feature lines and the lines it printed; None
    for an output that has no run list (the self-test table, or a header cut short)."""
    if not run.features or run.table_rows:
        return None
    on = flags(run.features)
    rev = revision(on)
    lines, left = from_tree(rev, on, run.labels)
    out = dict(format=FORMAT, revision=rev, lines=lines, left_out=left)
    digest = registry_sha256()
    if digest:
        out["registry_sha256"] = digest
    return out


def read_record(ctx, where):
    """The record of a run's context, checked, or None where the context has none. A
    record that is not one is an error naming the file: a run judged by a damaged list
    could pass as whole."""
    rec = (ctx or {}).get(KEY)
    if rec is None:
        return None

    def bad(why):
        return BadInput("%s: its %s is not a run list: %s" % (where, KEY, why))
    if not isinstance(rec, dict):
        raise bad("not an object")
    if rec.get("format") != FORMAT:
        raise bad("format %r, this tool reads format %d" % (rec.get("format"), FORMAT))
    for key in ("lines", "left_out"):
        items = rec.get(key)
        if not isinstance(items, list):
            raise bad("no list %s" % key)
        for e in items:
            if not (isinstance(e, dict) and isinstance(e.get("label"), str)
                    and e.get("family") in registry.FAMILIES
                    and (key == "lines" or isinstance(e.get("why"), str))):
                raise bad("%s holds %r" % (key, e))
    return rec


class Expected:
    """What an output is judged by: `lines` (labels, in order), `left_out` {label: why},
    `families` {label: family} of every label the list names, `recorded`: whether the
    list is the run's own record, and `unknown`: labels the output printed that neither
    the record nor this tree's registry knows."""

    def __init__(self, lines, left, recorded, printed):
        self.lines = [e["label"] for e in lines]
        self.left_out = {e["label"]: e["why"] for e in left}
        self.families = {e["label"]: e["family"] for e in lines + left}
        self.kernels = {e["label"]: e.get("kernel", e["label"]) for e in lines + left}
        self.recorded = recorded
        known = set(self.families) | set(registry.names()) | {
            k.r1_name for k in registry.kernels() if k.r1_name}
        self.unknown = [x for x in dict.fromkeys(printed) if x not in known]


def expected(run, where):
    """The run list `run` is judged by: its record where its context has one, else this
    tree's for its revision and feature lines."""
    on = flags(run.features)
    rec = read_record(run.context, run.context_file or where)
    if rec is not None:
        return Expected(rec["lines"], rec["left_out"], True, run.labels)
    lines, left = from_tree(revision(on), on, run.labels)
    return Expected(lines, left, False, run.labels)
