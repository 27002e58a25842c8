"""The registry of kernels, read from registry/kernels.def: the same rows the C++ code is
built from (the file says what each field means).

A row is one line, `KERNEL(...)` or `LOOP_KERNEL(...)`, with or without blanks before the
bracket, as the preprocessor reads it; a line that starts like a row and is not one, or a
field that is not one of the known words, is an error, not a row left out.
"""

import collections
import os
import re

from . import deliverables

ROOT = deliverables.ROOT
DEF = os.path.join(ROOT, "registry", "kernels.def")

FAMILIES = ("bit_array", "lowest_bit")
REVISIONS = {"in_r1": 1, "in_r3": 3}
CONDITIONS = ("always", "abm_or_bmi", "needs_bmi", "needs_tbm")
BUILDS = ("every_build", "tbm_method_only")
EXTRAS = ("no_extra", "extra_run")
GROUPS = ("all", "bmi", "tbm")

FIELDS = ("name", "family", "revisions", "r1_name", "when", "build", "extra", "column")

Kernel = collections.namedtuple("Kernel", ("method",) + FIELDS)


def split_fields(text):
    """A row's arguments, split at the commas outside brackets."""
    out, level, cur = [], 0, ""
    for ch in text:
        if ch in "([":
            level += 1
        elif ch in ")]":
            level -= 1
        if ch == "," and level == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    out.append(cur.strip())
    return out


# The start of a row as the preprocessor sees one: the macro's name, then its bracket,
# blanks between them or not. Any other line starting with either name is an error.
ROW = re.compile(r"^(LOOP_KERNEL|KERNEL)\s*\(")


def row_fields(line):
    """(macro, [field text, ...]) of a row line, None for any other line."""
    line = line.strip()
    m = ROW.match(line)
    if not m:
        if re.match(r"^(LOOP_KERNEL|KERNEL)\b", line):
            raise ValueError("a row must be the macro and its bracketed fields: %r" % line)
        return None
    if not line.endswith(")"):
        raise ValueError("a row must be one line ending in ')': %r" % line)
    return m.group(1), split_fields(line[m.end():-1])


def word(value, known, what):
    if value not in known:
        raise ValueError("%s %r is none of %s" % (what, value, ", ".join(known)))
    return value


def string(value):
    if len(value) < 2 or value[0] != '"' or value[-1] != '"':
        raise ValueError("not a string: %r" % value)
    return value[1:-1]


def column(value):
    if value == "NO_COLUMN":
        return None
    if not (value.startswith("COLUMN(") and value.endswith(")")):
        raise ValueError("column %r is neither COLUMN(...) nor NO_COLUMN" % value)
    group, place, method = split_fields(value[len("COLUMN("):-1])
    return word(group, GROUPS, "self-test group"), int(place), method


def parse_row(macro, f):
    want = len(FIELDS) + (macro == "LOOP_KERNEL")
    if len(f) != want:
        raise ValueError("%s(%s): %d fields, want %d" % (macro, ", ".join(f), len(f), want))
    method = f.pop(1) if macro == "LOOP_KERNEL" else None
    revs = {REVISIONS[word(r.strip(), REVISIONS, "revision")] for r in f[2].split("|")}
    return Kernel(method=method, name=f[0], family=word(f[1], FAMILIES, "family"),
                  revisions=frozenset(revs), r1_name=string(f[3]) or None,
                  when=word(f[4], CONDITIONS, "condition"), build=word(f[5], BUILDS, "build"),
                  extra=word(f[6], EXTRAS, "extra") == "extra_run", column=column(f[7]))


def parse(text):
    rows = []
    for n, line in enumerate(text.split("\n"), 1):
        try:
            found = row_fields(line)
            if found:
                rows.append(parse_row(*found))
        except ValueError as e:
            raise ValueError("kernels.def:%d: %s" % (n, e))
    return rows


_cache = {}


def kernels(path=DEF):
    """Every kernel, in run-list order."""
    if path not in _cache:
        with open(path) as f:
            _cache[path] = parse(f.read())
    return _cache[path]


def names(family=None, path=DEF):
    return [k.name for k in kernels(path) if family is None or k.family == family]
