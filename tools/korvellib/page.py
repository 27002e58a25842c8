"""The comparison as one HTML page that needs nothing else: its style inline, the chart
an inline SVG drawn from the same data as the table, no script, no link to anything, so
that it reads the same sent by mail, opened from a disk or in a browser with no network."""

import html
import math

from . import context, tables

# Matplotlib's tab10, the colours of --chart, so that a column keeps its colour.
COLOURS = ("#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22", "#17becf")

STYLE = """
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.1em; margin-top: 1.6em; }
table.cmp { border-collapse: collapse; margin: 1.2em 0; }
table.cmp caption { text-align: left; font-weight: bold; padding-bottom: .4em; }
table.cmp th, table.cmp td { border: 1px solid #ccc; padding: .2em .6em; }
table.cmp td { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.cmp thead th { background: #f0f0f0; }
table.cmp tbody th { text-align: left; font-weight: normal; font-family: monospace; }
.spread { color: #777; font-size: .9em; }
.noise { color: #a60; }
.made { color: #777; font-size: .9em; }
ul.columns li { margin-bottom: .5em; }
.machine, .runs { color: #444; font-size: .95em; }
.warning { color: #b00; }
code { font-family: monospace; }
svg text { font: 11px sans-serif; fill: #222; }
"""


def esc(x):
    return html.escape(str(x), quote=True)


def cell_html(parts):
    if parts is None:
        return "<td></td>"
    figure, fastest, noise, spread = parts
    if figure == "-":
        return "<td>-</td>"
    text = "<strong>%s</strong>" % figure if fastest else figure
    if noise:
        text = '<span class="noise">~</span>' + text
    if spread:
        text += ' <span class="spread">%s</span>' % esc(spread)
    return "<td>%s</td>" % text


def table_html(data, key, heading, digits, ratio, names):
    out = ['<table class="cmp" id="table-%s">' % key,
           "<caption>%s</caption>" % esc(heading),
           '<thead><tr><th scope="col">kernel</th>'
           + "".join('<th scope="col">%s</th>' % esc(n) for n in names) + "</tr></thead>",
           "<tbody>"]
    for r in data["rows"]:
        cells = [cell_html(tables.cell(r["cells"].get(n), key, digits, ratio)) for n in names]
        out.append('<tr><th scope="row">%s</th>%s</tr>' % (esc(tables.row_title(r)),
                                                          "".join(cells)))
    out.append("</tbody></table>")
    return "\n".join(out)


def legend_name(c):
    cpu = (c.get("context") or {}).get("processor")
    return "%s (%s)" % (c["name"], cpu) if cpu else c["name"]


