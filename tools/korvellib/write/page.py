"""The comparison as one HTML page that needs nothing else: its style inline, the chart
an inline SVG drawn from the same data as the table, no script, no link to anything, so
that it reads the same sent by mail, opened from a disk or in a browser with no network.
The chart stands beside the first table, so that a window of a laptop's size shows the
figures, their ratios and spreads, and the chart at once."""

import html
import math
import os
import shlex

from . import tables
from ..facts import context

# Matplotlib's tab10, the colours of --chart, so that a column keeps its colour.
COLOURS = ("#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22", "#17becf")

STYLE = """
body { font: 14px/1.4 sans-serif; margin: 1em 1em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 .2em; } h2 { font-size: 1.1em; margin-top: 1.6em; }
.top { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
.side { max-width: 34em; }
ul.key { font-size: .85em; color: #333; margin: .6em 0; padding-left: 1.2em;
  max-width: 34em; }
ul.key li { margin-bottom: .15em; }
details.command summary { cursor: pointer; color: #036; }
details.command code { display: block; margin: .2em 0 .4em 1em; }
table.cmp { border-collapse: collapse; margin: .6em 0; }
table.cmp caption { text-align: left; font-weight: bold; padding-bottom: .4em;
  max-width: 44em; }
table.cmp th, table.cmp td { border: 1px solid #ccc; padding: .1em .5em; }
table.cmp td { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.cmp thead th { background: #f0f0f0; }
table.cmp tbody th { text-align: left; font-weight: normal; font-family: monospace;
  max-width: 13em; }
.spread, .unc { color: #777; font-size: .9em; }
.ratio { color: #036; }
.verdict.faster { color: #060; } .verdict.slower { color: #a00; }
.verdict.none { color: #777; }
.verdict { display: block; white-space: normal; max-width: 14em; margin-left: auto;
  font-size: .9em; }
.made { color: #555; font-size: .9em; margin: 0; }
.made p { margin: 0; }
.note { background: #fff6d8; border: 1px solid #e8d48a; padding: .3em .6em; margin: .5em 0;
  max-width: 60em; }
ul.columns li { margin-bottom: .5em; }
.machine, .runs { color: #444; font-size: .95em; }
.warning { color: #b00; }
.wrong { color: #b00; font-weight: bold; }
td.absent { color: #777; font-size: .9em; text-align: left; }
code { font-family: monospace; overflow-wrap: anywhere; }
figure { margin: .6em 0 0; }
figcaption { color: #444; font-size: .9em; max-width: 34em; }
svg text { font: 11px sans-serif; fill: #222; }
figure > svg { display: block; margin-bottom: .8em; }
svg text.value { font-size: 10px; fill: #333; }
svg tspan.verdict.faster { fill: #060; } svg tspan.verdict.slower { fill: #a00; }
svg tspan.verdict.none { fill: #777; }
svg.strip { vertical-align: middle; }
.runs { font-size: .85em; color: #555; text-align: left; }
.fig.disturbed { color: #c00; }
table.cmp thead tr.build th { font-weight: normal; font-size: .8em; color: #444;
  background: #f8f8f8; max-width: 16em; }
table.cmp td.scale, table.cmp th.scale { font-size: .8em; color: #555; }
"""


def esc(x):
    return html.escape(str(x), quote=True)


# The text mark of a disturbed run beside its figure: the red cross of the strip may be
# lost in a print in grey.
DISTURBED = "†"


