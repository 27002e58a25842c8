"""--chart: the comparison drawn by matplotlib, as PNG or SVG."""

import io

from . import page, tables

def render(data, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    measured = [c for c in data["columns"] if c["status"] == "measured"]
    shown = [c["name"] for c in measured]
    kernels = [tables.row_title(r) for r in data["rows"]]
    fig, ax = plt.subplots(figsize=(16, 7), dpi=100)
    width = 0.8 / max(1, len(shown))
    cmap = plt.get_cmap("tab10")
    for i, name in enumerate(shown):
        xs, ys = [], []
        for k, r in enumerate(data["rows"]):
            v = r["cells"].get(name)
            if v is not None and v["ticks"] > 0:
                xs.append(k - 0.4 + width * (i + 0.5))
                ys.append(v["ticks"])
        ax.bar(xs, ys, width=width, label=page.legend_name(measured[i]), color=cmap(i % 10))
    ax.set_yscale("log")
    ax.set_ylabel("TSC ticks per element (log scale)")
    ax.set_xticks(range(len(kernels)))
    ax.set_xticklabels(kernels, rotation=45, ha="right", fontsize=9)
    ax.set_xlim(-0.6, len(kernels) - 0.4)
    ax.grid(axis="y", which="both", alpha=0.3)
    ax.legend(fontsize=8, ncol=min(4, max(1, len(shown))))
    ax.set_title("korvel: cost per element, lower is faster")
    fig.tight_layout()
    buf = io.BytesIO()
    fig.savefig(buf, format="svg" if path.lower().endswith(".svg") else "png")
    plt.close(fig)
    return buf.getvalue()