def chart_svg(data):
    """A grouped bar chart on a logarithmic axis: one bar per cell of the ticks table."""
    shown = [c for c in data["columns"] if c["status"] == "measured"]
    rows = data["rows"]
    values = [v["ticks"] for r in rows for v in r["cells"].values() if v and v["ticks"] > 0]
    if not shown or not values:
        return ""
    n = len(shown)
    group = max(28, 10 * n + 10)
    left, top, plot_h = 60, 20, 320
    width = left + group * len(rows) + 20
    legend_top = top + plot_h + 130
    height = legend_top + 18 * n + 10
    lo = 10 ** math.floor(math.log10(min(values)))
    hi = 10 ** math.ceil(math.log10(max(values)))
    if hi <= lo:
        hi = lo * 10

    def y(v):
        return top + plot_h * (1 - (math.log10(v) - math.log10(lo))
                               / (math.log10(hi) - math.log10(lo)))

    out = ['<svg id="chart" width="%d" height="%d" '
           'viewBox="0 0 %d %d" role="img" aria-labelledby="chart-title">'
           % (width, height, width, height),
           '<title id="chart-title">TSC ticks per element, lower is faster '
           '(logarithmic axis)</title>',
           '<rect x="0" y="0" width="%d" height="%d" fill="#fff"/>' % (width, height)]
    decade = lo
    while decade <= hi * 1.0001:
        for m in (1, 2, 5):
            v = decade * m
            if v > hi * 1.0001:
                break
            yy = y(v)
            out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="%s"/>'
                       % (left, width - 20, yy, yy, "#bbb" if m == 1 else "#eee"))
            if m == 1 or hi / lo <= 100:
                out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>'
                           % (left - 6, yy + 4, ("%g" % v)))
        decade *= 10
    out.append('<text x="14" y="%d" transform="rotate(-90 14 %d)" text-anchor="middle">'
               'TSC ticks per element (log scale)</text>' % (top + plot_h // 2,
                                                            top + plot_h // 2))
    bar = (group - 8) / n
    for k, r in enumerate(rows):
        x0 = left + group * k + 4
        for i, c in enumerate(shown):
            v = r["cells"].get(c["name"])
            if v is None or v["ticks"] <= 0:
                continue
            yy = y(v["ticks"])
            out.append('<rect class="bar" x="%.2f" y="%.2f" width="%.2f" height="%.2f" '
                       'fill="%s" data-kernel="%s" data-column="%s" data-ticks="%r">'
                       '<title>%s, %s: %.2f</title></rect>'
                       % (x0 + bar * i, yy, bar, top + plot_h - yy, COLOURS[i % 10],
                          esc(r["kernel"]), esc(c["name"]), v["ticks"], esc(r["kernel"]),
                          esc(c["name"]), v["ticks"]))
        cx = left + group * k + group / 2
        out.append('<text x="%.1f" y="%d" text-anchor="end" transform="rotate(-45 %.1f %d)">'
                   "%s</text>" % (cx, top + plot_h + 14, cx, top + plot_h + 14,
                                  esc(tables.row_title(r))))
    for i, c in enumerate(shown):
        yy = legend_top + 18 * i
        out.append('<rect class="swatch" x="%d" y="%d" width="12" height="12" fill="%s"/>'
                   '<text class="legend" x="%d" y="%d">%s</text>'
                   % (left, yy, COLOURS[i % 10], left + 18, yy + 10, esc(legend_name(c))))
    out.append("</svg>")
    return "\n".join(out)


def column_html(c):
    if c["status"] != "measured":
        return "<li><code>%s</code>: %s</li>" % (esc(c["name"]), esc(c["status"]))
    parts = ["<code>%s</code>: %s" % (esc(c["name"]), esc(tables.describe(c)))]
    ctx = c.get("context")
    if ctx:
        parts.append('<div class="machine">%s</div>' % esc(context.describe(ctx)))
        if "program" in ctx:
            parts.append('<div class="machine">program <code>%s</code>%s</div>'
                         % (esc(ctx["program"]), (" sha256 <code>%s</code>" % esc(ctx["sha256"]))
                            if "sha256" in ctx else ""))
        for k, run in enumerate(ctx.get("runs", []), 1):
            parts.append('<div class="runs">%s</div>' % esc(run_line(k, run)))
    for w in c.get("warnings", []):
        parts.append('<div class="warning">warning: %s</div>' % esc(w))
    return "<li>%s</li>" % "\n".join(parts)


def run_line(k, run):
    bits = ["run %d" % k]
    if "date" in run:
        bits.append(run["date"])
    for key, what in (("load_before", "load before"), ("load_after", "after")):
        if key in run:
            bits.append("%s %s" % (what, " ".join("%.2f" % x for x in run[key])))
    return ", ".join(bits)


def render(data, ns, made):
    """The page; `made` (the time it was made) is the one part that two pages of the same
    runs do not share, and stands in its own element."""
    shown = [c["name"] for c in data["columns"] if c["status"] == "measured"]
    body = ["<h1>korvel: cost per element, lower is faster</h1>",
            '<p class="made">Made by korvel-compare <time>%s</time>.</p>' % esc(made)]
    if shown:
        for key, heading, digits, ratio in tables.tables(data, ns):
            body.append(table_html(data, key, heading, digits, ratio, shown))
    else:
        body.append("<p>No column measured anything.</p>")
    body.append("<h2>Columns</h2>")
    body.append('<ul class="columns">%s</ul>' % "\n".join(column_html(c)
                                                         for c in data["columns"]))
    svg = chart_svg(data)
    if svg:
        body.append("<h2>Chart</h2>")
        body.append(svg)
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>korvel comparison</title>\n<style>%s</style>\n</head>\n<body>\n%s\n"
            "</body>\n</html>\n" % (STYLE, "\n".join(body)))
