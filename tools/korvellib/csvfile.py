"""The comparison as CSV: one line per cell, every figure in a field of its own."""

import csv
import io

def render(data):
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\n")
    w.writerow(["kernel", "column", "ticks", "ticks_spread_pct", "ns", "ns_spread_pct",
                "checksum", "runs", "fastest", "ratio", "label", "processor"])
    for r in data["rows"]:
        for c in data["columns"]:
            if c["status"] != "measured":
                continue
            cpu = (c.get("context") or {}).get("processor", "")
            v = r["cells"].get(c["name"])
            if v is None:
                w.writerow([r["kernel"], c["name"]] + [""] * 9 + [cpu])
                continue

            def num(x):
                return "" if x is None else repr(x)
            w.writerow([r["kernel"], c["name"], num(v["ticks"]), num(v["ticks_spread"]),
                        num(v["ns"]), num(v["ns_spread"]), "%.0f" % v["checksum"], v["runs"],
                        int(v["fastest"]), num(v.get("ratio")), v["label"], cpu])
    return out.getvalue()

