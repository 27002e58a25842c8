"""The comparison as one HTML page that needs nothing else: its style inline, the chart
an inline SVG drawn from the same data as the table, no script, no link to anything, so
that it reads the same sent by mail, opened from a disk or in a browser with no network.
The chart stands beside the first table, so that a window of a laptop's size shows the
figures, their ratios and spreads, and the chart at once."""

import html
import math

from . import context, tables

# Matplotlib's tab10, the colours of --chart, so that a column keeps its colour.
COLOURS = ("#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22", "#17becf")

STYLE = """
body { font: 14px/1.4 sans-serif; margin: 1em 1.5em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 .2em; } h2 { font-size: 1.1em; margin-top: 1.6em; }
.top { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
table.cmp { border-collapse: collapse; margin: .6em 0; }
table.cmp caption { text-align: left; font-weight: bold; padding-bottom: .4em;
  max-width: 44em; }
table.cmp th, table.cmp td { border: 1px solid #ccc; padding: .1em .5em; }
table.cmp td { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.cmp thead th { background: #f0f0f0; }
table.cmp tbody th { text-align: left; font-weight: normal; font-family: monospace; }
.spread, .unc { color: #777; font-size: .9em; }
.ratio { color: #036; }
.verdict.faster { color: #060; } .verdict.slower { color: #a00; }
.verdict.none { color: #777; }
.made { color: #777; font-size: .9em; margin: 0; }
.note { background: #fff6d8; border: 1px solid #e8d48a; padding: .3em .6em; margin: .5em 0;
  max-width: 60em; }
ul.columns li { margin-bottom: .5em; }
.machine, .runs { color: #444; font-size: .95em; }
.warning { color: #b00; }
.wrong { color: #b00; font-weight: bold; }
td.absent { color: #777; font-size: .9em; text-align: left; }
code { font-family: monospace; }
figure { margin: .6em 0 0; }
figcaption { color: #444; font-size: .9em; max-width: 40em; }
svg text { font: 11px sans-serif; fill: #222; }
svg text.value { font-size: 10px; fill: #333; }
svg.strip { vertical-align: middle; margin-left: .4em; }
"""


def esc(x):
    return html.escape(str(x), quote=True)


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


def table_html(data, key, heading, digits, ratio, shown):
    out = ['<table class="cmp" id="table-%s">' % key,
           "<caption>%s</caption>" % esc(heading),
           '<thead><tr><th scope="col">kernel</th>'
           + "".join('<th scope="col">%s</th>' % esc(tables.column_title(c)) for c in shown)
           + "</tr></thead>", "<tbody>"]
    for r in data["rows"]:
        every = [x for c in shown for x in ((r["cells"].get(c["name"]) or {}).get(
            key + "_runs") or []) if x is not None]
        cells = []
        for c in shown:
            v = r["cells"].get(c["name"])
            runs = (v or {}).get(key + "_runs") or []
            strip = strip_svg(runs, min(every), max(every), c.get("disturbed") or [],
                              digits) if len([x for x in runs if x is not None]) > 1 else ""
            cells.append(cell_html(tables.cell(v, key, digits, ratio,
                                               r.get("absent", {}).get(c["name"])), strip))
        out.append('<tr><th scope="row">%s</th>%s</tr>' % (esc(tables.row_title(r)),
                                                          "".join(cells)))
    out.append("</tbody></table>")
    return "\n".join(out)


def legend_name(c):
    cpu = (c.get("context") or {}).get("processor")
    return "%s (%s)" % (c["name"], cpu) if cpu else c["name"]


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
    title = "%s, lower is faster (logarithmic axis)" % tables.KINDS[key][0]
    first = tables.kinds(data, ns)[0]
    if key != first:
        title += "; not the figure of the table beside it (%s), whose ticks do not run " \
                 "at one rate" % tables.KINDS[first][0]
    return title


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
    """(lo, hi) of a logarithmic axis for `values`: from the power of ten at or below the
    smallest to the first of 1, 2, 5 times a power of ten above the largest with room
    for its label."""
    lo = 10 ** math.floor(math.log10(min(values)))
    hi = max(values) * 1.05
    for m in (1, 2, 5, 10):
        step = m * 10 ** math.floor(math.log10(hi))
        if step >= hi:
            return lo, step
    return lo, hi


def label(v):
    return ("%g" % v) if v >= 1 else ("%.2g" % v)


