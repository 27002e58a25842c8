"""The comparison as Markdown, the tool's standard output: what is unknown about the
noise, the tables, then each column's build, machine, runs and warnings."""

import io

from . import tables
from ..facts import context


def render(data, ns):
    shown = [c for c in data["columns"] if c["status"] == "measured"]
    names = [c["name"] for c in shown]
    out = io.StringIO()
    if not names:
        out.write("No column measured anything.\n\n")
    else:
        for line in tables.summary_lines(data):
            out.write(line + "\n\n")
        note = tables.noise_note(data)
        if note:
            out.write(note + "\n\n")

        for key, heading, digits, ratio in tables.tables(data, ns):
            out.write(heading + "\n\n")
            out.write("| kernel | " + " | ".join(tables.column_title(c) for c in shown)
                      + " |\n")
            out.write("|---|" + "---:|" * len(names) + "\n")
            for r in data["rows"]:
                cells = [tables.markdown_cell(tables.cell(r["cells"].get(n), key, digits,
                                                          ratio, r.get("absent", {}).get(n)))
                         for n in names]
                out.write("| %s | %s |\n" % (tables.row_title(r), " | ".join(cells)))
            out.write("\n")
        for line in tables.sitting_notes(data):
            out.write(line + "\n\n")
    for c in data["columns"]:
        if c["status"] != "measured":
            out.write("- `%s`: %s\n" % (c["name"], c["status"]))
            continue
        out.write("- `%s`: %s\n" % (c["name"], tables.describe(c)))
        if c.get("partial"):
            out.write("  - partial: %s\n" % c["partial"])
        ctx = c.get("context")
        if ctx:
            out.write("  - machine: %s\n" % context.describe(ctx))
            if "program" in ctx:
                out.write("  - program: `%s`%s\n" % (tables.program(ctx), (
                    " sha256 %s" % ctx["sha256"]) if "sha256" in ctx else ""))
            for k, run in enumerate(ctx.get("runs", []), 1):
                out.write("  - %s\n" % tables.run_line(k, run))
        if c.get("not_run"):
            out.write("  - not run: %s\n" % tables.not_run(c))
        for w in c.get("warnings", []):
            out.write("  - warning: %s\n" % w)
    return out.getvalue()
