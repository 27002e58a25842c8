"""What the command line names: the programs to run or the files to read, as columns
with the names the tables show, and the baseline among them. Saved runs (--save) are read
back with the machine each ran on."""

import json
import os
import re
import shutil
import urllib.parse

from . import column, output
from ..facts import deliverables
from ..facts.deliverables import ROOT
from ..facts.problems import BadInput, warn

DELIVERABLES = os.path.join(ROOT, "build", "deliverables")

# A saved run: the column's place, its name (quoted into one file name), which run of how
# many, and its state: ".running" while the program runs (a run the tool was stopped in
# keeps it), ".failed" when the program failed or its output was cut short.
SAVED = re.compile(r"^(?P<pos>\d+)-(?P<name>.+)\.run(?P<run>\d+)of(?P<runs>\d+)"
                   r"(?:\.(?P<state>running|failed))?\.txt$")
# The machine's facts of a run, beside its output: X.txt or X.failed.txt has X.context.json.
CONTEXT = ".context.json"

# The deliverables, as `--all` finds them.
ALL = [d.path for d in deliverables.deliverables()]


class NoDeliverable(BadInput):
    pass


def path_parts(path):
    return [x for x in os.path.abspath(path).split(os.sep) if x]


def program_columns(a):
    """The programs to run and their columns (not yet named)."""
    if not a.all:
        programs = []
        for q in a.programs:
            # A bare name that is no file here is looked up on PATH, as a shell would.
            found = q if os.path.exists(q) or os.sep in q else shutil.which(q)
            programs.append(found or q)
        return programs, [column.Column(None, path=q) for q in programs]
    programs, columns = [], []
    for rel in ALL:
        q = os.path.join(DELIVERABLES, rel)
        if os.path.exists(q):
            programs.append(q)
            # r1-ms/korvel keeps its folder even when it is the only revision-1 program.
            columns.append(column.Column(None, path=q, least=len(rel.split("/"))))
        else:
            warn("%s: not built (cmake --workflow --preset deliverables)" % rel)
    if not programs:
        raise NoDeliverable("no deliverable under %s" % DELIVERABLES)
    return programs, columns


def file_columns(files):
    """One column per file, except the runs one --save wrote: one column per program,
    its runs in order, the columns in the order they were run. A machine's facts
    (X.context.json) are read beside the output they belong to, not as inputs."""
    groups = {}
    dirs = {}
    given = {}
    for i, path in enumerate(files):
        if path.endswith(CONTEXT):
            continue
        full = os.path.abspath(path)
        if os.path.isdir(path):
            raise BadInput("%s is a directory: for the runs saved in it, give %s/*"
                           % (path, path.rstrip("/")))
        if full in given:
            raise BadInput("%s is given twice (also as %s)" % (path, given[full]))
        given[full] = path
        m = SAVED.match(os.path.basename(path))
        if m:
            d = os.path.dirname(full)
            key = (d, m.group("pos"), m.group("name"))
            if key not in groups:
                name = urllib.parse.unquote(m.group("name"))
                groups[key] = (column.Column(None, path=os.path.join(d, name),
                                      least=len([x for x in name.split("/") if x])),
                               (dirs.setdefault(d, i), int(m.group("pos"))))
            groups[key][0].files.append((int(m.group("run")), path, m.group("state") or ""))
        else:
            groups[full] = (column.Column(None, path=full), (i, 0))
            groups[full][0].files.append((1, path, ""))
    return [c for c, _ in sorted(groups.values(), key=lambda g: g[1])]


def inputs(c):
    """Every path a column can be named by: its program or file, a saved run's folder
    and name, and each of its saved files."""
    return [os.path.abspath(c.path)] + [os.path.abspath(f) for _, f, _ in c.files]


def name_columns(columns, labels):
    """Each column gets the shortest tail of its path that no other column's name shares,
    or the name --label gives it. Two that would still read the same are an error: a
    table with two columns of one name cannot say which figures are whose."""
    named = {}
    for name, path in labels:
        hits = [c for c in columns if os.path.abspath(path) in inputs(c)]
        if not hits:
            raise BadInput("--label %s=%s: %s is none of the inputs" % (name, path, path))
        for c in hits:
            named[id(c)] = name
    parts = {id(c): path_parts(c.path) for c in columns}
    size = {id(c): min(c.least, len(parts[id(c)])) for c in columns}

    def name(c):
        return named.get(id(c)) or "/".join(parts[id(c)][-size[id(c)]:])
    while True:
        by_name = {}
        for c in columns:
            by_name.setdefault(name(c), []).append(c)
        clashes = [group for group in by_name.values() if len(group) > 1]
        if not clashes:
            break
        grew = False
        for group in clashes:
            for c in group:
                if id(c) not in named and size[id(c)] < len(parts[id(c)]):
                    size[id(c)] += 1
                    grew = True
        if not grew:
            group = clashes[0]
            raise BadInput("%s would all be named %s: give one another name with --label "
                           "NAME=FILE" % (" and ".join(c.path for c in group), name(group[0])))
    for c in columns:
        c.name = name(c)


