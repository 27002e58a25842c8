"""The comparison's data: one column per program or file with its runs, one row per
kernel in run-list order, each cell its figure (the fastest of its runs, or their
median), every run's figure, the spread and, against a baseline, its ratio with the
interval and verdict stats.py takes from the rounds; what the Markdown, CSV, JSON, chart
and page are all made from."""

import math
import statistics

from . import figures, levels, stats, warnings
from ..facts import cycles, load, probe, registry
from ..facts.problems import BadInput, warn
from ..read.output import EARLIER, ORDER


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
    if with_cycles and all(figures.calibrated(c) for c in shown):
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
    lines = [x for c in shown for x in figures.lines(c)]
    if not lines:
        return key, "no result lines"
    rate = stats.clock_rate(lines)
    if rate is None:
        return key, ("the ns of the lines are not the ticks at one rate (another clock, "
                     "or calls too short for its steps): the ticks' two decimals it is")
    return "ns", ("every line's ns are its ticks at one rate (%.6f–%.6f ns per tick "
                  "within the two fields' rounding): the ns' six decimals resolve finer "
                  "than the ticks' two" % rate)


def label_lines(cols, label):
    """(column, run from 1, ticks, ns) of every line of kernel `label` in `cols`."""
    return [(c.name, k, r.results[label][0], r.results[label][1]) for c in cols
            for k, r in enumerate(c.runs, 1) if label in r.results]


