"""The stages of tools/korvellib import only down, and no modules import each other round
a circle. The rule is written here, not read from the package: which stages each stage
may import, and which modules stand at the top. Every import of every module counts,
those inside a function too.

    layout_test.py [PACKAGE]   checks another copy of the package (default: the tree's)"""

import ast
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "korvellib")

# What each stage may import besides itself. The top is the command line and the loop of
# rounds; running a program knows nothing of verdicts or formats, and the judges nothing
# of running or writing.
MAY_IMPORT = {
    "facts": set(),
    "read": {"facts"},
    "run": {"facts", "read"},
    "judge": {"facts", "read"},
    "write": {"facts", "judge"},
    "top": {"facts", "read", "run", "judge", "write"},
}
# The modules that stand beside the stages' folders; any other there is a module out of
# place (an old name left behind, say).
TOP = {"__init__", "compare", "rounds"}


def modules(root):
    """{dotted name below the package: file} of every module of the package at `root`."""
    out = {}
    for d, dirs, names in os.walk(root):
        dirs[:] = sorted(x for x in dirs if x != "__pycache__")
        for n in sorted(names):
            if n.endswith(".py"):
                rel = os.path.relpath(os.path.join(d, n), root)[: -len(".py")]
                out[rel.replace(os.sep, ".")] = os.path.join(d, n)
    return out


def stage(name):
    first = name.split(".")[0]
    return first if "." in name else "top"


def imports(name, path, known):
    """The package's modules that module `name` imports (a name from a package's
    __init__ counts as that package's __init__)."""
    pkg = name.split(".")[:-1]
    with open(path) as f:
        tree = ast.parse(f.read(), path)
    found = set()

    def add(dotted):
        if dotted in known:
            found.add(dotted)
        elif dotted + ".__init__" in known:
            found.add(dotted + ".__init__")
        elif dotted == "":
            found.add("__init__")

    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for a in node.names:
                if a.name == "korvellib" or a.name.startswith("korvellib."):
                    add(a.name[len("korvellib."):] if "." in a.name else "")
        elif isinstance(node, ast.ImportFrom):
            if node.level:
                base = pkg[: len(pkg) - (node.level - 1)]
                if node.level - 1 > len(pkg):
                    raise ValueError("%s: import above the package" % path)
                parts = base + (node.module.split(".") if node.module else [])
            elif node.module and (node.module == "korvellib"
                                  or node.module.startswith("korvellib.")):
                parts = node.module.split(".")[1:]
            else:
                continue
            mod = ".".join(parts)
            for a in node.names:
                sub = ".".join(parts + [a.name])
                if sub in known or sub + ".__init__" in known:
                    add(sub)
                else:
                    add(mod)
    found.discard(name)
    return found


def graph(root):
    known = modules(root)
    return {n: imports(n, p, known) for n, p in known.items()}


def upward(g):
    """[(importer, imported)] that break MAY_IMPORT."""
    return sorted((a, b) for a, bs in g.items() for b in bs
                  if stage(a) != stage(b) and stage(b) not in MAY_IMPORT[stage(a)])


def misplaced(g):
    """Modules that belong to no stage: beside the folders but not at the top, or in a
    folder that is no stage."""
    return sorted(n for n in g if (stage(n) == "top" and n not in TOP)
                  or stage(n) not in MAY_IMPORT)


def circles(g):
    """Each circle of modules found, as the list of its modules in import order."""
    out, state, path = [], {}, []

    def visit(n):
        state[n] = "open"
        path.append(n)
        for m in sorted(g.get(n, ())):
            if state.get(m) == "open":
                out.append(path[path.index(m):] + [m])
            elif m not in state:
                visit(m)
        path.pop()
        state[n] = "done"

    for n in sorted(g):
        if n not in state:
            visit(n)
    return out


class Layout(unittest.TestCase):
    root = PACKAGE

    def test_the_stages(self):
        g = graph(self.root)
        # A parse that found no imports would pass anything: the package's own ties
        # between its stages must be seen.
        self.assertTrue(any(stage(a) != stage(b) for a, bs in g.items() for b in bs),
                        "no import between stages found in %s" % self.root)
        self.assertEqual(misplaced(g), [], "modules out of place: give each a stage")
        self.assertEqual(upward(g), [], "imports against the stages' order (%s)" % ", ".join(
            "%s: %s" % (s, " ".join(sorted(m)) or "nothing") for s, m in MAY_IMPORT.items()))
        self.assertEqual(circles(g), [], "modules that import each other round a circle")


class Rule(unittest.TestCase):
    """The check itself, on graphs made up here."""

    def test_finds_what_it_is_for(self):
        cases = [
            ("down only", {"compare": {"judge.stats"}, "judge.stats": {"facts.files"},
                           "facts.files": set()}, [], []),
            ("judge imports run", {"judge.comparison": {"run.cycles"}, "run.cycles": set()},
             [("judge.comparison", "run.cycles")], []),
            ("facts imports read", {"facts.runlist": {"read.output"}, "read.output": set()},
             [("facts.runlist", "read.output")], []),
            ("a circle in one stage", {"read.a": {"read.b"}, "read.b": {"read.a"}}, [],
             [["read.a", "read.b", "read.a"]]),
        ]
        for what, g, up, circle in cases:
            with self.subTest(what):
                self.assertEqual(upward(g), up)
                self.assertEqual(circles(g), circle)
        self.assertEqual(misplaced({"stats": set(), "compare": set(), "old.x": set()}),
                         ["old.x", "stats"])


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        Layout.root = sys.argv.pop(1)
    unittest.main()
