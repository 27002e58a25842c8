"""The comparison's tables as korvel-compare prints them, cell by cell: what the Markdown
table and the HTML page both show, made in one place so that the two cannot drift."""

import os

from ..facts import cycles, load, probe
from ..facts.deliverables import ROOT

# The mark of a ratio outside its interval: one mark, one meaning (the page marks a
# disturbed run with its own, †).
OUTSIDE = "‡"

KINDS = {"ticks": ("TSC ticks per element", 2), "cycles": ("core cycles per element", 2),
         "ns": ("nanoseconds per element", 3)}


def kinds(data, ns):
    """The tables shown, in order: ticks; core cycles with --cycles; nanoseconds with
    --ns, or when the ratios are taken in them; the one with the ratios first."""
    out = ["ticks"]
    if data.get("cycles"):
        out.append("cycles")
    if ns or (data["baseline"] is not None and data.get("basis") == "ns"):
        out.append("ns")
    # With a baseline, the table of the ratios comes first.
    if data["baseline"] is not None and data.get("basis") in out:
        out.remove(data["basis"])
        out.insert(0, data["basis"])
    return out


def tables(data, ns):
    """[(key, heading, digits, with ratios)]."""
    out = []
    cells = [v for r in data["rows"] for v in r["cells"].values() if v]
    for key in kinds(data, ns):
        title, items, sentences = heading(data, key, cells)
        text = "%s (%s)" % (title, "; ".join(items)) + "".join(". " + x for x in sentences)
        out.append((key, text, KINDS[key][1],
                    data["baseline"] is not None and key == data.get("basis", "ticks")))
    return out


def heading(data, key, cells=None):
    """A table's heading as its parts: (its title, the list of what its cells show, the
    sentences that follow). The Markdown writes them as one paragraph; the page puts
    the title above the table and the rest in the key beside it. A note on the cells is
    one more item of the list."""
    if cells is None:
        cells = [v for r in data["rows"] for v in r["cells"].values() if v]
    title = KINDS[key][0]
    ratio = data["baseline"] is not None and key == data.get("basis", "ticks")
    parts = [figure_words(data)]
    if any(v.get(key + "_spread") is not None for v in cells):
        parts.append("spread max/min - 1 in brackets")
    if key == "cycles":
        parts.append("± half the difference the TSC ticks per core cycle before and "
                     "after the run make")
    if key == "ticks" and data.get("basis", "ticks") != "ticks":
        # Ticks of clocks that run at other rates are not ranked against each other.
        parts.append("none in bold: the columns' TSC ticks are not known to run at one "
                     "rate")
    else:
        parts.append(bold_words(data))
    if key == "cycles" and data.get("uncalibrated"):
        parts.append("no core cycles for %s: not every run of %s has a calibration"
                     % (", ".join(data["uncalibrated"]),
                        "it" if len(data["uncalibrated"]) == 1 else "each"))
    if ratio:
        parts.append("×R: this figure over %s's" % data["baseline"])
        parts += verdict_words(data, cells)
    sentences = []
    if ratio and data.get("basis_why") and key != "ticks":
        sentences.append("The ratios are of %s, not of TSC ticks: %s" % (
            title.split(" per")[0], data["basis_why"]))
    elif ratio and data.get("basis_why"):
        sentences.append("Ratios of TSC ticks: %s" % data["basis_why"])
    elif data["baseline"] is not None and key == "ticks":
        sentences.append("No ratios of TSC ticks, whose rates are not known to be one: "
                         "the ratios are in the table of %s, first" % KINDS[data["basis"]][0])
    if ratio and key == "ticks":
        sentences.append(fine_words(data))
    return title, parts, sentences


METHOD_WORDS = {"t": "Student's t on the logarithms of the per-round ratios",
                "order": "the lowest to the highest per-round ratio that the sign test "
                         "allows"}