def strip_svg(runs, lo, hi, disturbed, digits):
    """Every run of a cell as a point on a small strip from the row's fastest run (left)
    to its slowest (right), a disturbed run as a red cross; each point names its run and
    figure on hover."""
    w, h, pad = 64, 10, 3
    out = ['<svg class="strip" width="%d" height="%d" viewBox="0 0 %d %d">' % (w, h, w, h),
           '<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="#ccc"/>' % (pad, w - pad, h // 2,
                                                                      h // 2)]
    for k, x in enumerate(runs, 1):
        if x is None:
            continue
        xx = pad + (w - 2 * pad) * ((x - lo) / (hi - lo) if hi > lo else 0.5)
        tip = "<title>run %d: %s%s</title>" % (k, ("%%.%df" % digits) % x,
                                               ", disturbed" if k in disturbed else "")
        if k in disturbed:
            out.append('<path class="run disturbed" data-run="%d" d="M%.1f %.1fl4 4m0 -4l-4 '
                       '4" stroke="#c00" stroke-width="1.4">%s</path>'
                       % (k, xx - 2, h / 2 - 2, tip))
        else:
            out.append('<circle class="run" data-run="%d" cx="%.1f" cy="%.1f" r="2" '
                       'fill="#036" fill-opacity="0.6">%s</circle>' % (k, xx, h / 2, tip))
    out.append("</svg>")
    return "".join(out)


def runs_html(runs, lo, hi, disturbed, digits):
    """A cell's runs: the strip, and beside it each run's figure in the order the runs
    were made, a disturbed one marked in text too, so that a print or a screenshot keeps
    what hovering shows."""
    if not any(x is not None for x in runs):
        return ""
    figs = []
    for k, x in enumerate(runs, 1):
        if x is None:
            continue
        text = ("%%.%df" % digits) % x
        if k in disturbed:
            figs.append('<span class="fig disturbed" data-run="%d">%s%s</span>'
                        % (k, text, DISTURBED))
        else:
            figs.append('<span class="fig" data-run="%d">%s</span>' % (k, text))
    return '<div class="runs">%s <span class="figs">%s</span></div>' % (
        strip_svg(runs, lo, hi, disturbed, digits), " ".join(figs))


def cell_html(parts, strip=""):
    if parts is None:
        return "<td></td>"
    if "absent" in parts:
        return '<td class="absent">%s</td>' % esc(parts["absent"])
    text = esc(parts["figure"])
    if parts["fastest"] and parts["figure"]:
        text = "<strong>%s</strong>" % text
    if parts["wrong"]:
        text += ' <span class="wrong">%s</span>' % esc(parts["wrong"])
    if parts["uncertainty"]:
        text += ' <span class="unc">%s</span>' % esc(parts["uncertainty"])
    if parts["spread"]:
        text += ' <span class="spread">%s</span>' % esc(parts["spread"])
    if parts["ratio"] is not None:
        text += ' <span class="ratio">×%s%s</span>' % (
            esc(parts["ratio"]), " " + esc(parts["interval"]) if parts["interval"] else "")
    if parts["verdict"]:
        text += ' <span class="verdict %s">%s</span>' % (
            {"faster": "faster", "slower": "slower"}.get(parts["decided"], "none"),
            esc(parts["verdict"]))
    return "<td>%s%s</td>" % (text, strip)


def build_row(shown, scale):
    """The header's second row: under each column's name, the compiler and configuration
    its program printed, so that a table read alone says what each column is."""
    return ('<tr class="build"><th scope="row">built with</th>%s%s</tr>'
            % ("".join('<th scope="col" class="build">%s</th>' % "<br>".join(
                esc(x) for x in tables.column_build(c)) for c in shown),
               "<th></th>" if scale else ""))


def has_strips(data, shown, key):
    # One column of one run has nothing a strip could show beside its figure.
    alone = len(shown) == 1 and shown[0]["runs"] == 1 and not shown[0].get("disturbed")
    return not alone and bool(strip_words(data, shown, key))


def table_html(data, key, heading, digits, ratio, shown):
    """The table under its short heading (its title and figure); what its cells show
    stands in its key (key_html), beside it."""
    strips = has_strips(data, shown, key)
    out = ['<table class="cmp" id="table-%s">' % key,
           "<caption>%s</caption>" % esc(heading),
           '<thead><tr><th scope="col">kernel</th>'
           + "".join('<th scope="col">%s</th>' % esc(tables.column_title(c)) for c in shown)
           + ('<th scope="col" class="scale">strips from, to</th>' if strips else "")
           + "</tr>" + build_row(shown, bool(strips)) + "</thead>", "<tbody>"]
    for r in data["rows"]:
        every = [x for c in shown for x in ((r["cells"].get(c["name"]) or {}).get(
            key + "_runs") or []) if x is not None]
        cells = []
        for c in shown:
            v = r["cells"].get(c["name"])
            runs = (v or {}).get(key + "_runs") or []
            strip = runs_html(runs, min(every), max(every), c.get("disturbed") or [],
                              digits) if every and strips else ""
            cells.append(cell_html(tables.cell(v, key, digits, ratio,
                                               r.get("absent", {}).get(c["name"])), strip))
        # The row's one scale: every strip of the row runs from its fastest run to its
        # slowest.
        scale = ('<td class="scale">%s to %s</td>'
                 % tuple(("%%.%df" % digits) % x for x in (min(every), max(every)))
                 if every and strips else '<td class="scale"></td>' if strips else "")
        out.append('<tr><th scope="row">%s</th>%s%s</tr>' % (esc(tables.row_title(r)),
                                                            "".join(cells), scale))
    out.append("</tbody></table>")
    return "\n".join(out)


def strip_words(data, shown, key):
    """What the table's strips and run figures are, for its key."""
    if not any((v or {}).get(key + "_runs") for r in data["rows"] for v in r["cells"].values()):
        return ""
    return ("under each figure, its runs in the order they were made, each a point on "
            "a strip from the row's fastest run (left) to its slowest (right), both written "
            "at the row's end; %s a disturbed run (a red cross on the strip)"
            % DISTURBED)


def short_heading(data, key):
    """A table's heading above it: its title and which figure of the runs its cells
    are."""
    title, items, _ = tables.heading(data, key)
    return "%s (%s)" % (title, items[0])


def key_items(data, key, shown, first=False):
    """The table's key, item by item: what its cells show and how to read them (the
    rest of its heading), its strips, and on the first table how to name a column. A
    note on the cells is one more item here."""
    _, items, sentences = tables.heading(data, key)
    out = items[1:] + sentences
    if has_strips(data, shown, key):
        out.append(strip_words(data, shown, key))
    if first and "--label" not in ((data.get("made_by") or {}).get("command") or ""):
        out.append('--label NAME=FILE gives a column a name of its own (--label "GCC '
                   '12=FILE")')
    return out


def key_html(data, key, shown, first=False):
    items = key_items(data, key, shown, first)
    return '<ul class="key" id="key-%s">%s</ul>' % (key, "".join(
        "<li>%s</li>" % esc(x) for x in items))


def legend_name(c):
    """A column as the charts' legends name it: its name, its compiler and its machine,
    the three things two columns differ in."""
    cpu = (c.get("context") or {}).get("processor")
    built = [x for x in [(c.get("compiler") or "").rstrip(", ")] if x]
    said = "; ".join(built + ([cpu] if cpu else []))
    return "%s (%s)" % (c["name"], said) if said else c["name"]


def chart_key(data, ns=False):
    """The figure the chart shows: that of the first table, which it stands beside,
    unless that table is of TSC ticks that do not run at one rate; then the figure the
    columns are compared in, and its title says so (chart_title)."""
    first = tables.kinds(data, ns)[0]
    if first == "ticks" and data.get("basis", "ticks") != "ticks":
        return data["basis"]
    return first


def chart_title(data, ns=False):
    key = chart_key(data, ns)
    title = "%s, lower is faster" % tables.KINDS[key][0]
    first = tables.kinds(data, ns)[0]
    if key != first:
        title += "; not the figure of the table beside it (%s), whose ticks do not run " \
                 "at one rate" % tables.KINDS[first][0]
    return title


# What the charts' points and axes mean, said on the chart itself: points, since the
# figures span two decades and a bar's length on a logarithmic axis means nothing.
AXIS_WORDS = ("each point a cell's figure, on a logarithmic axis: equal distances are "
              "equal ratios")


def ratio_title(data):
    return "ratio to %s's figure, lower is faster (logarithmic axis; the line at 1.00 " \
           "is as fast as %s)" % (data["baseline"], data["baseline"])


def ratio_words(data):
    """What a ratio's whisker is, or None while no cell has an interval."""
    cells = [v for r in data["rows"] for v in r["cells"].values() if v]
    if not any(interval(v) for v in cells):
        return None
    # The confidence each interval takes: more than --confidence under a stop rule's
    # split or --whole-table.
    v = data.get("verdicts") or {}
    confidence = v.get("each", v.get("confidence"))
    return "whiskers: the ratio's %sinterval; none where fewer than two rounds pair up" % (
        "%g %% " % confidence if confidence else "")


def interval(v):
    """(low, high) of a cell's ratio, or None."""
    lo, hi = (v or {}).get("ratio_low"), (v or {}).get("ratio_high")
    if isinstance(lo, (int, float)) and isinstance(hi, (int, float)) and 0 < lo <= hi:
        return lo, hi
    return None


def ticks_between(lo, hi):
    """The axis's labelled values: 1, 2 and 5 times each power of ten from lo to hi."""
    out = []
    e = math.floor(math.log10(lo))
    while 10 ** e <= hi * 1.0001:
        for m in (1, 2, 5):
            v = m * 10 ** e
            if lo * 0.9999 <= v <= hi * 1.0001:
                out.append(v)
        e += 1
    return out


def axis(values):
    """(lo, hi) of a logarithmic axis for `values`: from the last of 1, 2, 5 times a
    power of ten below the smallest to the first above the largest with room for its
    label, so that the axis has a labelled value at each end."""
    small, large = min(values) / 1.02, max(values) * 1.05
    e = math.floor(math.log10(small))
    lo = max(m * 10 ** e for m in (1, 2, 5) if m * 10 ** e <= small)
    e = math.floor(math.log10(large))
    hi = min(m * 10 ** e for m in (1, 2, 5, 10) if m * 10 ** e >= large)
    return lo, hi


def label(v):
    return ("%g" % v) if v >= 1 else ("%.2g" % v)


def figure_points(data, key, shown):
    """(kernel row, column, value, low, high) of the figures' chart: each cell's figure,
    its whisker from the fastest run to the slowest."""
    out = []
    for r in data["rows"]:
        for c in shown:
            v = r["cells"].get(c["name"])
            if v is None or not v.get(key) or v[key] <= 0:
                continue
            rng = v.get(key + "_range") if v["runs"] > 1 else None
            out.append((r, c, v[key], v.get("ticks"), rng[0] if rng else None,
                        rng[1] if rng else None))
    return out


# The verdicts' colours in the ratio chart, as in the table's cells, and the mark each
# draws beside its ratio: a mark of its own per verdict, used for nothing else.
VERDICT_CLASS = {"faster": "faster", "slower": "slower"}
VERDICT_MARK = {"faster": "▼", "slower": "▲"}
NO_VERDICT_MARK = "○"


def verdict_mark(verdict):
    return VERDICT_MARK.get(verdict, NO_VERDICT_MARK)


def ratio_verdicts(data, shown):
    """{(kernel, column): its verdict} of each cell of the ratio chart that has one."""
    return {(r["kernel"], c["name"]): v["verdict"] for r in data["rows"] for c in shown
            for v in [r["cells"].get(c["name"])]
            if c["name"] != data["baseline"] and v and v.get("verdict")}


def ratio_chart_words(data, said):
    """What the ratio chart's whiskers and marks are (the page's and --chart's)."""
    words = ratio_words(data) or "each point a cell's ratio; no interval to draw"
    if said:
        words += "; beside each ratio its verdict: %s slower, %s faster, %s %s" % (
            VERDICT_MARK["slower"], VERDICT_MARK["faster"], NO_VERDICT_MARK,
            " or ".join(sorted({v for v in said.values() if v not in VERDICT_MARK}))
            or "no difference found")
    return words


def ratio_points(data, shown):
    """The same for the ratios' chart: each cell's ratio to the baseline, its whisker
    the ratio's interval where the cell has one; not the baseline's own column."""
    out = []
    for r in data["rows"]:
        for c in shown:
            v = r["cells"].get(c["name"])
            if c["name"] == data["baseline"] or not v or not v.get("ratio") or v["ratio"] <= 0:
                continue
            iv = interval(v)
            out.append((r, c, v["ratio"], v.get("ticks"),
                        iv[0] if iv else None, iv[1] if iv else None))
    return out


def wrap(text, width=78):
    """`text` in lines of at most `width` characters, broken at spaces: SVG text does
    not wrap."""
    lines = [""]
    for word in text.split(" "):
        if lines[-1] and len(lines[-1]) + 1 + len(word) > width:
            lines.append("")
        lines[-1] += (" " if lines[-1] else "") + word
    return lines


def panel_svg(ident, figure, title, words, rows, shown, points, digits, reference=None,
              legend=True, colours=None, verdicts=None):
    """One chart: a group per kernel, a point per column on a logarithmic axis labelled
    at 1, 2 and 5 times each power of ten, its value written beside it, a whisker
    where the point has one, and a vertical line at `reference`."""
    values = [x for p in points for x in (p[2], p[4], p[5]) if x]
    if reference:
        values.append(reference)
    if not points:
        return ""
    n = len(shown)
    colours = colours or {c["name"]: COLOURS[i % 10] for i, c in enumerate(shown)}
    band, gap = 11, 7
    group = band * n + gap
    # Room for the longest row title at some 6 pixels a character.
    left = max(120, int(5.8 * max(len(r["kernel"]) for r in rows)) + 10)
    heads, lines = wrap(title, 56), wrap(words, 64)
    # A plot narrow enough that the chart stands beside a table of two columns in a
    # window of 1,280 pixels.
    top, plot_w = 24 + 13 * (len(heads) + len(lines)), 230
    plot_h = group * len(rows)
    legend_top = top + plot_h + 24
    height = legend_top + (16 * n + 6 if legend else 0)
    # Room beside each point for its value, and its verdict where there is one.
    width = left + plot_w + (66 if verdicts else 50)
    lo, hi = axis(values)

    def x(v):
        return left + plot_w * (math.log10(v) - math.log10(lo)) / (math.log10(hi)
                                                                  - math.log10(lo))
    out = ['<svg id="%s" width="%d" height="%d" viewBox="0 0 %d %d" role="img" '
           'aria-labelledby="%s-title" data-axis="log" data-figure="%s">'
           % (ident, width, height, width, height, ident, figure),
           '<title id="%s-title">%s: %s</title>' % (ident, esc(title), esc(words)),
           '<rect x="0" y="0" width="%d" height="%d" fill="#fff"/>' % (width, height),
           '<text class="title" x="%d" y="12" font-weight="bold">%s</text>' % (20, "".join(
               '<tspan x="%d" dy="%d">%s</tspan>' % (20, 0 if k == 0 else 13, esc(line))
               for k, line in enumerate(heads))),
           '<text class="axis-words" x="%d" y="%d">%s</text>' % (20, 12 + 13 * len(heads),
                                                                 "".join(
               '<tspan x="%d" dy="%d">%s</tspan>' % (20, 0 if k == 0 else 13, esc(line))
               for k, line in enumerate(lines)))]
    for v in ticks_between(lo, hi):
        xx = x(v)
        major = abs(math.log10(v) - round(math.log10(v))) < 1e-9
        out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="%s"/>'
                   % (xx, xx, top - 4, top + plot_h, "#bbb" if major else "#e4e4e4"))
        out.append('<text class="tick" x="%.1f" y="%d" text-anchor="middle">%s</text>'
                   % (xx, top - 8, label(v)))
    if reference:
        out.append('<line class="reference" x1="%.1f" x2="%.1f" y1="%d" y2="%d" '
                   'stroke="#444" stroke-dasharray="3 2"/>'
                   % (x(reference), x(reference), top - 4, top + plot_h))
    place = {c["name"]: i for i, c in enumerate(shown)}
    for k, r in enumerate(rows):
        y0 = top + group * k + gap / 2
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>'
                   % (left - 6, y0 + band * n / 2 + 4, esc(r["kernel"])))
    for r, c, value, ticks, low, high in points:
        i = place[c["name"]]
        mid = top + group * rows.index(r) + gap / 2 + band * i + band / 2
        tip = x(value) + 5
        if low and high:
            a, b = x(low), x(high)
            out.append('<path class="whisker" data-kernel="%s" data-column="%s" '
                       'data-low="%r" data-high="%r" d="M%.2f %.1fH%.2fM%.2f %.1fV%.1fM%.2f '
                       '%.1fV%.1f" stroke="#222" fill="none"/>'
                       % (esc(r["kernel"]), esc(c["name"]), low, high, a, mid, b, a, mid - 3,
                          mid + 3, b, mid - 3, mid + 3))
            tip = max(tip, b + 2)
        out.append('<circle class="point" cx="%.2f" cy="%.1f" r="4.5" fill="%s" '
                   'data-kernel="%s" data-column="%s" data-ticks="%r" data-value="%r">'
                   '<title>%s, %s: %.*f</title></circle>'
                   % (x(value), mid, colours[c["name"]], esc(r["kernel"]), esc(c["name"]),
                      ticks, value, esc(r["kernel"]), esc(c["name"]), digits, value))
        said = (verdicts or {}).get((r["kernel"], c["name"]))
        out.append('<text class="value" x="%.1f" y="%.1f">%.*f%s</text>'
                   % (tip + 1, mid + 3.5, digits, value, (
                       ' <tspan class="verdict %s" data-kernel="%s" data-column="%s">%s'
                       '<title>%s</title></tspan>' % (
                           VERDICT_CLASS.get(said, "none"), esc(r["kernel"]), esc(c["name"]),
                           verdict_mark(said), esc(said))) if said else ""))
    if legend:
        for i, c in enumerate(shown):
            yy = legend_top + 16 * i
            out.append('<rect class="swatch" x="%d" y="%d" width="12" height="12" '
                       'fill="%s"/><text class="legend" x="%d" y="%d">%s</text>'
                       % (20, yy, colours[c["name"]], 38, yy + 10, esc(legend_name(c))))
    out.append("</svg>")
    return "\n".join(out)


