"""The comparison as CSV: one line per cell, every figure in a field of its own. The
ratio is of the figure `ratio_of` names (ticks, cycles or ns), its interval `ratio_low`
to `ratio_high` at `ratio_confidence` per cent from `ratio_pairs` rounds paired
(`ratio_left_out` rounds with a disturbed run left out), or of the two columns' runs
unpaired where they share no round (`ratio_paired` 0, `ratio_covers` what the interval
covers: rounds, runs, sittings, two machines or machines; `ratio_clock` the column's
TSC ticks per core cycle over the baseline's where runs of two sittings were calibrated,
which their interval is widened to cover), its
`verdict` "faster", "slower", "no difference found" (`within_noise` 1) or why there is
none ("one round: no interval"), and `finding` what the interval says in one word:
faster, slower, alike (within the threshold), too noisy (to tell), within threshold (a
difference that may lie within it), empty without a verdict; `partial` says where a
column accepted as partial stops; `checksum_wrong` 1 marks a cell whose checksum is not
what its method gives (`checksum` found, `checksum_expected`), `below_resolution` the
figures printed as 0.00, and `absent` why an empty cell has no figure."""

import csv
import io

FIELDS = ["kernel", "column", "ticks", "ticks_spread_pct", "ns", "ns_spread_pct",
          "cycles", "cycles_spread_pct", "cycles_uncertainty", "checksum", "runs", "fastest",
          "ratio", "ratio_of", "within_noise", "label", "processor", "partial",
          "checksum_expected", "checksum_wrong", "below_resolution", "absent",
          "verdict", "ratio_low", "ratio_high", "ratio_pairs", "ratio_confidence",
          "ratio_left_out", "ratio_paired", "ratio_covers", "finding", "ratio_clock"]


def covers_fields(v):
    """`ratio_paired` 1 where the interval is of the rounds paired, 0 where the columns
    share no round; `ratio_covers` what it covers (judge/levels.py)."""
    paired = v.get("ratio_paired")
    return dict(ratio_paired="" if paired is None else int(paired),
                ratio_covers=v.get("ratio_covers") or "", ratio_clock=num(v.get("ratio_clock")))


def num(x):
    return "" if x is None else repr(x)


def render(data):
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\n")
    w.writerow(FIELDS)
    for r in data["rows"]:
        for c in data["columns"]:
            if c["status"] != "measured":
                continue
            row = dict(kernel=r["kernel"], column=c["name"],
                       processor=(c.get("context") or {}).get("processor", ""),
                       partial=c.get("partial", ""))
            v = r["cells"].get(c["name"])
            if v is None:
                row["absent"] = r.get("absent", {}).get(c["name"], "")
            else:
                row.update(ticks=num(v["ticks"]), ticks_spread_pct=num(v["ticks_spread"]),
                           ns=num(v["ns"]), ns_spread_pct=num(v["ns_spread"]),
                           cycles=num(v.get("cycles")),
                           cycles_spread_pct=num(v.get("cycles_spread")),
                           cycles_uncertainty=num(v.get("cycles_uncertainty")),
                           checksum="%.0f" % v["checksum"], runs=v["runs"],
                           fastest=int(v["fastest"]), ratio=num(v.get("ratio")),
                           ratio_of=v.get("ratio_of") or data["verdicts"]["figure"]
                           if data["baseline"] is not None else "",
                           within_noise="" if v.get("within_noise") is None
                           else int(v["within_noise"]), label=v["label"],
                           checksum_expected="%.0f" % v["checksum_expected"]
                           if v.get("checksum_wrong") else "",
                           checksum_wrong=int(bool(v.get("checksum_wrong"))),
                           below_resolution=" ".join(v.get("below_resolution", ())),
                           verdict=v.get("verdict") or (v.get("verdict_text") or ""
                                                        if v.get("ratio") is not None else ""),
                           ratio_low=num(v.get("ratio_low")),
                           ratio_high=num(v.get("ratio_high")),
                           ratio_pairs=num(v.get("ratio_pairs")),
                           ratio_confidence=num(v.get("ratio_confidence")),
                           ratio_left_out=num(v.get("ratio_left_out")),
                           finding=v.get("finding") or "",
                           **covers_fields(v))
            w.writerow([row.get(f, "") for f in FIELDS])
    return out.getvalue()