def verdict_words(data, cells):
    """The headings' words on the intervals and verdicts of the cells against the
    baseline."""
    v = data.get("verdicts") or {}
    judged = [c for c in cells if c.get("ratio_pairs") is not None]
    if not judged:
        return []
    out = []
    with_interval = [c for c in judged if c.get("ratio_low") is not None]
    if any(c.get("ratio_paired") is not False for c in with_interval):
        out.append("(L–H): its interval at %s, from the rounds paired (%s)"
                   % (confidence_words(v), METHOD_WORDS.get(v.get("method"),
                                                             v.get("method"))))
    out += covers_words(data, with_interval)
    if with_interval:
        asked = v.get("each", v.get("confidence", 95.0))
        less = sorted({(c["ratio_pairs"], c["ratio_confidence"]) for c in with_interval
                       if c["ratio_confidence"] < asked - 1e-9})
        for pairs, given in less:
            out.append("%d rounds give this method no more than %.1f %%: those cells keep "
                       "their interval and have no verdict" % (pairs, given))
        out.append(finding_words(v))
        out += table_words(v)
        if any(c.get("ratio_outside") for c in with_interval):
            out.append("%s the ratio lies outside its interval (its fastest runs fell in "
                       "different rounds): read the interval and the verdict" % OUTSIDE)
    if any(c.get("ratio_left_out") for c in judged):
        out.append("rounds with a disturbed run, in either column, left out of the "
                   "intervals and verdicts (kept in the figures)")
    if len(with_interval) < len(judged):
        out.append(missing_words([c for c in judged if c.get("ratio_low") is None],
                                 bool(with_interval)))
    return out


def confidence_words(v):
    """The confidence each interval holds, and why it is more than --confidence where a
    stop rule or --whole-table split it."""
    conf, each = v.get("confidence", 95.0), v.get("each", v.get("confidence", 95.0))
    if abs(each - conf) < 1e-9:
        return "%g %% confidence" % conf
    why = []
    if v.get("looks", 1) > 1:
        why.append("over the %d rounds a stop rule may stop at" % v["looks"])
    if v.get("whole_table"):
        why.append("for all %d intervals of the table at once" % v.get("cells", 0))
    return "%s %% confidence each, so that %g %% holds %s" % (("%.4f" % each).rstrip("0").rstrip("."),
                                                   conf, " and ".join(why))


def finding_words(v):
    """What each verdict's words say."""
    t = v.get("threshold", 1.0)
    return ("verdict: slower or faster only where the whole interval lies more than %g %% "
            "from ×1.00; no difference found only where it holds ×1.00, alike where it "
            "lies within the %g %% threshold, too noisy to tell where it reaches beyond; "
            "a difference that may lie within the threshold where it leaves ×1.00 out "
            "but not the threshold's band" % (t, t))


def table_words(v):
    """What the table's intervals, taken together, may get wrong."""
    n = v.get("cells")
    if not n:
        return []
    if v.get("whole_table"):
        return ["all %d intervals hold their truths at once at %g %% or more" % (
            n, v.get("confidence", 95.0))]
    return ["of the table's %d intervals about %.1f may miss their truth (%g %% each; "
            "--whole-table for a confidence of the whole table)"
            % (n, v.get("may_miss", 0.0), v.get("each", v.get("confidence", 95.0)))]


def summary_lines(data):
    """The one-line count that heads the page and the Markdown: "against korvel-MSAVX: 6
    faster, 5 slower, 7 no difference found", per column against the baseline; the
    control's widest interval beside the threshold."""
    v = data.get("verdicts") or {}
    counts = v.get("summary") or []
    if not counts:
        return []
    several = len(counts) > 1
    out = []
    for k in counts:
        if k["unjudged"] == sum(k[x] for x in ("faster", "slower", "none", "within",
                                                "unjudged")):
            out.append("%sagainst %s: no verdict in any of its %d cells" % (
                ("%s " % k["column"]) if several else "", data["baseline"], k["unjudged"]))
            continue
        parts = ["%d faster" % k["faster"], "%d slower" % k["slower"],
                 "%d no difference found" % k["none"]]
        if k["within"]:
            parts.append("%d within the threshold" % k["within"])
        if k["unjudged"]:
            parts.append("%d without a verdict" % k["unjudged"])
        who = ("%s%s " % (k["column"], " (the A/A control)" if k["column"] == (
            v.get("control") or {}).get("column") else "")) if several else ""
        out.append("%sagainst %s: %s" % (who, data["baseline"], ", ".join(parts)))
    note = control_words(v)
    if note:
        out.append(note)
    return out


