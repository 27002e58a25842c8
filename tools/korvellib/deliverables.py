"""The deliverables as cmake/programs.cmake lists them: one row each, in its order, with
the settings it is built with."""

import collections
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMS = os.path.join(ROOT, "cmake", "programs.cmake")

COLUMNS = ("id", "path", "rev", "role", "debug", "avx", "static", "stack", "tbm", "count",
           "extra")
Deliverable = collections.namedtuple("Deliverable", COLUMNS)


def parse(text):
    m = re.search(r"^set\(KORVEL_DELIVERABLES\n(.*?)^\)", text, re.M | re.S)
    if not m:
        raise ValueError("no set(KORVEL_DELIVERABLES ...) in the file")
    rows = []
    for row in re.findall(r'^\s*"([^"]*)"\s*$', m.group(1), re.M):
        f = row.split("|")
        if len(f) != len(COLUMNS):
            raise ValueError("row %r: %d columns, want %d" % (row, len(f), len(COLUMNS)))
        ints = {c: int(v) for c, v in zip(COLUMNS, f) if c not in ("id", "path", "role")}
        flags = {c: bool(ints[c]) for c in ("debug", "avx", "static", "tbm", "extra")}
        rows.append(Deliverable(id=f[0], path=f[1], role=f[3], **dict(ints, **flags)))
    return rows


def deliverables(path=PROGRAMS):
    with open(path) as f:
        return parse(f.read())
