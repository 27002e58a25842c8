"""The deliverables as cmake/programs.cmake lists them: one row each, in its order, with
the settings it is built with, under the names of the columns that file gives
(KORVEL_ROW_COLUMNS)."""

import collections
import os
import re

# The korvel tree: three folders above this file (tools/korvellib/facts/).
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
PROGRAMS = os.path.join(ROOT, "cmake", "programs.cmake")

# How a column's text reads: these as text, these as yes or no, every other as a number.
TEXT = ("id", "path", "role")
FLAGS = ("debug", "avx", "static", "tbm", "extra")


def value(column, text):
    if column in TEXT:
        return text
    if column in FLAGS:
        if text not in ("0", "1"):
            raise ValueError("column %s is 0 or 1, not %r" % (column, text))
        return text == "1"
    return int(text)


def parse(text):
    c = re.search(r"^set\(KORVEL_ROW_COLUMNS ([^)]*)\)", text, re.M)
    if not c:
        raise ValueError("no set(KORVEL_ROW_COLUMNS ...) in the file")
    columns = c.group(1).split()
    m = re.search(r"^set\(KORVEL_DELIVERABLES\n(.*?)^\)", text, re.M | re.S)
    if not m:
        raise ValueError("no set(KORVEL_DELIVERABLES ...) in the file")
    Deliverable = collections.namedtuple("Deliverable", columns)
    rows = []
    for row in re.findall(r'^\s*"([^"]*)"\s*$', m.group(1), re.M):
        f = row.split("|")
        if len(f) != len(columns):
            raise ValueError("row %r: %d columns, want %d" % (row, len(f), len(columns)))
        rows.append(Deliverable(*(value(k, v) for k, v in zip(columns, f))))
    return rows


def deliverables(path=PROGRAMS):
    with open(path) as f:
        return parse(f.read())