def chart_svg(data, ns=False):
    """The figures' chart, and with a baseline the ratios' chart under it: points, one
    group per kernel, one point per column, on logarithmic axes, since the kernels'
    figures span two decades; each point's value beside it, and whiskers: from the
    fastest run to the slowest, and the ratio's interval."""
    shown = [c for c in data["columns"] if c["status"] == "measured"]
    key = chart_key(data, ns)
    figures = panel_svg("chart", key, chart_title(data, ns), AXIS_WORDS + (
        "; whiskers from the fastest run to the slowest" if any(c["runs"] > 1 for c in shown)
        else ""), data["rows"], shown, figure_points(data, key, shown), tables.KINDS[key][1])
    if not figures or data["baseline"] is None:
        return figures
    others = [c for c in shown if c["name"] != data["baseline"]]
    said = ratio_verdicts(data, shown)
    ratios = panel_svg("ratios", "ratio", ratio_title(data), ratio_chart_words(data, said),
                       data["rows"], others, ratio_points(data, shown), 2, reference=1.0,
                       legend=False, colours={c["name"]: COLOURS[i % 10]
                                              for i, c in enumerate(shown)},
                       verdicts=said)
    return figures + ("\n" + ratios if ratios else "")


def caption(data, made, ns=False):
    """The chart's caption: what it shows, when it was made, on which machines."""
    shown = [c for c in data["columns"] if c["status"] == "measured"]
    machines = []
    for c in shown:
        ctx = c.get("context") or {}
        m = ", ".join(x for x in (ctx.get("processor"), ("host %s" % ctx["host"])
                                  if "host" in ctx else None,
                                  ("TSC %.0f MHz" % ctx["tsc_mhz"]) if "tsc_mhz" in ctx
                                  else None) if x)
        if m and m not in machines:
            machines.append(m)
    runs = sorted({r.get("date") for c in shown
                   for r in (c.get("context") or {}).get("runs", []) if r.get("date")})
    when = ("runs of %s" % runs[0][:10] if runs and runs[0][:10] == runs[-1][:10]
            else "runs of %s to %s" % (runs[0][:10], runs[-1][:10]) if runs
            else "made %s" % made[:10])
    key = chart_key(data, ns)
    # str.capitalize() would lower the rest too: "Tsc ticks".
    title = tables.KINDS[key][0]
    text = "%s, the %s%s; %s; %s." % (
        title[0].upper() + title[1:], tables.figure_words(data),
        "; whiskers from the fastest run to the slowest" if any(c["runs"] > 1 for c in shown)
        else " (one run each: no spread)", when,
        "; ".join(machines) if machines else "machine not recorded")
    return text


