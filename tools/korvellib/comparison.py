"""The comparison's data: one column per program or file with its runs, one row per
kernel in run-list order, each cell its figure (the fastest of its runs, or their
median), every run's figure, the spread and, against a baseline, its ratio with the
interval and verdict stats.py takes from the rounds; what the Markdown, CSV, JSON, chart
and page are all made from."""

import statistics

from . import context, cycles, load, probe, proc, registry, runlist, stats
from .output import EARLIER, ORDER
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
        # The run list is the column's own business (not_run, unknown), not the machine's.
        ctx = {k: v for k, v in found[0].items()
               if k not in context.PER_RUN and k != runlist.KEY}
        ctx["runs"] = [{k: r.context[k] for k in context.PER_RUN if k in r.context}
                       for r in self.runs if r.context]
        return ctx

    def partial(self):
        """Where the runs accepted as partial stop, or None."""
        cut = ["run %d: %s" % (k, r.partial) for k, r in enumerate(self.runs, 1) if r.partial]
        return "; ".join(cut) or None

    def disturbed(self, top):
        """The runs (from 1) that other work on their processor or the probe, against the
        sitting's best reading, found disturbed."""
        return [k for k, r in enumerate(self.runs, 1) if probe.judged(r.context, top)]

    def warnings(self, top=None):
        out = []
        for k, r in enumerate(self.runs, 1):
            w = load.warning((r.context or {}).get("cpu_time"))
            if w:
                out.append("run %d: %s" % (k, w))
            for w in proc.warnings((r.context or {}).get("while_running")):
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

    def rounds(self, label, key, skip=()):
        """[((sitting, round), figure `key`)] of each run that has the kernel: its
        sitting's start and round from its context (runs of several sittings read
        together each keep their own), else its place among the column's runs (from 1),
        which is its round where the runs were interleaved. `skip`: the runs (from 1)
        to leave out."""
        out = []
        for k, r in enumerate(self.runs, 1):
            if label not in r.results or k in skip:
                continue
            when = (r.context or {}).get("run_order")
            when = when if isinstance(when, dict) else {}
            n = (when.get("sitting"), when["round"]) if when.get("round") else (None, k)
            out.append((n, self.of_run(r, label, key)))
        return out

    def lines(self):
        """(ticks, ns) of every result line of every run."""
        return [tuple(x[:2]) for r in self.runs for x in r.results.values()]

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
        wrong = [r.wrong[label] for r, _ in hits if label in r.wrong]
        if wrong:
            # Any run that computed something else makes the cell's figure not the
            # method's: it is marked, and no ratio or bold is taken of it.
            v.update(checksum=wrong[0][0], checksum_expected=wrong[0][1],
                     checksum_wrong=True)
        below = [key for key in ("ticks", "ns", "cycles") if v.get(key) == 0]
        if below:
            # 0.00 on a result line is a cost below what it prints, not a cost of none.
            v["below_resolution"] = below
        return v

    def expected(self):
        """The run list each run is judged by (runlist.expected)."""
        return [runlist.expected(r, w) for r, w in zip(self.runs, self.where)]

    def absent(self, label):
        """Why the column has no figure for row `label`: the feature line that left the
        kernel out, "not in this build", "cut short", or "no line" where its run list
        has it."""
        base = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
        for r, exp in zip(self.runs, self.expected()):
            printed = {k: x for x, k in exp.kernels.items()}.get(base)
            if printed is None:
                # A kernel this run's list does not have: of another build or tree,
                # unless the list is this tree's and the output is of another.
                return "no line" if exp.unknown and not exp.recorded else runlist.NOT_IN_BUILD
            if label.endswith(EARLIER):
                printed += EARLIER
            if printed in exp.left_out:
                why = exp.left_out[printed]
                return why if why.startswith(runlist.NOT_IN_BUILD) else "not run: " + why
            if printed not in exp.lines:
                return runlist.NOT_IN_BUILD
            if r.partial:
                return "cut short"
            if exp.unknown:
                return "no line"
        return None

    def not_run(self):
        """[{kernel, why}] of the kernels the column's program left out, by its run list."""
        out = []
        for exp in self.expected()[:1]:
            for label, why in exp.left_out.items():
                out.append(dict(kernel=exp.kernels.get(label, label), label=label, why=why))
        return out

    def unknown(self):
        """The labels its outputs printed that this tree does not know and no record
        names."""
        out = []
        for exp in self.expected():
            out += [x for x in exp.unknown if x not in out]
        return out


