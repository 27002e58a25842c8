"""--chart: the comparison drawn by matplotlib, as PNG or SVG: the same charts as the
page's, points on a logarithmic axis labelled at 1, 2 and 5 times each power of ten, each
point's value beside it, whiskers for the spread, and with a baseline the ratios with
their intervals around a line at 1.00; the date and the machines in the caption."""

import io

from . import page, tables


def panel(ax, rows, columns, points, digits, colours, reference=None, verdicts=None):
    """One chart of page.figure_points or page.ratio_points on `ax`; `verdicts`:
    {(kernel, column): verdict}, each drawn by its mark beside its ratio, as on the
    page."""
    from matplotlib.ticker import FixedLocator, NullLocator
    n = max(1, len(columns))
    height = 0.8 / n
    place = {c["name"]: i for i, c in enumerate(columns)}
    values = [reference] if reference else []
    for c in columns:
        ys, xs, lo, hi = [], [], [], []
        for r, col, value, _, low, high in points:
            if col["name"] != c["name"]:
                continue
            y = rows.index(r) - 0.4 + height * (place[c["name"]] + 0.5)
            ys.append(y)
            xs.append(value)
            # A whisker that does not reach the point is drawn from it, never refused.
            lo.append(max(0, value - low) if low else 0)
            hi.append(max(0, high - value) if high else 0)
            values += [value] + [x for x in (low, high) if x]
            said = (verdicts or {}).get((r["kernel"], col["name"]))
            ax.annotate("%.*f%s" % (digits, value, " " + page.verdict_mark(said) if said
                                    else ""), ((high or value), y), xytext=(5, 0),
                        textcoords="offset points", va="center", fontsize=7)
        if xs:
            ax.errorbar(xs, ys, xerr=[lo, hi] if any(lo) or any(hi) else None, fmt="o",
                        markersize=5, color=colours[c["name"]], ecolor="#222",
                        elinewidth=0.8, capsize=2, label=page.legend_name(c))
    ax.set_xscale("log")
    if reference:
        ax.axvline(reference, color="#444", linestyle="--", linewidth=0.8)
    if values:
        lo_v, hi_v = page.axis(values)
        ax.set_xlim(lo_v, hi_v)
        marks = page.ticks_between(lo_v, hi_v)
        ax.xaxis.set_major_locator(FixedLocator(marks))
        ax.xaxis.set_minor_locator(NullLocator())
        ax.set_xticklabels([page.label(v) for v in marks])
    ax.set_yticks(range(len(rows)))
    ax.set_yticklabels([tables.row_title(r) for r in rows], fontsize=8)
    ax.set_ylim(len(rows) - 0.5, -0.5)
    ax.grid(axis="x", alpha=0.3)


def render(data, path, ns=False):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    measured = [c for c in data["columns"] if c["status"] == "measured"]
    key = page.chart_key(data, ns)
    rows = data["rows"]
    cmap = plt.get_cmap("tab10")
    colours = {c["name"]: cmap(i % 10) for i, c in enumerate(measured)}
    others = [c for c in measured if c["name"] != data["baseline"]]
    ratios = page.ratio_points(data, measured) if data["baseline"] is not None else []
    if ratios:
        fig, (ax, rax) = plt.subplots(1, 2, figsize=(18, 8), dpi=100)
    else:
        fig, ax = plt.subplots(figsize=(16, 7), dpi=100)
    panel(ax, rows, measured, page.figure_points(data, key, measured),
          tables.KINDS[key][1], colours)
    ax.set_xlabel(page.chart_title(data, ns) + "\n" + page.AXIS_WORDS, fontsize=8)
    ax.legend(fontsize=8, loc="lower right")
    if ratios:
        said = page.ratio_verdicts(data, measured)
        panel(rax, rows, others, ratios, 2, colours, reference=1.0, verdicts=said)
        rax.set_xlabel(page.ratio_title(data) + "\n" + page.ratio_chart_words(data, said),
                       fontsize=8)
    fig.suptitle("korvel: cost per element, lower is faster")
    fig.text(0.01, 0.005, page.caption(data, made_now(), ns), fontsize=7, ha="left",
             va="bottom", wrap=True)
    fig.tight_layout(rect=(0, 0.03, 1, 1))
    buf = io.BytesIO()
    fig.savefig(buf, format="svg" if path.lower().endswith(".svg") else "png")
    plt.close(fig)
    return buf.getvalue()


def made_now():
    import datetime
    return datetime.datetime.now().astimezone().isoformat(timespec="seconds")