def find_baseline(baseline, columns):
    """The column --baseline names: by the name the table shows, or by its path."""
    for c in columns:
        if c.name == baseline:
            return c.name
    hits = [c for c in columns if os.path.abspath(baseline) in inputs(c)]
    if len(hits) == 1:
        return hits[0].name
    raise BadInput("--baseline %s: no such column (columns: %s)"
                   % (baseline, ", ".join(c.name for c in columns)))


def context_path(path):
    """X.context.json beside X.txt, X.running.txt or X.failed.txt."""
    stem = path[: -len(".txt")] if path.endswith(".txt") else path
    for state in (".failed", ".running"):
        stem = stem[: -len(state)] if stem.endswith(state) else stem
    return stem + CONTEXT


def read_context(path):
    where = context_path(path)
    try:
        with open(where) as f:
            data = json.load(f)
    except FileNotFoundError:
        return None
    except OSError as e:
        raise BadInput("%s: %s" % (where, e.strerror))
    except ValueError as e:
        raise BadInput("%s: not a run's context: %s" % (where, e))
    if not isinstance(data, dict):
        raise BadInput("%s: not a run's context (no object)" % where)
    return data


def read_files(columns, allow_partial=False):
    """Reads every column's files. An output cut short is an error naming the file, or
    with `allow_partial` a run marked partial. A saved run that failed, or that was still
    running when the tool saving it stopped, is kept in its column's `failed` and the
    column is compared from its whole runs (an interrupted sitting is read back whole);
    a column with no whole run at all is failed. True when any saved run failed."""
    failed = False
    for c in columns:
        for number, path, state in sorted(c.files):
            if state:
                c.failed.append(dict(
                    run=number, file=path,
                    why="failed" if state == "failed" else
                    "cut short: still running when the tool saving it stopped"))
                failed = True
                continue
            try:
                with open(path, "rb") as f:
                    text = f.read().decode("latin-1")
            except OSError as e:
                raise BadInput("%s: %s" % (path, e.strerror))
            run = output.parse(text, path)
            # Before it is judged: a saved run is judged by the run list it recorded.
            run.context = read_context(path)
            run.context_file = context_path(path)
            run.saved_run = number
            cut = output.cut_short(run)
            if cut and not allow_partial:
                raise BadInput("%s: %s; --allow-partial compares it as a partial column"
                               % (path, cut))
            run.partial = cut
            c.runs.append(run)
            c.where.append(path)
        c.missing = missing_runs(c)
        failed = failed or bool(c.missing)
        if c.failed and not c.runs:
            first = c.failed[0]
            c.status = ("failed (its output: %s)" % first["file"] if first["why"] == "failed"
                        else "%s (its output: %s)" % (first["why"], first["file"]))
    return failed


def missing_runs(c):
    """[{run, of, what, file}] of the saved runs of column `c` that its sitting's names
    promise and the inputs lack: an output (runKofM for some K of 1 to M not given,
    whole or failed) or the context beside a whole run whose siblings have theirs."""
    out = []
    counts = {}
    for number, path, _ in c.files:
        m = SAVED.match(os.path.basename(path))
        if m:
            counts.setdefault((os.path.dirname(path), int(m.group("runs")), m.group("pos"),
                               m.group("name")), set()).add(number)
    for (d, total, pos, name), have in sorted(counts.items()):
        for k in range(1, total + 1):
            if k not in have:
                out.append(dict(run=k, of=total, what="output", file=os.path.join(
                    d, "%s-%s.run%dof%d.txt" % (pos, name, k, total))))
    if any(r.context for r in c.runs):
        for r, path in zip(c.runs, c.where):
            if r.context is None and r.saved_run:
                out.append(dict(run=r.saved_run, of=None, what="context",
                                file=context_path(path)))
    return out
