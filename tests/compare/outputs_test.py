"""The Markdown, CSV, JSON and page that tools/korvel-compare makes of the saved runs in
fixtures/, held byte for byte to the files in expected/, kept as the tool wrote them. An
output that changes on purpose is written again with KORVEL_UPDATE_EXPECTED=1 (see
docs/tests.md); anything else that changes one is a fault.

Two things change by themselves and are replaced before the comparison, on both sides
alike: the version of the tree (`git describe --always --dirty`, which the page and the
JSON name as what made them) and the time the page was made; and the directory the
outputs are written to, which the command line recorded in them names."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

# By hand (docs/tests.md) as under ctest, whose search path has tests/common.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "common"))
import treeversion  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join("tools", "korvel-compare")
FIX = os.path.join("tests", "compare", "fixtures")
EXPECTED = os.path.join(HERE, "expected")
UPDATE = os.environ.get("KORVEL_UPDATE_EXPECTED") == "1"


def fix(*names):
    return [os.path.join(FIX, n) for n in names]


SAVED = sorted(os.path.join(FIX, "saved", n) for n in os.listdir(os.path.join(HERE, "fixtures", "saved")))
PLAIN = fix("msavx.txt", "intel-nehalem.txt", "r1-ms.txt", "korvel-MS.txt")

# Each case: its name (the prefix of its files in expected/) and its options; each is
# run with --csv, --json and --html beside them, and its standard output, standard error
# and exit status are kept too.
CASES = [
    ("plain", ["--from"] + PLAIN),
    ("plain-baseline-ns", ["--from"] + PLAIN + ["--baseline", "msavx.txt", "--ns"]),
    ("saved", ["--from"] + SAVED),
    ("saved-baseline", ["--from"] + SAVED + ["--baseline", "korvel-MSAVX"]),
    ("saved-median-order", ["--from"] + SAVED + ["--baseline", "korvel-MSAVX", "--figure",
                                                  "median", "--interval", "order",
                                                  "--confidence", "90", "--threshold", "2"]),
    ("saved-agree-decide", ["--from"] + SAVED + ["--baseline", "korvel", "--agree", "1",
                                                  "--decide", "5", "--ns"]),
    ("machines", ["--from"] + fix("machine-a/1-korvel-MSAVX.run1of1.txt",
                                  "machine-b/1-korvel-MSAVX.run1of1.txt")
     + ["--label", "a=" + os.path.join(FIX, "machine-a/1-korvel-MSAVX.run1of1.txt"),
        "--label", "b=" + os.path.join(FIX, "machine-b/1-korvel-MSAVX.run1of1.txt"),
        "--baseline", "a"]),
    ("compilers", ["--from"] + fix("gcc/out.txt", "clang/out.txt")
     + ["--label", "gcc=" + os.path.join(FIX, "gcc/out.txt"),
        "--label", "clang=" + os.path.join(FIX, "clang/out.txt"), "--baseline", "gcc"]),
    ("badsum", ["--from"] + fix("msavx.txt", "badsum.txt") + ["--baseline", "msavx.txt"]),
    ("malformed", ["--from"] + fix("msavx.txt", "truncated.txt") + ["--allow-partial",
                                                                   "--baseline", "msavx.txt"]),
]

FORMATS = ("csv", "json", "html")


def version():
    """The tree's version as the tool states it, or None where it states none."""
    return treeversion.described(TREE)


def normal(text, out, tree_version):
    """`text` with what changes by itself replaced by fixed words."""
    text = text.replace(out + os.sep, "OUT/")
    if tree_version:
        text = text.replace('"version": "%s"' % tree_version, '"version": "VERSION"')
        text = text.replace("korvel %s</span>" % tree_version, "korvel VERSION</span>")
    else:
        # A tree outside git states no version; the files were kept from one inside.
        text = re.sub(r'("made_by": \{\n  "command": "[^\n]*",\n  "version": )null',
                      r'\1"VERSION"', text)
        text = text.replace("korvel version unknown</span>", "korvel VERSION</span>")
    return re.sub(r"<time>[^<]*</time>", "<time>MADE</time>", text)


def outputs(name, args, out):
    """The files of one case, by name in expected/, as the tool makes them now."""
    paths = {f: os.path.join(out, "%s.%s" % (name, f)) for f in FORMATS}
    cmd = [sys.executable, TOOL] + args
    for f in FORMATS:
        cmd += ["--" + f, paths[f]]
    env = dict(os.environ, TMPDIR=out)
    p = subprocess.run(cmd, cwd=TREE, capture_output=True, text=True, env=env)
    got = {"%s.md" % name: p.stdout, "%s.stderr" % name: p.stderr,
           "%s.status" % name: "%d\n" % p.returncode}
    for f in FORMATS:
        if os.path.exists(paths[f]):
            with open(paths[f]) as fh:
                got["%s.%s" % (name, f)] = fh.read()
    v = version()
    return {k: normal(t, out, v) for k, t in got.items()}


class Outputs(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="outputs-test-")
        self.addCleanup(shutil.rmtree, self.out, ignore_errors=True)

    def test_each_case(self):
        for name, args in CASES:
            with self.subTest(case=name):
                got = outputs(name, args, self.out)
                if UPDATE:
                    os.makedirs(EXPECTED, exist_ok=True)
                    for k, t in got.items():
                        with open(os.path.join(EXPECTED, k), "w") as fh:
                            fh.write(t)
                    continue
                kept = sorted(k for k in os.listdir(EXPECTED) if k.startswith(name + "."))
                self.assertEqual(sorted(got), kept, "%s: the files made are not those kept"
                                 % name)
                for k in kept:
                    with open(os.path.join(EXPECTED, k)) as fh:
                        want = fh.read()
                    if got[k] != want:
                        a, b = want.splitlines(True), got[k].splitlines(True)
                        i = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y),
                                 min(len(a), len(b)))
                        self.fail("%s differs from tests/compare/expected/%s at line %d:\n"
                                  "  kept: %r\n  made: %r\nIf the change is meant, write "
                                  "the files again: KORVEL_UPDATE_EXPECTED=1 %s %s"
                                  % (k, k, i + 1, a[i] if i < len(a) else "(end)",
                                     b[i] if i < len(b) else "(end)",
                                     "$KORVEL_PYTHON", os.path.relpath(__file__, TREE)))


if __name__ == "__main__":
    unittest.main()