def control_words(v):
    """The A/A control's widest interval as this sitting's measured noise, against the
    threshold."""
    ctl = v.get("control")
    if not ctl:
        return None
    t = v.get("threshold", 1.0)
    if ctl.get("kernel") is None:
        return "Measured noise: the A/A control %s has no interval yet." % ctl["column"]
    text = ("Measured noise (the A/A control %s, a copy of the baseline): its widest "
            "interval ×%.2f–%.2f (%s) reaches %.1f %% from ×1.00, against the %g %% "
            "threshold" % (ctl["column"], ctl["low"], ctl["high"], ctl["kernel"],
                           ctl["reach"], t))
    if ctl["reach"] > t:
        text += ": this sitting's noise exceeds the threshold, and a verdict near it is " \
            "not to be trusted"
    return text + "."


# What an unpaired interval covers, in its cell after its two ends.
COVERS_MARK = {"runs": "of runs", "sittings": "of sittings", "two machines": "of two machines",
               "machines": "of machines"}


def covers_words(data, with_interval):
    """The headings' items on the intervals of cells whose columns share no round: how
    each was formed and what it covers (levels.WORDS, as the JSON's verdicts.covers)."""
    v = data.get("verdicts") or {}
    found = {c.get("ratio_covers") for c in with_interval if c.get("ratio_paired") is False}
    out = []
    for level, words in (v.get("covers") or {}).items():
        if level in found:
            out.append("(L–H %s): its interval at %g %% confidence, where the columns share "
                       "no round: %s%s" % (COVERS_MARK.get(level, level),
                                          v.get("confidence", 95.0), words,
                                          " (--between %g %%)" % v["between"] if level in (
                                              "runs", "two machines") and "between" in v
                                          else ""))
    return out


def missing_words(cells, some):
    """Why the cells without an interval have none, as the heading says it."""
    texts = {c.get("verdict_text") for c in cells}
    if texts <= {"one round: no interval"} and not some:
        return "one round: no interval and no verdict"
    if texts <= {"a column ran once: no interval"}:
        return "no interval and no verdict where a column ran once"
    return ("one round: no interval and no verdict" if not some
            else "no interval and no verdict where fewer than two rounds pair up")


def bold_words(data):
    """What makes a cell bold (comparison.build_data decides it)."""
    rounds = [c["runs"] for c in data["columns"] if c["status"] == "measured"]
    if rounds and min(rounds) < 2:
        return "in bold the strictly lowest figure, never a tie"
    return ("in bold a row's one winner: the lowest figure, faster than %s by the verdict "
            "of its rounds%s" % ("each other column" if data["baseline"] is not None
                                 else "the second lowest", unpaired_bold(data)))


def unpaired_bold(data):
    """Where columns share no round, the bold's verdict is of their runs, unpaired."""
    if any(v and v.get("ratio_paired") is False for r in data["rows"]
           for v in r["cells"].values()):
        return " (of its runs, unpaired, where the columns share no round)"
    return ""


def fine_words(data):
    """Which figure the ratios, intervals and spreads of the ticks' table are of."""
    v = data.get("verdicts") or {}
    forced = v.get("forced") or []
    if forced and v.get("figure") == "ns":
        return ("Ratios, intervals and spreads of the nanoseconds where a kernel's lines "
                "in the two columns are their ticks at one rate, the cells show the ticks "
                "as printed; of the ticks' two decimals for %d cell%s, whose kernel has a "
                "line of another rate: %s" % (len(forced), "" if len(forced) == 1 else "s",
                                             "; ".join(f["line"] for f in forced)))
    if v.get("figure") == "ns":
        return ("Ratios, intervals and spreads of the nanoseconds, the cells show the "
                "ticks as printed: %s" % v.get("figure_why"))
    return "Ratios, intervals and spreads of the ticks' two decimals, not of the " \
        "nanoseconds: %s" % v.get("figure_why")


