"""What bench/aa and bench/verdicts share: korvel-compare run for its JSON, and the facts
of a sitting (processor, dates, disturbed runs, probe readings) from that JSON."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOOL = os.path.join(ROOT, "tools", "korvel-compare")


def progress(who, text):
    print("%s: %s" % (who, text), file=sys.stderr, flush=True)


def compare(who, args, json_path):
    """korvel-compare with `args`, its JSON; its progress passes through."""
    p = subprocess.run([sys.executable, TOOL] + args + ["--json", json_path],
                       stdout=subprocess.DEVNULL)
    if p.returncode not in (0, 1) or not os.path.exists(json_path):
        sys.exit("%s: korvel-compare %s: exit status %d" % (who, " ".join(args), p.returncode))
    with open(json_path) as f:
        return json.load(f)


def sitting(data):
    """(processor, first run's date, last run's date, disturbed runs, probe readings)."""
    dates, marked, readings, cpu = [], [], [], None
    for c in data["columns"]:
        ctx = c.get("context") or {}
        for k, run in enumerate(ctx.get("runs", []), 1):
            dates.append(run.get("date", ""))
            readings += run.get("probe_adds_per_tick") or []
            cpu = (run.get("cpu_time") or {}).get("processor", cpu)
        marked += ["%s run %d" % (c["name"], k) for k in c.get("disturbed", [])]
    return cpu, min(dates), max(dates), marked, readings


def saved(where):
    """The files of the runs korvel-compare --save kept in `where`, in their order; a run
    still going (.running.txt) is not one yet."""
    return sorted(os.path.join(where, f) for f in os.listdir(where)
                  if not f.startswith(".") and not f.endswith(".running.txt"))
