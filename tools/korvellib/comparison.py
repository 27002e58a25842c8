"""The comparison's data: one column per program or file with its runs, one row per
kernel in run-list order, each cell its figure (the fastest of its runs, or their
median), every run's figure, the spread and, against a baseline, its ratio; what the
Markdown, CSV, JSON, chart and page are all made from."""

import statistics

from . import context, cycles, load, probe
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
        self.files = []        # (run, file, state) of saved runs, read by read_files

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

    def partial(self):
        """Where the runs accepted as partial stop, or None."""
        cut = ["run %d: %s" % (k, r.partial) for k, r in enumerate(self.runs, 1) if r.partial]
        return "; ".join(cut) or None

    def disturbed(self, top):
        """The runs (from 1) the probe found disturbed against the sitting's best reading."""
        return [k for k, r in enumerate(self.runs, 1) if probe.disturbed(r.context, top)]

    def warnings(self, top=None):
        out = []
        for k, r in enumerate(self.runs, 1):
            w = load.warning((r.context or {}).get("cpu_time"))
            if w:
                out.append("run %d: %s" % (k, w))
            w = probe.disturbed(r.context, top)
            if w:
                out.append("run %d: %s" % (k, w))
            pair = cycles.per_cycle(r.context)
            if pair and cycles.moved(pair) > cycles.MOVED:
                out.append("run %d: %.4f TSC ticks per core cycle before it, %.4f after "
                           "(%.1f %%, more than %.0f %%): the core clock moved while it ran"
                           % (k, pair[0], pair[1], cycles.moved(pair), cycles.MOVED))
        machines = {r.context.get("processor") for r in self.runs if r.context}
        if len(machines) > 1:
            out.append("its runs come from different processors: %s"
                       % ", ".join(sorted(str(m) for m in machines)))
        return out

    def values(self, label, key):
        """The figure `key` (ticks, ns, cycles) of each run that has the kernel; None in
        place of a run's cycles where that run has no calibration."""
        out = []
        for r in self.runs:
            if label not in r.results:
                continue
            ticks, ns = r.results[label][:2]
            if key == "cycles":
                pair = cycles.per_cycle(r.context)
                out.append(cycles.in_cycles(ticks, pair)[0] if pair else None)
            else:
                out.append(ticks if key == "ticks" else ns)
        return out

    def calibrated(self):
        return bool(self.runs) and all(cycles.per_cycle(r.context) for r in self.runs)

    def per_run(self, label, key):
        """The figure `key` of each run, None where a run lacks the kernel."""
        out = []
        for r in self.runs:
            out.append(self.of_run(r, label, key) if label in r.results else None)
        return out

    def of_run(self, r, label, key):
        ticks, ns = r.results[label][:2]
        if key == "cycles":
            pair = cycles.per_cycle(r.context)
            return cycles.in_cycles(ticks, pair)[0] if pair else None
        return ticks if key == "ticks" else ns

    def cell(self, label, figure="fastest"):
        """`figure`: "fastest" (the lowest of the runs) or "median"."""
        hits = [(r, r.results[label]) for r in self.runs if label in r.results]
        if not hits:
            return None
        v = {}
        for key in ("ticks", "ns") + (("cycles",) if self.calibrated() else ()):
            x = self.values(label, key)
            v[key] = min(x) if figure == "fastest" else statistics.median(x)
            v[key + "_spread"] = spread(x)
            v[key + "_range"] = [min(x), max(x)]
            v[key + "_runs"] = self.per_run(label, key)
        if self.calibrated():
            # The two readings of each run bound its figure; the widest half-range,
            # relative to its figure, is the cell's uncertainty.
            rel = [cycles.in_cycles(h[0], cycles.per_cycle(r.context))[1]
                   / cycles.in_cycles(h[0], cycles.per_cycle(r.context))[0]
                   for r, h in hits if h[0] > 0]
            v["cycles_uncertainty"] = v["cycles"] * max(rel) if rel else 0.0
        v.update(checksum=hits[-1][1][2], runs=len(hits))
        return v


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


def machine(ctx):
    """What tells one machine from another in a context, or None."""
    if not ctx or not all(k in ctx for k in ("host", "processor", "kernel")):
        return None
    return (ctx["host"], ctx["processor"], ctx["kernel"], ctx.get("logical_processors"))