def figure_words(data):
    """What each cell's figure is, as the headings and the chart's caption say it."""
    return ("median of each cell's runs" if data.get("figure") == "median"
            else "fastest of each cell's runs")


def sitting_notes(data):
    """Lines on how the runs were made and judged: their order, the runs the probe found
    disturbed, and the cells whose two fastest runs never agreed."""
    out = []
    several = len([c for c in data["columns"] if c["status"] == "measured"]) > 1
    order = data.get("order") if several else None
    found = data.get("sittings") or []
    if several and len(found) > 1:
        # No one seed repeats runs of several sittings: each is named with its own runs.
        out.append("Runs from %d sittings, each in its own order: %s. --seed S runs the "
                   "order of its own sitting again, not the others'."
                   % (len(found), "; ".join(sitting_words(g) for g in found)))
    elif order and order.get("order") == "interleaved" and "seed" in order:
        out.append("Runs in rounds, each round every column once, in an order shuffled from "
                   "seed %d (--seed %d runs that order again)." % (order["seed"],
                                                                   order["seed"]))
    elif order and order.get("order") == "sequential":
        out.append("Runs one column after the other (--order sequential): a stretch of "
                   "slow machine falls on one column's runs, not on every column's alike.")
    judged = data.get("disturbance")
    if judged:
        found = data.get("probe")
        marked = ["%s run%s %s" % (c["name"], "s" if len(c["disturbed"]) > 1 else "",
                                   ", ".join(str(k) for k in c["disturbed"]))
                  for c in data["columns"] if c.get("disturbed")]
        rule = "other work above %.0f %% of the run's processor" % judged["load"]
        if found:
            rule += (", or the core's probe before or after the run below %.0f %% of the "
                     "sitting's best, %.2f independent additions per TSC tick"
                     % (found["share"], found["best"]))
        if not marked:
            which = "none"
        elif judged["disturbed"] == judged["runs"]:
            # Nothing of the sitting met a quiet core: its ratios are of disturbed runs
            # alone, which no mark on one run shows.
            which = ("every run of the sitting (%s): no figure here is of a quiet core"
                     % "; ".join(marked))
        else:
            which = "; ".join(marked)
        out.append("Disturbed runs (%s): %s." % (rule, which))
    agreement = data.get("agreement")
    if agreement:
        apart = agreement["apart"]
        if not apart:
            out.append("The two fastest runs of every cell agree within %g %% (%d rounds)."
                       % (agreement["within"], agreement["rounds"]))
        else:
            out.append("The two fastest runs of %d cell%s never agreed within %g %% in %d "
                       "rounds: %s." % (len(apart), "" if len(apart) == 1 else "s",
                                        agreement["within"], agreement["rounds"], ", ".join(
                                            "%s %s (%s)" % (a["column"], a["kernel"],
                                                            "one run" if a["gap"] is None
                                                            else "%.1f %%" % a["gap"])
                                            for a in apart)))
    decided = data.get("decided")
    if decided:
        left = decided["undecided"]
        if not left:
            out.append("Every cell is faster, slower or alike within the threshold, or its "
                       "interval narrower than %g %% (%d rounds)." % (decided["width"],
                                                                    decided["rounds"]))
        else:
            out.append("%d cell%s never got faster, slower or alike, nor an interval "
                       "narrower than %g %% "
                       "in %d rounds: %s." % (len(left), "" if len(left) == 1 else "s",
                                              decided["width"], decided["rounds"],
                                              "; ".join("%s %s (%s)" % (x["column"],
                                                                        x["kernel"], x["why"])
                                                        for x in left)))
    return out


