"""--chart: the comparison drawn by matplotlib, as PNG or SVG: the same chart as the
page's, horizontal bars on a logarithmic axis labelled at 1, 2 and 5 times each power of
ten, each bar's value beside it, whiskers for the spread, the date and the machines in
the caption."""

import io

from . import page, tables


def render(data, path, ns=False):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FixedLocator, NullLocator

    measured = [c for c in data["columns"] if c["status"] == "measured"]
    key = page.chart_key(data, ns)
    rows = data["rows"]
    n = max(1, len(measured))
    fig, ax = plt.subplots(figsize=(16, 7), dpi=100)
    height = 0.8 / n
    cmap = plt.get_cmap("tab10")
    values = []
    for i, c in enumerate(measured):
        ys, xs, lo, hi = [], [], [], []
        for k, r in enumerate(rows):
            v = r["cells"].get(c["name"])
            if v is None or not v.get(key) or v[key] <= 0:
                continue
            y = k - 0.4 + height * (i + 0.5)
            ys.append(y)
            xs.append(v[key])
            rng = v.get(key + "_range") if v["runs"] > 1 else None
            lo.append(v[key] - rng[0] if rng else 0)
            hi.append(rng[1] - v[key] if rng else 0)
            values += [v[key]] + (list(rng) if rng else [])
            ax.annotate(("%%.%df" % tables.KINDS[key][1]) % v[key],
                        ((rng[1] if rng else v[key]), y), xytext=(3, 0),
                        textcoords="offset points", va="center", fontsize=7)
        ax.barh(ys, xs, height=height, label=page.legend_name(c), color=cmap(i % 10),
                xerr=[lo, hi] if any(lo) or any(hi) else None,
                error_kw=dict(ecolor="#222", capsize=2, lw=0.8))
    ax.set_xscale("log")
    if values:
        lo_v, hi_v = page.axis(values)
        ax.set_xlim(lo_v, hi_v)
        marks = page.ticks_between(lo_v, hi_v)
        ax.xaxis.set_major_locator(FixedLocator(marks))
        ax.xaxis.set_minor_locator(NullLocator())
        ax.set_xticklabels([page.label(v) for v in marks])
    ax.set_xlabel(page.tables.KINDS[key][0] + " (logarithmic axis), lower is faster")
    ax.set_yticks(range(len(rows)))
    ax.set_yticklabels([tables.row_title(r) for r in rows], fontsize=8)
    ax.set_ylim(len(rows) - 0.5, -0.5)
    ax.grid(axis="x", alpha=0.3)
    ax.legend(fontsize=8, loc="lower right")
    ax.set_title("korvel: cost per element, lower is faster")
    fig.text(0.01, 0.005, page.caption(data, made_now(), ns), fontsize=7, ha="left", va="bottom",
             wrap=True)
    fig.tight_layout(rect=(0, 0.03, 1, 1))
    buf = io.BytesIO()
    fig.savefig(buf, format="svg" if path.lower().endswith(".svg") else "png")
    plt.close(fig)
    return buf.getvalue()


def made_now():
    import datetime
    return datetime.datetime.now().astimezone().isoformat(timespec="seconds")