def basis(shown, with_cycles):
    """(figure, why) that the columns are held against each other in: TSC ticks where
    every column's ticks have one rate (the same stated TSC frequency, or one machine);
    else core cycles with --cycles where every column has its calibration; else
    nanoseconds. Ticks of clocks that differ, or may, are never divided."""
    ctxs = [c.context() for c in shown]
    rates = [(ctx or {}).get("tsc_mhz") for ctx in ctxs]
    if len(shown) < 2:
        return "ticks", None
    if all(rates) and max(rates) / min(rates) - 1 < 0.001:
        return "ticks", "every column's TSC runs at %.3f MHz" % rates[0]
    machines = {machine(ctx) for ctx in ctxs}
    if None not in machines and len(machines) == 1:
        return "ticks", "every column ran on one machine (%s)" % ctxs[0]["host"]
    why = "the columns' TSC rates %s (%s)" % (
        "are not all known" if not all(rates) else "differ",
        ", ".join("%s %s" % (c.name, "%.3f MHz" % r if r else "unknown")
                  for c, r in zip(shown, rates)))
    if with_cycles and all(c.calibrated() for c in shown):
        return "cycles", why
    return "ns", why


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


def apart(columns, within, key="ticks"):
    """[(kernel, column, per cent)] of the cells whose two fastest runs are more than
    `within` per cent apart, or that have fewer than two runs (None for the per cent)."""
    out = []
    shown = [c for c in columns if c.status is None]
    for label in row_labels(shown):
        for c in shown:
            x = sorted(v for v in c.values(label, key) if v is not None)
            if not x:
                continue
            gap = (x[1] / x[0] - 1) * 100 if len(x) > 1 and x[0] > 0 else None
            if gap is None or gap > within:
                out.append((label, c.name, gap))
    return out


def build_data(columns, baseline, with_cycles=False, figure="fastest", agree=None):
    """`baseline`: the name of a column (find_baseline); `with_cycles`: --cycles;
    `figure`: each cell's figure, "fastest" or "median"; `agree`: the per cent within
    which each cell's two fastest runs should agree (--agree), or None."""
    shown = [c for c in columns if c.status is None]
    top = probe.best([r.context for c in shown for r in c.runs])
    labels = row_labels(shown)
    check_checksums(shown, labels)
    base = None
    if baseline is not None:
        matches = [c for c in shown if c.name == baseline]
        if not matches:
            raise BadInput("--baseline %s: that column measured nothing (columns: %s)"
                           % (baseline, ", ".join(c.name for c in shown)))
        base = matches[0]
    key, why = basis(shown, with_cycles)
    rows = []
    for label in labels:
        cells = {c.name: c.cell(label, figure) for c in shown}
        printed = []
        for c in shown:
            names = [r.printed[label] for r in c.runs if label in r.printed]
            if cells[c.name] is not None:
                cells[c.name]["label"] = names[-1]
            base_label = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
            printed += [n for n in names if n != base_label and n not in printed]
        present = {k: v for k, v in cells.items() if v is not None and v.get(key) is not None}
        fastest = min(present, key=lambda k: present[k][key]) if present else None
        b = cells.get(base.name) if base else None
        for c in shown:
            v = cells[c.name]
            if v is None:
                continue
            v["fastest"] = c.name == fastest
            if base is not None:
                v["ratio"] = (v[key] / b[key] if b and b.get(key) and v.get(key) is not None
                              else None)
                # The baseline against itself always overlaps: that says nothing.
                v["within_noise"] = (within_noise(c.values(label, key),
                                                  base.values(label, key))
                                     if v["ratio"] is not None and c is not base else None)
        rows.append(dict(kernel=label, printed=printed, cells=cells))
    described = []
    for c in columns:
        d = dict(name=c.name, **(c.header() if c.status is None else {}),
                 status=c.status or "measured", runs=len(c.runs))
        if c.status is None and c.partial():
            d["partial"] = c.partial()
        ctx = c.context()
        if ctx:
            d["context"] = ctx
        d["warnings"] = c.warnings(top)
        if c.status is None and top:
            d["disturbed"] = c.disturbed(top)
        for w in d["warnings"]:
            warn("%s: %s" % (c.name, w))
        described.append(d)
    data = dict(columns=described, baseline=baseline, rows=rows, basis=key, basis_why=why,
                cycles=with_cycles, figure=figure)
    if top:
        data["probe"] = dict(best=top, share=probe.SHARE)
    order = sitting_order(shown)
    if order:
        data["order"] = order
    if agree is not None:
        data["agreement"] = dict(within=agree, rounds=max((len(c.runs) for c in shown),
                                                          default=0),
                                 apart=[dict(kernel=k, column=n, gap=g)
                                        for k, n, g in apart(shown, agree)])
    return data


def sitting_order(shown):
    """How the runs were ordered, from their contexts: {order, seed} of the first run that
    says, or None (runs saved before the order was recorded, or from other files)."""
    for c in shown:
        for r in c.runs:
            when = (r.context or {}).get("run_order")
            if isinstance(when, dict) and when.get("order"):
                return {k: when[k] for k in ("order", "seed") if k in when}
    return None