def column_html(c):
    if c["status"] != "measured":
        return "<li><code>%s</code>: %s</li>" % (esc(c["name"]), esc(c["status"]))
    parts = ["<code>%s</code>: %s" % (esc(c["name"]), esc(tables.describe(c)))]
    if c.get("partial"):
        parts.append('<div class="warning">partial: %s</div>' % esc(c["partial"]))
    ctx = c.get("context")
    if ctx:
        parts.append('<div class="machine">%s</div>' % esc(context.describe(ctx)))
        if "program" in ctx:
            digest = (" sha256 <code>%s</code>" % esc(ctx["sha256"])) if "sha256" in ctx else ""
            parts.append('<div class="machine">program <code>%s</code>%s</div>'
                         % (esc(tables.program(ctx)), digest))
        for k, run in enumerate(ctx.get("runs", []), 1):
            parts.append('<div class="runs">%s</div>' % esc(tables.run_line(k, run)))
    if c.get("not_run"):
        parts.append('<div class="machine">not run: %s</div>' % esc(tables.not_run(c)))
    for w in c.get("warnings", []):
        parts.append('<div class="warning">warning: %s</div>' % esc(w))
    return "<li>%s</li>" % "\n".join(parts)


def version_words(version):
    return "korvel %s" % version if version else "korvel version unknown"