def spread(values):
    lo, hi = min(values), max(values)
    if len(values) < 2:
        return None
    return (hi / lo - 1) * 100 if lo > 0 else None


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


def finer(shown, key, why=None):
    """(figure, why) the ratios, intervals, spreads and --agree are taken in: the ns where
    the ratios would be of ticks and every line of every run has its ns and its ticks
    in one ratio within the two fields' rounding (one clock: the ns then resolve what
    two decimals of ticks cannot); else `key`, and why not."""
    if key != "ticks":
        return key, "the ratios are of %s, not of TSC ticks%s" % (
            "core cycles" if key == "cycles" else "nanoseconds", ": " + why if why else "")
    lines = [x for c in shown for x in c.lines()]
    if not lines:
        return key, "no result lines"
    rate = stats.clock_rate(lines)
    if rate is None:
        return key, ("the ns of the lines are not the ticks at one rate (another clock, "
                     "or calls too short for its steps): the ticks' two decimals it is")
    return "ns", ("every line's ns are its ticks at one rate (%.6f–%.6f ns per tick "
                  "within the two fields' rounding): the ns' six decimals resolve finer "
                  "than the ticks' two" % rate)


def row_labels(columns):
    """Every row any run has: this tree's kernels in run-list order, a label it does not
    know after the kernel its output printed before it."""
    found, after = [], {}
    for c in columns:
        for r in c.runs:
            last = -1
            for label in r.results:
                base = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
                if base in ORDER:
                    last = ORDER.index(base)
                else:
                    after.setdefault(base, last)
                if label not in found:
                    found.append(label)

    def key(label):
        base = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
        if base in ORDER:
            pos = (ORDER.index(base), 0)
        else:
            pos = (after.get(base, len(ORDER)), 1 + found.index(base))
        return pos + (0 if label.endswith(EARLIER) else 1,)
    return sorted(found, key=key)


def family(label, exp):
    """What the kernel of row `label` counts: from its run's record, else this tree's
    registry; None for a kernel neither knows."""
    base = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
    if base in exp.families:
        return exp.families[base]
    for k in registry.kernels():
        if k.name == base:
            return k.family
    return None


def expected_checksum(fam, count):
    return count if fam == "bit_array" else count // 64 * 2016