def sitting_words(g):
    """One sitting of several: how its runs were ordered, and which they are."""
    if g["order"] == "interleaved" and "seed" in g:
        how = "seed %d" % g["seed"]
    elif g["order"] == "sequential":
        how = "one column after the other (--order sequential)"
    elif g["order"]:
        how = "order %s" % g["order"]
    else:
        how = "no recorded order"
    if g.get("started"):
        how += ", started %s" % g["started"]
    return "%s (%s)" % (how, ", ".join("%s %s" % (name, run_numbers(runs))
                                       for name, runs in g["runs"]))


def run_numbers(runs):
    if len(runs) == 1:
        return "run %d" % runs[0]
    if runs == list(range(runs[0], runs[-1] + 1)):
        return "runs %d-%d" % (runs[0], runs[-1])
    return "runs " + ", ".join(str(k) for k in runs)


# What a figure of 0.00 on a result line stands for: below what the line resolves.
BELOW = {"ticks": "<0.005", "cycles": "<0.005 ticks", "ns": "<0.0000005"}


def cell(v, key, digits, ratio, absent=None):
    """A cell as its parts, each a string or None: figure ("" where the column has no
    such figure), uncertainty, spread, ratio ("-" where the baseline has no figure) with
    its interval and verdict, a wrong checksum, and the flag fastest; for an empty cell,
    None or {"absent": why the column has no figure}. The ticks' spread is of the finer
    figure where the ratios are (v["fine"])."""
    if v is None:
        return dict(absent=absent) if absent else None
    figure = v.get(key)
    s = v.get((v["fine"] if key == "ticks" and v.get("fine") else key) + "_spread")
    u = v.get(key + "_uncertainty")
    if figure is None:
        text = ""
    elif key in v.get("below_resolution", ()):
        text = BELOW[key]
    else:
        text = ("%%.%df" % digits) % figure
    judged = ratio and v.get("ratio") is not None
    return dict(figure=text,
                uncertainty=None if u is None else ("±%%.%df" % digits) % u,
                spread=None if s is None else "(%.1f %%)" % s,
                ratio=None if not ratio else "-" if v.get("ratio") is None
                else "%.2f" % v["ratio"],
                interval=("(%.2f–%.2f%s)%s" % (v["ratio_low"], v["ratio_high"],
                                              covers_mark(v),
                                              OUTSIDE if v.get("ratio_outside") else "")
                          if judged and v.get("ratio_low") is not None else None),
                verdict=v.get("verdict_text") if judged else None,
                decided=v.get("verdict") if judged else None,
                wrong=("wrong checksum %.0f, expected %.0f" % (v["checksum"],
                                                                v["checksum_expected"])
                       if v.get("checksum_wrong") else None),
                fastest=key in v.get("fastest_in", ()))


def covers_mark(v):
    """" of runs" and the like after an unpaired interval's ends; nothing after a paired
    one, the rule the heading states first."""
    return "" if v.get("ratio_paired") is not False else " " + COVERS_MARK.get(
        v.get("ratio_covers"), v.get("ratio_covers") or "")


def markdown_cell(parts):
    if parts is None:
        return ""
    if "absent" in parts:
        return parts["absent"]
    text = parts["figure"]
    if parts["fastest"] and text:
        text = "**%s**" % text
    if parts["wrong"]:
        text += " " + parts["wrong"]
    if parts["uncertainty"]:
        text += " " + parts["uncertainty"]
    if parts["spread"]:
        text += " " + parts["spread"]
    if parts["ratio"] is not None:
        text += " ×%s" % parts["ratio"]
    if parts["interval"]:
        text += " " + parts["interval"]
    if parts["verdict"]:
        text += " " + parts["verdict"]
    return text


def row_title(row):
    """The kernel, and the label an output printed for it where that is another one
    (revision 1's runbsf in the row of runbsf0)."""
    printed = row.get("printed") or []
    if not printed:
        return row["kernel"]
    return "%s (revision 1: %s)" % (row["kernel"], ", ".join(printed))


