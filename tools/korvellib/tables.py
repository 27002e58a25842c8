"""The comparison's tables as korvel-compare prints them, cell by cell: what the Markdown
table and the HTML page both show, made in one place so that the two cannot drift."""


def tables(data, ns):
    """[(key, heading, digits, as ratio)]: the ticks table, and the nanoseconds with --ns."""
    out = []
    kinds = [("ticks", "TSC ticks per element", 2)] + (
        [("ns", "nanoseconds per element", 3)] if ns else [])
    for key, title, digits in kinds:
        ratio = data["baseline"] is not None and key == "ticks"
        what = title + (", as a ratio to %s" % data["baseline"] if ratio else "")
        cells = [v for r in data["rows"] for v in r["cells"].values() if v]
        noise = ratio and any(v.get("within_noise") for v in cells)
        spread = any(v[key + "_spread"] is not None for v in cells)
        heading = "%s (median%s; fastest in bold%s)" % (
            what, ", spread max/min - 1 in brackets" if spread else "",
            "; ~ within the noise: its range of runs overlaps that of %s"
            % data["baseline"] if noise else "")
        out.append((key, heading, digits, ratio))
    return out


def cell(v, key, digits, ratio):
    """A cell as its parts: (figure, fastest, within the noise, spread) with the figure a
    string ("" where the column did not run the kernel, "-" where the baseline did not),
    or None for an empty cell."""
    if v is None:
        return None
    if ratio and v.get("ratio") is None:
        return ("-", False, False, None)
    figure = "%.2f" % v["ratio"] if ratio else ("%%.%df" % digits) % v[key]
    s = v[key + "_spread"]
    return (figure, bool(v["fastest"]), bool(ratio and v.get("within_noise")),
            None if s is None else "(%.1f %%)" % s)


def markdown_cell(parts):
    if parts is None:
        return ""
    figure, fastest, noise, spread = parts
    if figure == "-":
        return figure
    text = "**%s**" % figure if fastest else figure
    if noise:
        text = "~" + text
    return text + (" " + spread if spread else "")


def row_title(row):
    """The kernel, and the label an output printed for it where that is another one
    (revision 1's runbsf in the row of runbsf0)."""
    printed = row.get("printed") or []
    if not printed:
        return row["kernel"]
    return "%s (revision 1: %s)" % (row["kernel"], ", ".join(printed))


def describe(c):
    """A measured column's build: compiler; configuration; feature lines."""
    return "%s; %s; %s" % (c["compiler"], (c["configuration"] or "").rstrip(", "),
                           ", ".join(f.rstrip() for f in c["features"]))