def check_checksums(columns, labels):
    """A checksum follows from the element count alone; a column's count is the one most
    of its lines agree on. A line whose checksum does not fit it computed something
    else: its run's `wrong` names it, with the checksum found and the one expected."""
    for c in columns:
        for r, where, exp in zip(c.runs, c.where, c.expected()):
            counts = []
            fams = {}
            for label, (_, _, s, _) in r.results.items():
                fams[label] = family(r.printed.get(label, label), exp) or family(label, exp)
                if fams[label] is None:
                    continue
                counts.append(int(s) if fams[label] == "bit_array" else int(s) * 64 // 2016)
            if not counts:
                continue
            count = max(set(counts), key=counts.count)
            for label in labels:
                if label in r.results and fams.get(label):
                    _, _, s, n = r.results[label]
                    want = expected_checksum(fams[label], count)
                    if s != want:
                        r.wrong[label] = (s, want)
                        warn("%s:%d: checksum %.0f of %s does not fit the element count of "
                             "its column (%d elements, which give %d): it computed something "
                             "else, and its cell is marked"
                             % (where, n, s, r.printed.get(label, label), count, want))


def below_resolution(columns):
    """Result lines that print 0.00 ticks: a cost below the line's resolution."""
    for c in columns:
        for r, where in zip(c.runs, c.where):
            for label, (ticks, _, _, n) in r.results.items():
                if ticks == 0:
                    warn("%s:%d: %s prints 0.00 Clocks, below what its line resolves (0.005 "
                         "ticks): not a cost of zero, and no ratio is taken of it"
                         % (where, n, r.printed.get(label, label)))


def usable(v, key):
    """Whether a cell's figure `key` may be ranked or divided: one there, above the
    line's resolution, of a run that computed what its method must."""
    return (v is not None and v.get(key) is not None and not v.get("checksum_wrong")
            and key not in v.get("below_resolution", ()))


def apart(columns, within, key=None):
    """[(kernel, column, per cent)] of the cells whose two fastest runs are more than
    `within` per cent apart, or that have fewer than two runs (None for the per cent);
    in figure `key`, by default the one the ratios are taken in (finer)."""
    out = []
    shown = [c for c in columns if c.status is None]
    if key is None:
        # Within one cell the runs share a machine: its ticks always compare.
        key = finer(shown, "ticks")[0]
    for label in row_labels(shown):
        for c in shown:
            x = sorted(v for v in c.values(label, key) if v is not None)
            if not x:
                continue
            gap = (x[1] / x[0] - 1) * 100 if len(x) > 1 and x[0] > 0 else None
            if gap is None or gap > within:
                out.append((label, c.name, gap))
    return out


def build_data(columns, baseline, with_cycles=False, figure="fastest", agree=None,
               confidence=stats.CONFIDENCE, threshold=stats.THRESHOLD, method=stats.METHOD,
               decide=None):
    """`baseline`: the name of a column (find_baseline); `with_cycles`: --cycles;
    `figure`: each cell's figure, "fastest" or "median"; `agree`: the per cent within
    which each cell's two fastest runs should agree (--agree), or None; `confidence`,
    `threshold` (per cent) and `method` of the intervals and verdicts (stats); `decide`:
    the width in per cent below which an undecided cell's interval is narrow enough
    (--decide), or None."""
    shown = [c for c in columns if c.status is None]
    top = probe.best([r.context for c in shown for r in c.runs])
    labels = row_labels(shown)
    check_checksums(shown, labels)
    below_resolution(shown)
    base = None
    if baseline is not None:
        matches = [c for c in shown if c.name == baseline]
        if not matches:
            raise BadInput("--baseline %s: that column measured nothing (columns: %s)"
                           % (baseline, ", ".join(c.name for c in shown)))
        base = matches[0]
    key, why = basis(shown, with_cycles)
    fine, fine_why = finer(shown, key, why)
    judge = dict(confidence=confidence, method=method, threshold=threshold)
    # A disturbed run keeps its place in its cell's figure and spread, but its round is
    # left out of the pairs: one round slowed by other work, in either column, moves
    # every per-round ratio of that round and widens each interval it enters.
    skip = {c.name: set(c.disturbed(top)) for c in shown}
    rows = []
    for label in labels:
        cells = {c.name: c.cell(label, figure) for c in shown}
        printed = []
        for c in shown:
            names = [r.printed[label] for r in c.runs if label in r.printed]
            if cells[c.name] is not None:
                cells[c.name]["label"] = names[-1]
            base_label = label[: -len(EARLIER)] if label.endswith(EARLIER) else label
            printed += [n for n in dict.fromkeys(names) if n != base_label and n not in printed]
        # Each table's bold by its own figure (the ticks' by the ns where those are
        # finer), ticks only where they compare; a winner only by the verdicts.
        fastest = {}
        for k in ("ticks", "cycles", "ns"):
            rank = fine if k == "ticks" else k
            present = {n: v for n, v in cells.items() if usable(v, k) and usable(v, rank)}
            if present and (k != "ticks" or key == "ticks"):
                fastest[k] = stats.winner(
                    {n: v[rank] for n, v in present.items()},
                    {c.name: c.rounds(label, rank, skip[c.name]) for c in shown
                     if c.name in present},
                    runner_up=base is None, shown={n: v[k] for n, v in present.items()},
                    **judge)
        b = cells.get(base.name) if base else None
        absent = {}
        for c in shown:
            v = cells[c.name]
            if v is None:
                gone = c.absent(label)
                if gone:
                    absent[c.name] = gone
                continue
            if fine != key:
                v["fine"] = fine
            v["fastest"] = c.name == fastest.get(key)
            v["fastest_in"] = [k for k in ("ticks", "cycles", "ns") if fastest.get(k) == c.name]
            if base is not None:
                v["ratio"] = (v[fine] / b[fine] if usable(b, fine) and b[fine]
                              and usable(v, fine) else None)
                v.update(ratio_low=None, ratio_high=None, ratio_pairs=None,
                         ratio_confidence=None, verdict=None, within_noise=None)
                # The baseline against itself says nothing.
                if v["ratio"] is not None and c is not base:
                    v.update(stats.against(c.rounds(label, fine, skip[c.name]),
                                           base.rounds(label, fine, skip[base.name]),
                                           **judge))
                    every = len(stats.paired(c.rounds(label, fine), base.rounds(label, fine)))
                    v["ratio_left_out"] = every - v["ratio_pairs"]
                    if v["ratio_left_out"] and v["ratio_low"] is None:
                        v["verdict_text"] = ("no interval: %d of %d rounds paired had a "
                                             "disturbed run" % (v["ratio_left_out"], every))
                    v["ratio_outside"] = stats.outside(v["ratio"], v["ratio_low"],
                                                       v["ratio_high"])
                    v["within_noise"] = (None if v["verdict"] is None
                                         else v["verdict"] == stats.NONE_FOUND)
        row = dict(kernel=label, printed=printed, cells=cells)
        if absent:
            row["absent"] = absent
        rows.append(row)
    described = []
    for c in columns:
        d = dict(name=c.name, **(c.header() if c.status is None else {}),
                 status=c.status or "measured", runs=len(c.runs))
        if c.status is None and c.partial():
            d["partial"] = c.partial()
        ctx = c.context()
        if ctx:
            d["context"] = ctx
        if c.status is None:
            if c.not_run():
                d["not_run"] = c.not_run()
            if c.unknown():
                d["unknown"] = c.unknown()
            if top or c.disturbed(top):
                d["disturbed"] = c.disturbed(top)
        d["warnings"] = c.warnings(top) + ([
            "%s: %s this tree does not know, and no saved run's record names: its output "
            "comes from another tree, and whether it is whole cannot be told by this "
            "tree's run list" % (", ".join(c.unknown()), "a kernel" if len(c.unknown()) == 1
                                 else "kernels")] if c.status is None and c.unknown() else [])
        for w in d["warnings"]:
            warn("%s: %s" % (c.name, w))
        described.append(d)
    out = dict(columns=described, baseline=baseline, rows=rows, basis=key, basis_why=why,
               cycles=with_cycles, figure=figure,
               verdicts=dict(confidence=float(confidence), threshold=float(threshold),
                             method=method, figure=fine, figure_why=fine_why))
    if with_cycles:
        out["uncalibrated"] = [c.name for c in shown if not c.calibrated()]
    if top:
        out["probe"] = dict(best=top, share=probe.SHARE)
    if top or any(c.disturbed(top) for c in shown):
        # What a run is judged disturbed by, for the line that lists them.
        out["disturbance"] = dict(load=load.THRESHOLD, runs=sum(len(c.runs) for c in shown),
                                  disturbed=sum(len(c.disturbed(top)) for c in shown))
    found = sittings(shown)
    if found:
        out["sittings"] = found
        if len(found) == 1 and found[0]["order"]:
            out["order"] = {k: found[0][k] for k in ("order", "seed") if k in found[0]}
    if agree is not None:
        out["agreement"] = dict(within=agree, rounds=max((len(c.runs) for c in shown),
                                                         default=0),
                                apart=[dict(kernel=k, column=n, gap=g)
                                       for k, n, g in apart(shown, agree)])
    if decide is not None:
        out["decided"] = dict(width=decide, rounds=max((len(c.runs) for c in shown),
                                                       default=0),
                              undecided=[dict(kernel=k, column=n, why=w)
                                         for k, n, w in stats.undecided(out, decide)])
    return out


def sittings(shown):
    """The sittings the runs come from, in the order first met: [{order, seed (where
    interleaved), started (where recorded), runs: [[column, [run, ...]], ...]}]. A sitting
    is its order, seed and start as recorded in each run's `run_order` (runs saved before
    the start was recorded: its order and seed alone); runs with no recorded order are one
    group whose `order` is None. [] when no run says how it was ordered."""
    groups = {}
    for c in shown:
        for k, r in enumerate(c.runs, 1):
            when = (r.context or {}).get("run_order")
            if not isinstance(when, dict) or not when.get("order"):
                when = {}
            key = (when.get("order"), when.get("seed"), when.get("sitting"))
            g = groups.setdefault(key, dict(order=key[0], runs=[]))
            for name, value in (("seed", key[1]), ("started", key[2])):
                if value is not None:
                    g[name] = value
            if not g["runs"] or g["runs"][-1][0] != c.name:
                g["runs"].append([c.name, []])
            g["runs"][-1][1].append(k)
    found = list(groups.values())
    return found if any(g["order"] for g in found) else []
