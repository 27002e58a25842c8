"""The comparison's data: one column per program or file with its runs, one row per
kernel in run-list order, each cell its median, spread and, against a baseline, its
ratio; what the Markdown, CSV, JSON, chart and page are all made from."""

import statistics

from . import context
from .output import BITARRAY, EARLIER, ORDER
from .problems import BadInput, warn

class Column:
    def __init__(self, name, path=None, least=1):
        self.name = name
        self.runs = []
        self.status = None     # why there is no column: a failure, or measures nothing
        self.where = []        # file or program of each run, for messages
        # The path the column is named by (a program, a file, or a saved run's folder
        # and name), and how many of its last parts the name has at least.
        self.path = path
        self.least = least
        self.files = []        # (run, file, failed) of saved runs, read by read_files

    def header(self):
        r = self.runs[0]
        return dict(compiler=r.compiler, configuration=r.config, features=r.features)

    def context(self):
        """The machine of the first run that has one, with the facts of each run."""
        found = [r.context for r in self.runs if r.context]
        if not found:
            return None
        ctx = {k: v for k, v in found[0].items() if k not in context.PER_RUN}
        ctx["runs"] = [{k: r.context[k] for k in context.PER_RUN if k in r.context}
                       for r in self.runs if r.context]
        return ctx

    def warnings(self):
        out = []
        for k, r in enumerate(self.runs, 1):
            load = context.overloaded(r.context) if r.context else None
            if load is not None:
                out.append("run %d: load average %.2f after it, above the %d processor%s "
                           "the program was allowed: other work ran beside it"
                           % (k, load, r.context["allowed_count"],
                              "" if r.context["allowed_count"] == 1 else "s"))
        machines = {r.context.get("processor") for r in self.runs if r.context}
        if len(machines) > 1:
            out.append("its runs come from different processors: %s"
                       % ", ".join(sorted(str(m) for m in machines)))
        return out

    def ticks(self, label):
        return [r.results[label][0] for r in self.runs if label in r.results]

    def cell(self, label):
        hits = [r.results[label] for r in self.runs if label in r.results]
        if not hits:
            return None
        ticks = [h[0] for h in hits]
        ns = [h[1] for h in hits]
        return dict(ticks=statistics.median(ticks), ns=statistics.median(ns),
                    ticks_spread=spread(ticks), ns_spread=spread(ns),
                    checksum=hits[-1][2], runs=len(hits))


def spread(values):
    lo, hi = min(values), max(values)
    if len(values) < 2:
        return None
    return (hi / lo - 1) * 100 if lo > 0 else None


def within_noise(a, b):
    """Whether two cells' ranges of runs overlap; None when either has only one run."""
    if len(a) < 2 or len(b) < 2:
        return None
    return min(a) <= max(b) and min(b) <= max(a)


def row_labels(columns):
    found = []
    for c in columns:
        for r in c.runs:
            for label in r.results:
                if label not in found:
                    found.append(label)

    def key(label):
        base = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
        pos = ORDER.index(base) if base in ORDER else len(ORDER) + found.index(base)
        return (pos, 0 if label.endswith(EARLIER) else 1)
    return sorted(found, key=key)


def expected_checksum(label, count):
    base = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
    return count if base in BITARRAY else count // 64 * 2016


def check_checksums(columns, labels):
    """A checksum follows from the element count alone; a column's count is the one most
    of its lines agree on. A line whose checksum does not fit it is worth a warning,
    not a stop."""
    for c in columns:
        for r, where in zip(c.runs, c.where):
            counts = []
            for label, (_, _, s, _) in r.results.items():
                base = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
                counts.append(int(s) if base in BITARRAY else int(s) * 64 // 2016)
            if not counts:
                continue
            count = max(set(counts), key=counts.count)
            for label in labels:
                if label in r.results:
                    _, _, s, n = r.results[label]
                    want = expected_checksum(label, count)
                    if s != want:
                        warn("%s:%d: checksum %.0f of %s does not fit the element count of "
                             "its column (%d elements, which give %d)"
                             % (where, n, s, r.printed.get(label, label), count, want))


def build_data(columns, baseline):
    """`baseline`: the name of a column (find_baseline)."""
    shown = [c for c in columns if c.status is None]
    labels = row_labels(shown)
    check_checksums(shown, labels)
    base = None
    if baseline is not None:
        matches = [c for c in shown if c.name == baseline]
        if not matches:
            raise BadInput("--baseline %s: that column measured nothing (columns: %s)"
                           % (baseline, ", ".join(c.name for c in shown)))
        base = matches[0]
    rows = []
    for label in labels:
        cells = {c.name: c.cell(label) for c in shown}
        printed = []
        for c in shown:
            names = [r.printed[label] for r in c.runs if label in r.printed]
            if cells[c.name] is not None:
                cells[c.name]["label"] = names[-1]
            base_label = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
            printed += [n for n in names if n != base_label and n not in printed]
        present = {k: v for k, v in cells.items() if v is not None}
        fastest = min(present, key=lambda k: present[k]["ticks"]) if present else None
        b = cells.get(base.name) if base else None
        for c in shown:
            v = cells[c.name]
            if v is None:
                continue
            v["fastest"] = c.name == fastest
            if base is not None:
                v["ratio"] = v["ticks"] / b["ticks"] if b and b["ticks"] > 0 else None
                # The baseline against itself always overlaps: that says nothing.
                v["within_noise"] = (within_noise(c.ticks(label), base.ticks(label))
                                     if v["ratio"] is not None and c is not base else None)
        rows.append(dict(kernel=label, printed=printed, cells=cells))
    described = []
    for c in columns:
        d = dict(name=c.name, **(c.header() if c.status is None else {}),
                 status=c.status or "measured")
        ctx = c.context()
        if ctx:
            d["context"] = ctx
        d["warnings"] = c.warnings()
        for w in d["warnings"]:
            warn("%s: %s" % (c.name, w))
        described.append(d)
    return dict(columns=described, baseline=baseline, rows=rows)


# --- output -----------------------------------------------------------------------------