def made_html(data, made):
    """When and by what command the page was made, from which version of the tool's
    tree, and the commands that made its runs where their contexts record them: what a
    reader needs to make it again."""
    by = data.get("made_by") or {}
    command = by.get("command") or "a command not recorded"
    short = short_command(command, data)
    if short == command:
        out = ['<p>Made <time>%s</time> by <code id="command">%s</code> (<span id="version">'
               '%s</span>).</p>' % (esc(made), esc(command),
                                    esc(version_words(by.get("version"))))]
    else:
        # The saved files summed up; the whole command, to run again, one click away.
        out = ['<p>Made <time>%s</time> by <code>%s</code> (<span id="version">%s</span>).'
               '</p><details class="command"><summary>the whole command</summary>'
               '<code id="command">%s</code></details>'
               % (esc(made), esc(short), esc(version_words(by.get("version"))),
                  esc(command))]
    runs = [r for c in data["columns"] for r in (c.get("context") or {}).get("runs", [])]
    made_runs = list(dict.fromkeys((r["command"], r.get("version")) for r in runs
                                   if r.get("command")))
    missing = len([r for r in runs if not r.get("command")])
    if made_runs == [(by.get("command"), by.get("version"))] and not missing:
        out.append('<p id="runs-made-by">Its runs were made by the same command.</p>')
    elif made_runs:
        out.append('<p id="runs-made-by">Its runs were made by %s%s.</p>' % (
            "; ".join('<code class="command">%s</code> (%s)' % (esc(cmd),
                                                                esc(version_words(v)))
                      for cmd, v in made_runs),
            "; %d of its %d runs do not record theirs" % (missing, len(runs))
            if missing else ""))
    elif runs:
        out.append('<p id="runs-made-by">Its runs do not record the command that made '
                   'them.</p>')
    return '<div class="made" id="made">%s</div>' % "".join(out)