def column_title(c):
    """A column's name in a table's header: partial columns, and columns missing a run
    that failed, say so at every cell's head."""
    failed = [f["run"] for f in c.get("failed_runs", [])]
    return c["name"] + (" (partial)" if c.get("partial") else "") + (
        " (run %s failed)" % ", ".join(map(str, failed)) if failed else "")


def column_build(c):
    """What a measured column's heading says under its name: the compiler, then the
    configuration, as its program printed them; nothing for a column not measured."""
    if c.get("status") != "measured":
        return []
    return [x for x in ((c.get("compiler") or "").rstrip(", "),
                        (c.get("configuration") or "").rstrip(", ")) if x]


def noise_note(data):
    """What the tables cannot say about noise when a column ran once, or None."""
    measured = [c for c in data["columns"] if c["status"] == "measured"]
    once = [c["name"] for c in measured if c["runs"] == 1]
    if not once:
        return None
    who = "every column" if len(once) == len(measured) else ", ".join(once)
    return ("Noise unknown: %s ran once, so nothing here shows how far a figure moves from "
            "run to run, and no ratio has an interval or a verdict. Two rounds or more "
            "(--runs 2) give each cell its spread and each ratio its interval and "
            "verdict." % who)


def run_line(k, run):
    """One run's facts: its date, the load averages, what else ran on the measured
    processor, and the core clock's calibration before and after it."""
    bits = ["run %d" % run.get("run", k)]
    if "date" in run:
        bits.append(run["date"])
    for key, what in (("load_before", "load before"), ("load_after", "after")):
        if key in run:
            bits.append("%s %s" % (what, " ".join("%.2f" % x for x in run[key])))
    t = run.get("cpu_time")
    share = load.other_share(t)
    if t and share is None:
        bits.append("processor %d: %.1f s, too short to tell what else ran on it"
                    % (t["processor"], t["wall"]))
    elif share is not None:
        bits.append("processor %d: %.1f %% other work, %.1f %% stolen by the hypervisor, "
                    "over %.1f s" % (t["processor"], share, load.steal_share(t), t["wall"]))
    pair = cycles.per_cycle(run)
    if pair:
        bits.append("TSC ticks per core cycle %.4f before, %.4f after" % pair)
    s = run.get("while_running")
    if s:
        bits.append("while it ran: %s" % ", ".join(
            ([("nice %d" % s["nice"]) + ("" if s.get("policy", "normal") == "normal"
                                          else " (%s)" % s["policy"])] if "nice" in s else [])
            + (["processors %s" % s["allowed"]] if "allowed" in s else [])))
    pair = probe.readings(run)
    if pair:
        bits.append("probe %.2f independent additions per TSC tick before, %.2f after" % pair)
    when = run.get("run_order") or {}
    if when.get("round"):
        bits.append("round %d, place %d" % (when["round"], when.get("place", 0)))
    return ", ".join(bits)


def describe(c):
    """A measured column's build: compiler; configuration; feature lines."""
    return "%s; %s; %s" % (c["compiler"], (c["configuration"] or "").rstrip(", "),
                           ", ".join(f.rstrip() for f in c["features"]))


def program(ctx):
    """A run's program as the outputs name it: its path in the korvel tree that holds
    this tool where it lies inside it (a private clone's location is nobody else's
    business, and the SHA-256 identifies the program), else its whole path."""
    if ctx.get("program_in_tree"):
        return ctx["program_in_tree"]
    tree = ROOT
    if ctx["program"].startswith(tree + os.sep):
        return os.path.relpath(ctx["program"], tree)
    return ctx["program"]


def not_run(c):
    """The kernels a column's program left out, grouped by why: "runtzcnt,
    runpopcnt_bmi (BMI not supported); runpopcnt_tbm (TBM not supported)"."""
    by = {}
    for k in c["not_run"]:
        by.setdefault(k["why"], []).append(k["kernel"])
    return "; ".join("%s (%s)" % (", ".join(ks), why) for why, ks in by.items())