def chart_svg(data, ns=False):
    """Horizontal bars, one group per kernel, one bar per column, on a logarithmic axis
    labelled at 1, 2 and 5 times each power of ten across the range, since the kernels'
    figures span two decades; each bar's value beside it, and with more than one run a
    whisker from its fastest run to its slowest."""
    shown = [c for c in data["columns"] if c["status"] == "measured"]
    rows = data["rows"]
    key = chart_key(data, ns)
    values = []
    for r in rows:
        for v in r["cells"].values():
            if v and v.get(key):
                values += [v[key]] + list(v.get(key + "_range") or [])
    values = [x for x in values if x > 0]
    if not shown or not values:
        return ""
    n = len(shown)
    bar, gap = 11, 7
    group = bar * n + gap
    # Room for the longest row title at some 6 pixels a character.
    left = max(120, int(6.2 * max(len(tables.row_title(r)) for r in rows)) + 10)
    top, plot_w = 34, 320
    plot_h = group * len(rows)
    legend_top = top + plot_h + 34
    height = legend_top + 16 * n + 6
    width = left + plot_w + 60
    lo, hi = axis(values)

    def x(v):
        return left + plot_w * (math.log10(v) - math.log10(lo)) / (math.log10(hi)
                                                                  - math.log10(lo))
    title = chart_title(data, ns)
    out = ['<svg id="chart" width="%d" height="%d" viewBox="0 0 %d %d" role="img" '
           'aria-labelledby="chart-title" data-figure="%s">' % (width, height, width, height,
                                                                key),
           '<title id="chart-title">%s</title>' % esc(title),
           '<rect x="0" y="0" width="%d" height="%d" fill="#fff"/>' % (width, height),
           '<text x="%d" y="14" font-weight="bold">%s</text>' % (left, esc(title))]
    for v in ticks_between(lo, hi):
        xx = x(v)
        major = abs(math.log10(v) - round(math.log10(v))) < 1e-9
        out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="%s"/>'
                   % (xx, xx, top - 4, top + plot_h, "#bbb" if major else "#e4e4e4"))
        out.append('<text class="tick" x="%.1f" y="%d" text-anchor="middle">%s</text>'
                   % (xx, top - 8, label(v)))
    for k, r in enumerate(rows):
        y0 = top + group * k + gap / 2
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>'
                   % (left - 6, y0 + bar * n / 2 + 4, esc(tables.row_title(r))))
        for i, c in enumerate(shown):
            v = r["cells"].get(c["name"])
            if v is None or not v.get(key) or v[key] <= 0:
                continue
            yy = y0 + bar * i
            end = x(v[key])
            out.append('<rect class="bar" x="%d" y="%.1f" width="%.2f" height="%d" '
                       'fill="%s" data-kernel="%s" data-column="%s" data-ticks="%r" '
                       'data-value="%r"><title>%s, %s: %.2f</title></rect>'
                       % (left, yy, end - left, bar - 1, COLOURS[i % 10], esc(r["kernel"]),
                          esc(c["name"]), v["ticks"], v[key], esc(r["kernel"]),
                          esc(c["name"]), v[key]))
            tip = end
            rng = v.get(key + "_range")
            if rng and v["runs"] > 1:
                a, b = x(rng[0]), x(rng[1])
                mid = yy + (bar - 1) / 2
                out.append('<path class="whisker" d="M%.1f %.1fH%.1fM%.1f %.1fV%.1fM%.1f '
                           '%.1fV%.1f" stroke="#222" fill="none"/>'
                           % (a, mid, b, a, mid - 3, mid + 3, b, mid - 3, mid + 3))
                tip = max(tip, b)
            out.append('<text class="value" x="%.1f" y="%.1f">%s</text>'
                       % (tip + 3, yy + bar - 2, ("%%.%df" % tables.KINDS[key][1]) % v[key]))
    for i, c in enumerate(shown):
        yy = legend_top + 16 * i
        out.append('<rect class="swatch" x="%d" y="%d" width="12" height="12" fill="%s"/>'
                   '<text class="legend" x="%d" y="%d">%s</text>'
                   % (20, yy, COLOURS[i % 10], 38, yy + 10, esc(legend_name(c))))
    out.append("</svg>")
    return "\n".join(out)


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


def render(data, ns, made):
    """The page; `made` (the time it was made) is the one part that two pages of the same
    runs do not share, and stands in its own element."""
    shown = [c for c in data["columns"] if c["status"] == "measured"]
    body = ["<h1>korvel: cost per element, lower is faster</h1>",
            '<p class="made">Made by korvel-compare <time>%s</time>.</p>' % esc(made)]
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
        made_tables = [table_html(data, key, heading, digits, ratio, shown)
                       for key, heading, digits, ratio in tables.tables(data, ns)]
        svg = chart_svg(data, ns)
        top = [made_tables[0]]
        if svg:
            top.append('<figure>%s<figcaption>%s</figcaption></figure>'
                       % (svg, esc(caption(data, made, ns))))
        body.append('<div class="top">%s</div>' % "\n".join(top))
        body += made_tables[1:]
    else:
        body.append("<p>No column measured anything.</p>")
    body.append("<h2>Columns</h2>")
    body.append('<ul class="columns">%s</ul>' % "\n".join(column_html(c)
                                                         for c in data["columns"]))
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>korvel comparison</title>\n<style>%s</style>\n</head>\n<body>\n%s\n"
            "</body>\n</html>\n" % (STYLE, "\n".join(body)))