def short_command(command, data):
    """The command with the files --from names summed up ("--from 20 files: 12 runs of
    4 columns, from runs/"), where they are more than a line holds; else as it is."""
    try:
        words = shlex.split(command)
    except ValueError:
        return command
    if "--from" not in words:
        return command
    at = words.index("--from") + 1
    end = next((k for k in range(at, len(words)) if words[k].startswith("--")), len(words))
    given = words[at:end]
    if len(given) <= 4:
        return command
    runs = [f for f in given if not f.endswith(".context.json")]
    folders = sorted({os.path.dirname(f) or "." for f in given})
    where = (folders[0] + "/" if len(folders) == 1
             else "%d folders" % len(folders))
    summed = "[%d files: %d run%s of %d column%s, from %s]" % (
        len(given), len(runs), "" if len(runs) == 1 else "s", len(data["columns"]),
        "" if len(data["columns"]) == 1 else "s", where)
    return shlex.join(words[:at]) + " " + summed + (
        " " + shlex.join(words[end:]) if words[end:] else "")


def summary_html(data):
    """The count of verdicts against the baseline, and the control's noise, heading the
    page."""
    lines = tables.summary_lines(data)
    return ['<p class="note summary" id="summary">%s</p>' % esc(x) for x in lines[:1]] + \
        ['<p class="note summary">%s</p>' % esc(x) for x in lines[1:]]