def finer_for(cols, label, key):
    """(figure, the line that forced the ticks or None) a kernel's ratios are taken in,
    from that kernel's lines in `cols` alone: the ns where the ratios would be of ticks
    and those lines' ns are their ticks at one rate, else the ticks' two decimals and
    the line whose rate lies farthest from the others'. Other kernels' lines, and other
    columns', leave the choice alone: a column read beside two others does not change
    their cells."""
    if key != "ticks":
        return key, None
    found = label_lines(cols, label)
    if not found:
        return key, None
    if stats.clock_rate([(t, n) for _, _, t, n in found]) is not None:
        return "ns", None
    rates = sorted(n / t for _, _, t, n in found if t and n and t > stats.TICKS_ROUNDING)
    if not rates:
        return key, None
    mid = rates[len(rates) // 2]
    name, k, t, n = max((x for x in found if x[2] and x[3] and x[2] > stats.TICKS_ROUNDING),
                        key=lambda x: abs(math.log(x[3] / x[2] / mid)))
    return key, "%s run %d: %s %.2f Clocks %g ns, %.6f ns per tick against %.6f" % (
        name, k, label, t, n, n / t, mid)


def table_cells(shown, base, labels):
    """How many cells the table judges against the baseline: those of a column other than
    the baseline in a row where both have a line."""
    if base is None:
        return 0
    return sum(1 for label in labels for c in shown if c is not base
               and label_lines([c], label) and label_lines([base], label))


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
    for label in row_labels(shown):
        for c in shown:
            # Within one cell the runs share a machine: its ticks always compare.
            of = key or finer_for([c], label, "ticks")[0]
            x = sorted(v for v in figures.values(c, label, of) if v is not None)
            if not x:
                continue
            gap = (x[1] / x[0] - 1) * 100 if len(x) > 1 and x[0] > 0 else None
            if gap is None or gap > within:
                out.append((label, c.name, gap))
    return out


def clock_of(c, base, key):
    """Column `c`'s TSC ticks per core cycle over the baseline's, each the median over
    its runs of the calibrations before and after each run; None where a run of either
    lacks one, or where the ratios are of core cycles, which take the clock out
    already."""
    if key == "cycles":
        return None
    def clock(col):
        pairs = [cycles.per_cycle(r.context) for r in col.runs]
        if not pairs or None in pairs:
            return None
        return statistics.median((a + b) / 2 for a, b in pairs)
    a, b = clock(c), clock(base)
    return a / b if a and b else None


def build_data(columns, baseline, with_cycles=False, figure="fastest", agree=None,
               confidence=stats.CONFIDENCE, threshold=stats.THRESHOLD, method=stats.METHOD,
               decide=None, looks=1, whole_table=False, control=None, between=None):
    """`baseline`: the name of a column (find_baseline); `with_cycles`: --cycles;
    `figure`: each cell's figure, "fastest" or "median"; `agree`: the per cent within
    which each cell's two fastest runs should agree (--agree), or None; `confidence`,
    `threshold` (per cent) and `method` of the intervals and verdicts (stats); `decide`:
    the width in per cent below which an undecided cell's interval is narrow enough
    (--decide), or None; `looks`: the rounds a stop rule may stop at, over which the
    confidence is split; `whole_table`: the confidence holds for every interval of the
    table at once; `control`: the name of the A/A control's column; `between`: how far
    sittings differ in per cent, for the intervals of runs that share no round
    (stats.formed)."""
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
    cells_judged = table_cells(shown, base, labels)
    each = stats.per_look(confidence, looks)
    if whole_table:
        each = stats.table_share(each, cells_judged)
    judge = dict(confidence=each, method=method, threshold=threshold, between=between)
    forced = []
    # A disturbed run keeps its place in its cell's figure and spread, but its round is
    # left out of the pairs: one round slowed by other work, in either column, moves
    # every per-round ratio of that round and widens each interval it enters.
    skip = {c.name: set(warnings.disturbed(c, top)) for c in shown}
    rows = []
    for label in labels:
        cells = {c.name: figures.cell(c, label, figure) for c in shown}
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
        row_fine = finer_for(shown, label, key)[0]
        for k in ("ticks", "cycles", "ns"):
            rank = row_fine if k == "ticks" else k
            present = {n: v for n, v in cells.items() if usable(v, k) and usable(v, rank)}
            if present and (k != "ticks" or key == "ticks"):
                by_name = {c.name: c for c in shown}

                def pair(a, b, rank=rank):
                    # The best's runs over the other's, as the other's cell over the
                    # best's would be judged: the same rounding and core clocks.
                    x, y = by_name[a], by_name[b]
                    return dict(delta=rounding_of(x, y, label, rank, skip),
                                clock=clock_of(x, y, rank))
                fastest[k] = stats.winner(
                    {n: v[rank] for n, v in present.items()},
                    {c.name: figures.rounds(c, label, rank, skip[c.name]) for c in shown
                     if c.name in present},
                    runner_up=base is None, shown={n: v[k] for n, v in present.items()},
                    pair=pair, **judge)
        b = cells.get(base.name) if base else None
        absent = {}
        for c in shown:
            v = cells[c.name]
            if v is None:
                gone = figures.absent(c, label)
                if gone:
                    absent[c.name] = gone
                continue
            if row_fine != key:
                v["fine"] = row_fine
            v["fastest"] = c.name == fastest.get(key)
            v["fastest_in"] = [k for k in ("ticks", "cycles", "ns") if fastest.get(k) == c.name]
            if base is not None:
                own, forcing = finer_for([c, base], label, key)
                if forcing and c is not base:
                    forced.append(dict(kernel=label, column=c.name, line=forcing))
                if own != key:
                    v["fine"] = own
                else:
                    v.pop("fine", None)
                v["ratio_of"] = own
                v["ratio"] = (v[own] / b[own] if usable(b, own) and b[own]
                              and usable(v, own) else None)
                v.update(ratio_low=None, ratio_high=None, ratio_pairs=None, ratio_paired=None,
                         ratio_covers=None, ratio_clock=None, ratio_confidence=None, verdict=None,
                         finding=None, within_noise=None)
                # The baseline against itself says nothing.
                if v["ratio"] is not None and c is not base:
                    v.update(stats.against(figures.rounds(c, label, own, skip[c.name]),
                                           figures.rounds(base, label, own,
                                                          skip[base.name]),
                                           delta=rounding_of(c, base, label, own, skip),
                                           clock=clock_of(c, base, own), **judge))
                    every = len(stats.paired(figures.rounds(c, label, own),
                                             figures.rounds(base, label, own)))
                    v["ratio_left_out"] = every - v["ratio_pairs"]
                    if v["ratio_left_out"] and v["ratio_low"] is None:
                        v["verdict_text"] = ("no interval: %d of %d rounds paired had a "
                                             "disturbed run" % (v["ratio_left_out"], every))
                    v["ratio_outside"] = stats.outside(v["ratio"], v["ratio_low"],
                                                       v["ratio_high"])
                    v["within_noise"] = (None if v["verdict"] is None else v["verdict"]
                                         not in (stats.FASTER, stats.SLOWER))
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
        if c.status is None and c.failed:
            d["failed_runs"] = [dict(f) for f in c.failed]
        ctx = c.context()
        if ctx:
            d["context"] = ctx
        if c.status is None:
            if figures.not_run(c):
                d["not_run"] = figures.not_run(c)
            if figures.unknown(c):
                d["unknown"] = figures.unknown(c)
            if top or warnings.disturbed(c, top):
                d["disturbed"] = warnings.disturbed(c, top)
        unknown = figures.unknown(c) if c.status is None else []
        d["warnings"] = warnings.warnings(c, top) + ([
            "%s: %s this tree does not know, and no saved run's record names: its output "
            "comes from another tree, and whether it is whole cannot be told by this "
            "tree's run list" % (", ".join(unknown), "a kernel" if len(unknown) == 1
                                 else "kernels")] if unknown else [])
        for w in d["warnings"]:
            warn("%s: %s" % (c.name, w))
        described.append(d)
    out = dict(columns=described, baseline=baseline, rows=rows, basis=key, basis_why=why,
               cycles=with_cycles, figure=figure,
               verdicts=dict(confidence=float(confidence), threshold=float(threshold),
                             method=method, figure=fine, figure_why=fine_why))
    out["verdicts"]["figure"], out["verdicts"]["figure_why"] = figure_of_cells(
        rows, fine, fine_why, forced)
    out["verdicts"].update(said_of_table(rows, base, confidence, each, looks, whole_table,
                                         cells_judged, forced, control))
    out["verdicts"].update(levels.covered(rows, between))
    if with_cycles:
        out["uncalibrated"] = [c.name for c in shown if not figures.calibrated(c)]
    if top:
        out["probe"] = dict(best=top, share=probe.SHARE)
    if top or any(warnings.disturbed(c, top) for c in shown):
        # What a run is judged disturbed by, for the line that lists them.
        out["disturbance"] = dict(load=load.THRESHOLD, runs=sum(len(c.runs) for c in shown),
                                  disturbed=sum(len(warnings.disturbed(c, top)) for c in shown))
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


def rounding_of(c, base, label, key, skip):
    """How far the printed figures' rounding may move one ratio's logarithm: the ticks'
    two decimals (core cycles are ticks over a factor: the same share), the ns' six."""
    half = stats.NS_ROUNDING if key == "ns" else stats.TICKS_ROUNDING
    fig = "ns" if key == "ns" else "ticks"
    return stats.rounding(figures.rounds(c, label, fig, skip[c.name]),
                          figures.rounds(base, label, fig, skip[base.name]), half)


def figure_of_cells(rows, fine, why, forced):
    """(figure, why) the table's ratios are of, as its heading says: where the lines of
    the whole table are not the ticks at one rate but most kernels' are, the ns, and the
    cells the ticks were kept for are named (`forced`)."""
    of = {v.get("ratio_of") for r in rows for v in r["cells"].values() if v}
    if forced and "ns" in of:
        return "ns", ("each kernel's lines in the two columns are their ticks at one rate, "
                      "but in %d cell%s" % (len(forced), "" if len(forced) == 1 else "s"))
    return fine, why


def said_of_table(rows, base, confidence, each, looks, whole_table, cells, forced, control):
    """What the verdicts' record says of the table as a whole: the confidence each
    interval takes, how many may miss, the cells whose kernel forced the ticks, each
    column's count of verdicts, and the control's widest interval."""
    if base is None:
        return {}
    judged = [(r["kernel"], n, v) for r in rows for n, v in r["cells"].items()
              if v and n != base.name and v.get("ratio_low") is not None]
    out = dict(each=each, looks=looks, whole_table=bool(whole_table), cells=len(judged),
               may_miss=stats.may_miss(len(judged), each), forced=forced,
               summary=summary(rows, base.name, control))
    if control:
        out["control"] = widest(judged, control)
    return out


def summary(rows, base, control=None):
    """[{column, faster, slower, none (no difference found), within (the threshold),
    unjudged (no verdict)}] of each column against the baseline, the control last."""
    counts = {}
    for r in rows:
        for n, v in r["cells"].items():
            if not v or n == base or v.get("ratio") is None:
                continue
            k = counts.setdefault(n, dict(column=n, faster=0, slower=0, none=0, within=0,
                                          unjudged=0))
            word = {stats.FASTER: "faster", stats.SLOWER: "slower",
                    stats.NONE_FOUND: "none", stats.WITHIN: "within"}.get(v.get("verdict"),
                                                                          "unjudged")
            k[word] += 1
    return sorted(counts.values(), key=lambda k: k["column"] == control)


def widest(judged, control):
    """The A/A control's widest reach from x1.00: {kernel, low, high, reach (per cent the
    interval's far end lies from 1)}, or None where it has no interval."""
    found = [(max(v["ratio_high"] - 1, 1 / v["ratio_low"] - 1) * 100, k, v)
             for k, n, v in judged if n == control]
    if not found:
        return dict(column=control, kernel=None)
    reach, k, v = max(found, key=lambda x: x[0])
    return dict(column=control, kernel=k, low=v["ratio_low"], high=v["ratio_high"],
                reach=reach)


def sittings(shown):
    """The sittings the runs come from, in the order first met: [{order, seed (where
    interleaved), started (where recorded), runs: [[column, [run, ...]], ...]}]. A sitting
    is its order, seed and start as recorded in each run's `run_order` (runs saved before
    the start was recorded: its order and seed alone); runs with no recorded order are one
    group whose `order` is None. [] when no run says how it was ordered."""
    groups = {}
    for c in shown:
        shared = figures.one_sitting(c)
        sibling = next((r.context["run_order"] for r in c.runs if r.context), {}) \
            if shared else {}
        for k, r in enumerate(c.runs, 1):
            # A saved run keeps the number its name gives it, whichever are missing; one
            # whose context is lost stays in the sitting its name and siblings say.
            k = r.saved_run or k
            when = (r.context or {}).get("run_order") if r.context else sibling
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


def build(a, columns, baseline, with_cycles):
    """The comparison's data as the command line `a` asks for it, as every output and the
    rule of --decide read it."""
    return build_data(columns, baseline, with_cycles, a.figure, a.agree, a.confidence,
                      a.threshold, a.interval, decide=a.decide,
                      looks=getattr(a, "looks", 1), whole_table=getattr(a, "whole_table",
                                                                        False),
                      control=getattr(a, "control_name", None), between=a.between)