def render(data, ns, made):
    """The page; `made` (the time it was made) is the one part that two pages of the same
    runs do not share, and stands in its own element."""
    shown = [c for c in data["columns"] if c["status"] == "measured"]
    body = ["<h1>korvel: cost per element, lower is faster</h1>"]
    # A column failed, cut short or missing runs is said first, before any figure.
    failed = ["%s: %s" % (c["name"], c["status"]) for c in data["columns"]
              if c["status"] != "measured"]
    failed += ["%s is partial: %s" % (c["name"], c["partial"]) for c in shown
               if c.get("partial")]
    if failed:
        body.append('<ul class="warning" id="failed">%s</ul>'
                    % "".join("<li>%s</li>" % esc(w) for w in failed))
    body += summary_html(data) if shown else []
    body.append(made_html(data, made))
    note = tables.noise_note(data) if shown else None
    if note:
        body.append('<p class="note" id="noise">%s</p>' % esc(note))
    warnings = ["%s: %s" % (c["name"], w) for c in data["columns"]
                for w in c.get("warnings", [])]
    warnings += ["%s is partial: %s" % (c["name"], c["partial"]) for c in shown
                 if c.get("partial")]
    if warnings:
        body.append('<ul class="warning" id="warnings">%s</ul>'
                    % "".join("<li>warning: %s</li>" % esc(w) for w in warnings))
    for line in tables.sitting_notes(data) if shown else []:
        body.append('<p class="note sitting">%s</p>' % esc(line))
    if shown:
        made_tables = [(key, table_html(data, key, short_heading(data, key), digits, ratio,
                                        shown))
                for key, _, digits, ratio in tables.tables(data, ns)]
        svg = chart_svg(data, ns)
        # The first table with its key and the chart beside it; each other table with
        # its own key.
        key, first = made_tables[0]
        side = [key_html(data, key, shown, first=True)]
        if svg:
            side.append('<figure>%s<figcaption>%s</figcaption></figure>'
                        % (svg, esc(caption(data, made, ns))))
        body.append('<div class="top">%s\n<div class="side">%s</div></div>'
                    % (first, "\n".join(side)))
        for key, table in made_tables[1:]:
            body.append('<div class="top">%s\n<div class="side">%s</div></div>'
                        % (table, key_html(data, key, shown)))
    else:
        body.append("<p>No column measured anything.</p>")
    body.append("<h2>Columns</h2>")
    body.append('<ul class="columns">%s</ul>' % "\n".join(column_html(c)
                                                         for c in data["columns"]))
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>korvel comparison</title>\n<style>%s</style>\n</head>\n<body>\n%s\n"
            "</body>\n</html>\n" % (STYLE, "\n".join(body)))
