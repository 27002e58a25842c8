"""Tests of tools/korvel-compare on saved outputs (fixtures/, real runs of the small test
builds) and end to end on two small programs (KORVEL_SMALL_DIR)."""

import csv
import glob
import hashlib
import html
import io
import json
import math
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import expect
import running
import slot
import treeversion

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "korvel-compare")
FIX = os.path.join(HERE, "fixtures")
SMALL = os.environ.get("KORVEL_SMALL_DIR")
from korvellib.facts.context import describe
from korvellib.run import context


def fixture(name):
    return os.path.join(FIX, name)


# A run that fails keeps its raw outputs in a new directory under TMPDIR: in this one,
# made by setUpModule and removed with all in it by tearDownModule.
SCRATCH = None


def setUpModule():
    global SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="compare-test-")


def tearDownModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)


class Case(unittest.TestCase):
    """A test whose directories are removed when it ends, whatever its outcome."""

    def mkdtemp(self):
        d = tempfile.mkdtemp(prefix="compare-test-")
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        return d

    def setUp(self):
        self.tmp = self.mkdtemp()


def compare(*args, tmpdir=None, path=None, python=sys.executable, cwd=None, cpus=None):
    """Runs the tool; python=None starts it as a command, through its #! line; `cpus`:
    the processors it may use, as under taskset."""
    env = dict(os.environ, TMPDIR=tmpdir or SCRATCH)
    if path is not None:
        env["PATH"] = path
    cmd = ([python] if python else []) + [TOOL] + list(args)
    p = subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=cwd,
                       preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    return p.returncode, p.stdout, p.stderr


def with_ticks(text, ticks):
    """A korvel output with the ticks of some kernels replaced."""
    def line(m):
        t = ticks.get(m.group(2))
        return m.group(0) if t is None else "%s%4.2f%s" % (m.group(1), t, m.group(3))
    return re.sub(r"^(([a-z_0-9]+) *: default   : )\d+\.\d\d( Clocks .*)$", line, text,
                  flags=re.M)


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


# The plain fixtures are outputs of programs of an older tree; each has its run list
# beside it (X.context.json, made once by korvellib.runlist when the fixture was), so that
# the tool judges it by the program that printed it, whatever kernels this tree has since
# gained. A copy of one keeps its record (like); a stand-in program prints it as this
# tree's korvel-MSAVX would (current), since a run the tool starts is judged by this tree.

# korvel-MSAVX's run list on the fixtures' processor (ABM and BMI, no TBM), from the
# oracle: what a stand-in prints whole, and the count its cut-short messages give.
MSAVX = expect.run_list(expect.DELIVERABLES["korvel-MSAVX"], dict(ABM=True, BMI=True, TBM=False))

RESULT = re.compile(r"^([a-z_0-9]+) *: default   : ")


def like(path, text, name):
    """Writes `text` to path, with fixture `name`'s run-list record beside it."""
    with open(path, "w") as f:
        f.write(text)
    with open(fixture(name)[: -len(".txt")] + ".context.json") as f:
        record = json.load(f)["run_list"]
    with open(path[: -len(".txt")] + ".context.json", "w") as f:
        json.dump({"run_list": record}, f)
    return path


def current(name="msavx.txt", tbm=False):
    """Fixture `name`, a korvel-MSAVX output, with a result line in its place for every
    kernel of MSAVX it has none for: figures made up, the checksum right for the fixture's
    element count (runboolsetandget's checksum). With `tbm`, as the program prints it on
    a processor with TBM."""
    names = MSAVX
    text = read(fixture(name))
    if tbm:
        names = expect.run_list(expect.DELIVERABLES["korvel-MSAVX"],
                                dict(ABM=True, BMI=True, TBM=True))
        text = text.replace("TBM not supported ", "TBM supported")
    lines = text.splitlines(True)
    results = {m.group(1): l for l in lines for m in [RESULT.match(l)] if m}
    first = next(k for k, l in enumerate(lines) if RESULT.match(l))
    last = max(k for k, l in enumerate(lines) if RESULT.match(l))
    count = int(float(results["runboolsetandget"].split()[-1]))
    made = [results.get(k) or "%s 1.00 Clocks 0.400000 ns %f\n"
            % (expect.label(k), expect.checksum(k, count)) for k in names]
    return "".join(lines[:first] + made + lines[last + 1:])


def standin(directory, name, outputs, extra=""):
    """A program that prints outputs[k] on its k-th start (the last one after that),
    and runs `extra` (shell) after printing; each start adds a line to name.started."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    for k, text in enumerate(outputs, 1):
        with open("%s.out%d" % (path, k), "w") as f:
            f.write(text)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                "echo started >> '{p}.started'\n"
                "n=$(wc -l < '{p}.started')\n"
                "[ $n -le {last} ] || n={last}\n"
                "cat \"{p}.out$n\"\n{extra}\n".format(p=path, last=len(outputs), extra=extra))
    os.chmod(path, 0o755)
    return path


SUMMARY = re.compile(r"^(\S+ (\(the A/A control\) )?)?against \S+: |^Measured noise ")


def after_summary(md):
    """The Markdown after the count of verdicts that heads it."""
    parts = md.split("\n\n")
    while parts and SUMMARY.match(parts[0]):
        parts.pop(0)
    return "\n\n".join(parts)


def starts(program):
    p = program + ".started"
    return len(read(p).split("\n")) - 1 if os.path.exists(p) else 0


def table(md, titles=False):
    """The first Markdown table: header names and rows as {kernel: [cells]} (with
    titles=True the row's whole title, the printed label beside the kernel's)."""
    lines = [l for l in md.split("\n") if l.startswith("|")]
    head = [c.strip() for c in lines[0].strip("|").split("|")]
    rows = {}
    for l in lines[2:]:
        if l.startswith("| kernel"):
            break
        cells = [c.strip() for c in l.strip().strip("|").split("|")]
        title = cells[0] if titles else re.sub(r" \(revision 1: [a-z_0-9, ]+\)$", "", cells[0])
        rows[title] = cells[1:]
    return head[1:], rows


def own(warnings):
    """A column's warnings but that its priority was not raised or it was not pinned:
    the stand-ins are shell scripts, which do neither (under ctest the check, and so its
    stand-ins, run on one processor)."""
    return [w for w in warnings if "its priority was not raised" not in w
            and "it was not pinned" not in w]


def number(cell):
    """The figure of a Markdown cell."""
    m = re.match(r"\**(-?\d+\.\d+)\**", cell)
    return float(m.group(1)) if m else None


def cell_ratio(cell):
    """(verdict, ratio) of a Markdown cell: "1.26 (2.1 %) ×0.95 (0.93–0.97) faster"; the
    verdict's words or None where the cell has none, the ratio None for "×-", where the
    baseline has no figure."""
    m = re.search(r"×(-|\d+\.\d+)(?: \(\d+\.\d+–\d+\.\d+\)‡?)?(?: (.+))?$", cell)
    return m.group(2), None if m.group(1) == "-" else float(m.group(1))


class SavedOutputs(Case):

    def run_saved(self, *extra, names=("msavx.txt", "r1-ms.txt", "intel-nehalem.txt",
                                       "korvel-MS.txt")):
        csv_path = os.path.join(self.tmp, "out.csv")
        json_path = os.path.join(self.tmp, "out.json")
        rc, out, err = compare("--from", *[fixture(n) for n in names], "--csv", csv_path,
                               "--json", json_path, *extra)
        self.assertEqual(rc, 0, err)
        with open(csv_path) as f:
            rows = list(csv.DictReader(f))
        with open(json_path) as f:
            data = json.load(f)
        return out, err, rows, data

    def test_table_csv_and_json_hold_the_same_figures(self):
        out, _, rows, data = self.run_saved()
        names, md = table(out)
        self.assertEqual(names, ["msavx.txt", "r1-ms.txt", "intel-nehalem.txt"])
        by_json = {(r["kernel"], n): c for r in data["rows"] for n, c in r["cells"].items()}
        self.assertEqual(len(rows), len(md) * len(names))
        for r in rows:
            cell = md[r["kernel"]][names.index(r["column"])]
            j = by_json[(r["kernel"], r["column"])]
            if r["ticks"] == "":
                # An empty cell says why, the same in the CSV and the JSON.
                self.assertEqual(cell, r["absent"])
                self.assertIsNone(j)
                self.assertEqual(data["rows"][list(md).index(r["kernel"])].get("absent", {})
                                 .get(r["column"], ""), cell)
            else:
                self.assertAlmostEqual(number(cell), float(r["ticks"]), places=2)
                self.assertEqual(float(r["ticks"]), j["ticks"])
                self.assertEqual(float(r["checksum"]), j["checksum"])
        # Rows in run-list order; revision 1's labels have no rows of their own (Rows).
        self.assertEqual(list(md)[:6], ["runboolsetandget", "runucharsetandget",
                                        "runintrinsicsetandget", "runboostsetandget",
                                        "runstdsetandget (earlier run)", "runstdsetandget"])
        self.assertFalse({"rundebruj", "rundebruj_bmi"} & set(md))

    def test_missing_kernels_say_why_and_a_table_only_program_gets_no_column(self):
        out, _, _, data = self.run_saved()
        names, md = table(out)
        nehalem = names.index("intel-nehalem.txt")
        r1 = names.index("r1-ms.txt")
        # No BMI, no ABM on that processor: each kernel left out by its feature lines.
        for k, why in (("runlzcnt", "ABM not supported, BMI not supported"),
                       ("runtzcnt", "BMI not supported"), ("rundebruijn_bmi", "BMI not supported"),
                       ("runpopcnt_bmi", "BMI not supported")):
            self.assertEqual(md[k][nehalem], "not run: " + why, k)
        for k in ("runlzcnt", "runtzcnt", "runpopcnt_bmi", "runbsf"):
            self.assertEqual(md[k][r1], "not in this build", k)   # revision 1 has none
        self.assertIsNotNone(number(md["runbsf0"][nehalem]))
        # The column lists them with the feature line that left them out.
        self.assertIn("- `intel-nehalem.txt`: ", out)
        self.assertIn("  - not run: runlzcnt (ABM not supported, BMI not supported); "
                      "runtzcnt, rundebruijn_bmi, runfloat_bmi, runpopcnt_bmi (BMI not "
                      "supported); runpopcnt_tbm (TBM not supported)\n",
                      out.split("- `intel-nehalem.txt`: ")[1])
        not_run = {c["name"]: c.get("not_run") for c in data["columns"]}
        self.assertEqual({k["kernel"]: k["why"] for k in not_run["msavx.txt"]},
                         {"runpopcnt_tbm": "TBM not supported"})
        self.assertNotIn("korvel-MS.txt", names)
        self.assertIn("`korvel-MS.txt`: measures nothing", out)
        status = {c["name"]: c["status"] for c in data["columns"]}
        self.assertTrue(status["korvel-MS.txt"].startswith("measures nothing"))
        self.assertEqual(status["msavx.txt"], "measured")

    def test_nothing_measured_is_no_table(self):
        html_path = os.path.join(self.tmp, "p.html")
        rc, out, err = compare("--from", fixture("korvel-MS.txt"), "--html", html_path)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, "No column measured anything.\n\n"
                              "- `korvel-MS.txt`: measures nothing (prints its self-test table)\n")
        self.assertNotIn("<table", read(html_path))

    def test_fastest_cell_of_each_row_is_marked(self):
        # Outputs of unknown machines: their ticks may run at different rates, so the
        # ticks table bolds none; the nanoseconds table bolds by nanoseconds.
        out, _, rows, _ = self.run_saved("--ns")
        self.assertIn("none in bold: the columns' TSC ticks are not known to run at one rate",
                      out.split("\n")[2])
        self.assertNotIn("**", out[:out.index("nanoseconds per element")])
        for part in (out[out.index("nanoseconds per element"):],):
            names, md = table(part)
            ties = 0
            for kernel, cells in md.items():
                bold = [i for i, c in enumerate(cells) if c.startswith("**")]
                ns = {r["column"]: float(r["ns"]) for r in rows
                      if r["kernel"] == kernel and r["ns"]}
                lowest = [n for n, x in ns.items() if x == min(ns.values())]
                # One run each: the noise is unknown, so only a strictly lowest figure
                # is bold, never a tie.
                self.assertEqual([names[i] for i in bold],
                                 lowest if len(lowest) == 1 else [], kernel)
                ties += len(lowest) > 1
            self.assertGreater(ties, 0, "no row with a tie: the check holds no tie")

    def test_baseline_ratios(self):
        # Outputs with no machine beside them: their TSC rates are unknown, so the
        # ratios are of nanoseconds, in a table of them, and the ticks table has none.
        out, _, rows, _ = self.run_saved("--baseline", "msavx.txt")
        self.assertNotIn("×", out[:out.index("nanoseconds per element")])
        ns_part = out[out.index("nanoseconds per element"):]
        self.assertIn("The ratios are of nanoseconds, not of TSC ticks: the columns' TSC rates "
                      "are not all known (msavx.txt unknown, r1-ms.txt unknown, "
                      "intel-nehalem.txt unknown)", ns_part.split("\n")[0])
        names, md = table(ns_part)
        ns = {(r["kernel"], r["column"]): float(r["ns"]) for r in rows if r["ns"]}
        for r in rows:
            if not r["ticks"]:
                continue
            base = ns.get((r["kernel"], "msavx.txt"))
            cell = md[r["kernel"]][names.index(r["column"])]
            self.assertEqual(r["ratio_of"], "ns")
            # The figure beside its ratio.
            self.assertIsNotNone(number(cell), "%s, %s: no figure beside the ratio: %r"
                                 % (r["kernel"], r["column"], cell))
            self.assertAlmostEqual(number(cell), float(r["ns"]), places=3)
            if base is None:
                self.assertIsNone(cell_ratio(cell)[1])
                self.assertEqual(r["ratio"], "")
            else:
                self.assertAlmostEqual(float(r["ratio"]), float(r["ns"]) / base)
                self.assertAlmostEqual(cell_ratio(cell)[1], float(r["ns"]) / base, places=2)
        self.assertTrue(all(cell_ratio(md[k][0])[1] == 1.0 for k in md
                            if number(md[k][0]) is not None))

    def test_baseline_must_be_a_column(self):
        rc, out, err = compare("--from", fixture("msavx.txt"), "--baseline", "nosuch")
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("--baseline nosuch: no such column", err)

    def test_ns_table(self):
        out, _, rows, _ = self.run_saved("--ns")
        second = out[out.index("nanoseconds per element"):]
        names, md = table(second)
        for r in rows:
            if r["ns"]:
                self.assertAlmostEqual(number(md[r["kernel"]][names.index(r["column"])]),
                                       float(r["ns"]), places=3)

    def test_bad_input_is_named_and_nothing_is_written(self):
        other = os.path.join(self.tmp, "other.txt")
        with open(other, "w") as f:
            f.write("hello\nworld\n")
        cases = [
            ("truncated.txt", fixture("truncated.txt"), "truncated.txt:20: malformed result line"),
            ("not korvel", other, "other.txt:1: not a line of a korvel output"),
            ("missing file", os.path.join(self.tmp, "nosuch.txt"), "nosuch.txt: no such file"),
            ("a directory", FIX, "%s is a directory: for the runs saved in it, give %s/*"
             % (FIX, FIX)),
        ]
        # Every input that cannot be taken is the same exit status, 2, as a wrong
        # command line.
        for what, path, message in cases:
            out_csv = os.path.join(self.tmp, "bad.csv")
            out_png = os.path.join(self.tmp, "bad.png")
            rc, out, err = compare("--from", fixture("msavx.txt"), path, "--csv", out_csv,
                                   "--chart", out_png)
            self.assertEqual(rc, 2, what)
            self.assertIn(message, err, what)
            self.assertEqual(out, "", what)
            self.assertEqual(sorted(os.listdir(self.tmp)), ["other.txt"], what)

    def test_a_wrong_checksum_marks_its_cell_everywhere_and_takes_no_ratio(self):
        # badsum.txt's runtzcnt computed something else; here it is also the fastest by
        # far, which a wrong cell must not be in bold for.
        bad = like(os.path.join(self.tmp, "badsum.txt"),
                   with_figures(read(fixture("badsum.txt")), {"runtzcnt": (0.50, 0.2)}),
                   "badsum.txt")
        paths = {x: os.path.join(self.tmp, "w." + x) for x in ("csv", "json", "html")}
        for base in ("msavx.txt", "badsum.txt"):
            rc, out, err = compare("--from", fixture("msavx.txt"), bad, "--baseline", base,
                                   "--csv", paths["csv"], "--json", paths["json"],
                                   "--html", paths["html"])
            self.assertEqual(rc, 3, err)
            self.assertIn("badsum.txt:25: checksum 129023 of runtzcnt does not fit the "
                          "element count of its column (4096 elements, which give 129024)",
                          err)
            self.assertNotIn("msavx.txt:", err)
            mark = "wrong checksum 129023, expected 129024"
            names, md = table(out)
            self.assertEqual(names, ["msavx.txt", "badsum.txt"])
            wrong, right = md["runtzcnt"][1], md["runtzcnt"][0]
            self.assertIn(mark, wrong, base)
            self.assertEqual(cell_ratio(md["runtzcnt"][1 - names.index(base)])[1], None,
                             base)
            self.assertFalse(wrong.startswith("**"), base)
            self.assertTrue(right.startswith("**"), base)
            self.assertNotIn("wrong checksum", right)
            # Once in each table, nowhere else.
            self.assertEqual(out.count("wrong checksum"), out.count("| kernel |"))
            rows = {(r["kernel"], r["column"]): r
                    for r in csv.DictReader(io.StringIO(read(paths["csv"])))}
            r = rows[("runtzcnt", "badsum.txt")]
            self.assertEqual((r["checksum"], r["checksum_expected"], r["checksum_wrong"],
                              r["ratio"], r["fastest"]), ("129023", "129024", "1", "", "0"))
            self.assertEqual(rows[("runtzcnt", "msavx.txt")]["checksum_wrong"], "0")
            self.assertEqual(rows[("runlzcnt", "badsum.txt")]["checksum_wrong"], "0")
            cells = {r["kernel"]: r["cells"] for r in json.loads(read(paths["json"]))["rows"]}
            v = cells["runtzcnt"]["badsum.txt"]
            self.assertEqual((v["checksum"], v["checksum_expected"], v["checksum_wrong"],
                              v["ratio"]), (129023, 129024, True, None))
            self.assertNotIn("checksum_wrong", cells["runtzcnt"]["msavx.txt"])
            self.assertIn('<span class="wrong">%s</span>' % mark, read(paths["html"]))
        # Its exit status is its own, and --help lists it.
        rc, out, _ = compare("--help")
        self.assertEqual(rc, 0)
        self.assertRegex(" ".join(out.split()), r"; 3 when a run computed something else: "
                         r"a checksum that does not fit")

    def test_chart_png_and_svg(self):
        for ext in ("png", "svg"):
            path = os.path.join(self.tmp, "chart." + ext)
            rc, _, err = compare("--from", fixture("msavx.txt"), fixture("r1-ms.txt"),
                                 "--chart", path)
            self.assertEqual(rc, 0, err)
            with open(path, "rb") as f:
                data = f.read()
            mask = os.umask(0)
            os.umask(mask)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o666 & ~mask)
            if ext == "png":
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                width, height = struct.unpack(">II", data[16:24])
                self.assertEqual((width, height), (1600, 700))
            else:
                root = ET.fromstring(data)
                self.assertTrue(root.tag.endswith("svg"))
                self.assertEqual((root.get("width"), root.get("height")), ("1152pt", "504pt"))


def ns_of(path):
    """{label: ns} of a korvel output, read here rather than by the tool."""
    return {m.group(1): float(m.group(2)) for m in re.finditer(
        r"^([a-z_0-9]+) *: default   : \d+\.\d\d Clocks (\d+\.\d+) ns", read(path), re.M)}


class CutShort(Case):
    """An output that stops before its program's run list does is an error naming the
    file and the first kernel missing, or with --allow-partial a column marked partial."""

    # (what, fixture, lines kept, where it stops) written from the programs' output: the
    # run list of revision 3 with ABM and BMI has 18 kernels, revision 1's with BMI 14,
    # revision 3's without ABM and BMI 13, plus korvel-Intel's extra first run.
    CASES = [
        ("in the banner", "msavx.txt", 3, "it ends in its banner, before its build lines"),
        ("in the feature lines", "msavx.txt", 8,
         "it ends in its header, before its feature lines are complete"),
        ("before the first result line", "msavx.txt", 10,
         "it stops before its first result line: no line for runboolsetandget"),
        ("at a line boundary", "msavx.txt", 15,
         "it stops after 5 of the 18 result lines of its run list: no line for runfloat"),
        ("one line short", "msavx.txt", 27,
         "it stops after 17 of the 18 result lines of its run list: no line for runpopcnt_bmi"),
        ("revision 1", "r1-ms.txt", 22,
         "it stops after 12 of the 14 result lines of its run list: no line for rundebruj_bmi"),
        ("no BMI", "intel-nehalem.txt", 23,
         "it stops after 13 of the 14 result lines of its run list: no line for runboost"),
        ("after the extra first run", "intel-nehalem.txt", 15,
         "it stops after 5 of the 14 result lines of its run list: no line for "
         "runstdsetandget"),
        ("the self-test table", "korvel-MS.txt", 40,
         "its self-test table stops after 40 of its 68 rows"),
    ]

    def cut(self, name, keep):
        """The first `keep` lines of fixture `name`, judged by its run list."""
        text = "".join(read(fixture(name)).splitlines(True)[:keep])
        path = os.path.join(self.tmp, "cut-" + name)
        if os.path.exists(fixture(name)[: -len(".txt")] + ".context.json"):
            return like(path, text, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_an_output_cut_short_is_an_error_naming_the_file_and_kernel(self):
        for what, name, keep, where in self.CASES:
            path = self.cut(name, keep)
            out_csv = os.path.join(self.tmp, "x.csv")
            rc, out, err = compare("--from", fixture("msavx.txt"), path, "--csv", out_csv)
            self.assertEqual((rc, out), (2, ""), what + "\n" + err)
            self.assertIn("%s: %s; --allow-partial compares it as a partial column"
                          % (path, where), err, what)
            self.assertFalse(os.path.exists(out_csv), what)
            for f in glob.glob(path[: -len(".txt")] + ".*"):
                os.unlink(f)
        # Whole outputs of every kind pass.
        for name in ("msavx.txt", "r1-ms.txt", "intel-nehalem.txt", "korvel-MS.txt"):
            rc, _, err = compare("--from", fixture(name))
            self.assertEqual(rc, 0, name + "\n" + err)

    def test_a_gap_in_a_plain_output_is_an_older_build_only_a_tail_is_a_cut(self):
        # An older build's output, saved without a record: no runtzcnt, every later line
        # of msavx.txt there. Only lines missing at the end are a cut; a saved run's own
        # record still counts each line. A plain output is judged by this tree's run list
        # (MSAVX, the oracle's), which may hold kernels newer than the fixture: those are
        # "not in this build" too, or a cut where they come after its last line.
        lines = read(fixture("msavx.txt")).splitlines(True)

        def without(kernel):
            return "".join(l for l in lines if not l.startswith(kernel + " "))
        gap = without("runtzcnt")
        # The last line of the fixture's list is runpopcnt_bmi: a gap just before it.
        late = without("runfloat_bmi")

        def plain(text):
            """(its lines as this tree reads them, its kernels not in this build)."""
            printed = [l.split()[0].rstrip(":") for l in text.splitlines() if " Clocks " in l]
            last = max(MSAVX.index(k) for k in printed)
            older = [k for k in MSAVX[:last] if k not in printed]
            return [k for k in MSAVX if k not in older], older

        def stops(text):
            listed, _ = plain(text)
            printed = [l.split()[0].rstrip(":") for l in text.splitlines() if " Clocks " in l]
            return ("it stops after %d of the %d result lines of its run list: no line for "
                    "%s" % (len(printed), len(listed), listed[len(printed)]))
        cut = gap[: gap.rindex("runpopcnt_bmi")]
        tail = plain(gap)[0][len([l for l in gap.splitlines() if " Clocks " in l]):]
        # (what, text, the kernel taken out, with the record, want: status, where it
        #  stops or None)
        cases = [
            ("a gap in the middle", gap, "runtzcnt", False, 2 if tail else 0,
             stops(gap) if tail else None),
            ("a gap just before the last line", late, "runfloat_bmi", False,
             2 if tail else 0, stops(late) if tail else None),
            ("a gap and the last line gone", cut, "runtzcnt", False, 2, stops(cut)),
            ("a gap in a run with its record", gap, "runtzcnt", True, 2,
             "it stops after 14 of the 18 result lines of its run list: no line for "
             "runtzcnt"),
        ]
        for what, text, gone, recorded, rc, where in cases:
            with self.subTest(what):
                d = self.mkdtemp()
                path = os.path.join(d, "older.txt")
                if recorded:
                    like(path, text, "msavx.txt")
                else:
                    with open(path, "w") as f:
                        f.write(text)
                out_csv = os.path.join(d, "o.csv")
                got, out, err = compare("--from", fixture("msavx.txt"), path, "--csv",
                                        out_csv)
                self.assertEqual(got, rc, err)
                if where:
                    self.assertEqual(out, "")
                    self.assertIn("%s: %s; --allow-partial" % (path, where), err)
                    self.assertFalse(os.path.exists(out_csv))
                    continue
                older = plain(text)[1]
                self.assertIn(gone, older)
                names, md = table(out)
                self.assertEqual(names, ["msavx.txt", "older.txt"])
                self.assertEqual(md[gone][1], "not in this build")
                self.assertEqual(number(md[gone][0]), ticks_of(fixture("msavx.txt"))[gone])
                self.assertEqual(number(md["rundebruijn_bmi"][1]), 2.04)
                self.assertIn("- `older.txt`: GCC V 12.2.0", out)
                self.assertIn("  - not run: runpopcnt_tbm (TBM not supported); %s "
                              "(not in this build)\n" % ", ".join(older), out)
                rows = {(r["kernel"], r["column"]): r
                        for r in csv.DictReader(io.StringIO(read(out_csv)))}
                ran = ticks_of(fixture("msavx.txt"))
                for k in older:
                    # A kernel newer than both outputs has no row: no column ran it.
                    if k in ran:
                        self.assertEqual(rows[(k, "older.txt")]["absent"],
                                         "not in this build")
                    else:
                        self.assertNotIn((k, "older.txt"), rows)
                self.assertNotIn("partial", out)

    def test_allow_partial_marks_the_column_in_every_output(self):
        path = self.cut("msavx.txt", 15)
        paths = {x: os.path.join(self.tmp, "p." + x) for x in ("csv", "json", "html")}
        rc, out, err = compare("--from", fixture("r1-ms.txt"), path, "--allow-partial",
                               "--csv", paths["csv"], "--json", paths["json"], "--html",
                               paths["html"])
        self.assertEqual(rc, 0, err)
        where = ("run 1: it stops after 5 of the 18 result lines of its run list: no line for "
                 "runfloat")
        names, md = table(out)
        self.assertEqual(names, ["r1-ms.txt", "cut-msavx.txt (partial)"])
        self.assertIn("  - partial: " + where, out)
        self.assertEqual(md["runfloat"][1], "cut short")
        self.assertIsNotNone(number(md["runstdsetandget"][1]))
        rows = list(csv.DictReader(io.StringIO(read(paths["csv"]))))
        self.assertEqual({r["column"]: r["partial"] for r in rows},
                         {"r1-ms.txt": "", "cut-msavx.txt": where})
        data = json.loads(read(paths["json"]))
        self.assertEqual([c.get("partial") for c in data["columns"]], [None, where])
        page = read(paths["html"])
        self.assertIn('<th scope="col">cut-msavx.txt (partial)</th>', page)
        self.assertIn("partial: " + where, page)

    def test_a_program_whose_output_stops_short_has_failed(self):
        # Its header and five result lines: judged by this tree's run list.
        text = "".join(current().splitlines(True)[:15])
        for allow in (False, True):
            tmp = self.mkdtemp()
            prog = standin(tmp, "prog", [text])
            good = standin(tmp, "good", [current()])
            saved = os.path.join(tmp, "saved")
            rc, out, err = compare(good, prog, "--save", saved,
                                   *(["--allow-partial"] if allow else []))
            files = sorted(os.listdir(saved))
            if allow:
                self.assertEqual(rc, 0, err)
                self.assertIn("prog (partial)", out.split("\n")[4])
                self.assertIn("2-prog.run1of1.txt", files)
            else:
                self.assertEqual(rc, 1, err)
                self.assertIn("prog: its output is cut short: it stops after 5 of the %d "
                              "result lines of its run list: no line for %s"
                              % (len(MSAVX), MSAVX[5]), err)
                self.assertIn("2-prog.run1of1.failed.txt", files)
                self.assertEqual(table(out)[0], ["good"])

    def test_a_run_in_progress_is_saved_under_a_name_that_says_so(self):
        saved = os.path.join(self.tmp, "saved")
        listing = os.path.join(self.tmp, "listing")
        # A stand-in's $n is its start, up to the number of its outputs.
        prog = standin(self.tmp, "prog", [current()] * 3,
                       extra="ls '%s' > '%s'" % (saved, listing))
        rc, _, err = compare(prog, "--save", saved)
        self.assertEqual(rc, 0, err)
        self.assertEqual(read(listing).split(), ["1-prog.run1of1.running.txt"])
        self.assertEqual(sorted(os.listdir(saved)), ["1-prog.run1of1.context.json",
                                                     "1-prog.run1of1.txt"])
        # One the tool was stopped in: its column says so, beside a whole one.
        os.rename(os.path.join(saved, "1-prog.run1of1.txt"),
                  os.path.join(saved, "1-prog.run1of1.running.txt"))
        why = ("cut short: still running when the tool saving it stopped (its output: "
               "%s/1-prog.run1of1.running.txt)" % saved)
        rc, out, err = compare("--from", fixture("msavx.txt"),
                               *glob.glob(os.path.join(saved, "*")))
        self.assertEqual(rc, 1, err)
        self.assertIn("- `prog`: " + why, out)
        # Alone, nothing is compared: no table of nothing, and nothing written.
        csv_path = os.path.join(self.tmp, "x.csv")
        rc, out, err = compare("--from", *glob.glob(os.path.join(saved, "*")),
                               "--allow-partial", "--csv", csv_path)
        self.assertEqual((rc, out), (2, ""), err)
        self.assertIn("nothing to compare: no input is an output that could be read "
                      "(prog: %s)" % why, err)
        self.assertFalse(os.path.exists(csv_path))


def ticks_of(path):
    """{label: ticks} of a korvel output, read here rather than by the tool."""
    return {m.group(1): float(m.group(2)) for m in re.finditer(
        r"^([a-z_0-9]+) *: default   : (\d+\.\d\d) Clocks", read(path), re.M)}


class SameName(Case):
    """Inputs whose file names are equal are columns of their own, named by the shortest
    tail of their paths that tells them apart."""

    def test_each_column_holds_its_own_figures(self):
        pairs = [
            # (inputs, the column names they must get)
            ([fixture("gcc/out.txt"), fixture("clang/out.txt")], ["gcc/out.txt", "clang/out.txt"]),
            ([fixture("machine-a/1-korvel-MSAVX.run1of1.txt"),
              fixture("machine-b/1-korvel-MSAVX.run1of1.txt")],
             ["machine-a/korvel-MSAVX", "machine-b/korvel-MSAVX"]),
        ]
        for files, names in pairs:
            own = [ticks_of(f) for f in files]
            # Their TSC rates are unknown or differ: the ratios are of nanoseconds.
            own_ns = [ns_of(f) for f in files]
            self.assertNotEqual(own[0]["runboolsetandget"], own[1]["runboolsetandget"])
            # Each column by its name and by its path, relative and absolute.
            for i, base in [(i, b) for i in (0, 1) for b in (names[i], files[i],
                                                            os.path.relpath(files[i]))]:
                csv_path = os.path.join(self.tmp, "x.csv")
                rc, out, err = compare("--from", *files, "--baseline", base, "--csv", csv_path)
                self.assertEqual(rc, 0, err)
                head, md = table(out)
                self.assertEqual(head, names, base)
                rows = list(csv.DictReader(io.StringIO(read(csv_path))))
                for r in rows:
                    k = names.index(r["column"])
                    self.assertEqual(float(r["ticks"]), own[k][r["kernel"]], (base, r))
                    self.assertEqual(r["ratio_of"], "ns")
                    self.assertAlmostEqual(float(r["ratio"]),
                                           own_ns[k][r["kernel"]] / own_ns[i][r["kernel"]])
                _, md = table(out[out.index("nanoseconds per element"):])
                for kernel, cells in md.items():
                    self.assertEqual(cell_ratio(cells[i])[1], 1.0, (base, kernel))
                    self.assertEqual(cell_ratio(cells[1 - i])[1], float(
                        "%.2f" % (own_ns[1 - i][kernel] / own_ns[i][kernel])), (base, kernel))

    def test_labels_and_inputs_that_read_the_same(self):
        gcc, clang = fixture("gcc/out.txt"), fixture("clang/out.txt")
        cases = [
            # (what, arguments, exit status, column names or a part of the message)
            ("labels", ["--from", gcc, clang, "--label", "GCC=%s" % gcc, "--label",
                        "Clang=" + clang, "--baseline", "Clang"], 0, ["GCC", "Clang"]),
            ("a label beside a tail", ["--from", gcc, clang, "--label", "out.txt=" + gcc],
             0, ["out.txt", "clang/out.txt"]),
            ("one file twice", ["--from", gcc, gcc], 2, "out.txt is given twice"),
            ("two labels alike", ["--from", gcc, clang, "--label", "x=" + gcc, "--label",
                                  "x=" + clang], 2,
             "%s and %s would all be named x: give one another name" % (gcc, clang)),
            ("label of no input", ["--from", gcc, "--label", "x=" + clang], 2,
             "--label x=%s: %s is none of the inputs" % (clang, clang)),
        ]
        for what, args, status, want in cases:
            rc, out, err = compare(*args)
            self.assertEqual(rc, status, what + "\n" + err)
            if status == 0:
                self.assertEqual(table(out)[0], want, what)
            else:
                self.assertIn(want, err, what)
                self.assertEqual(out, "", what)


class Rows(Case):
    """Revision 1's lines sit in the row of the revision-3 kernel of the same method,
    in every format, with the label it printed."""

    # Written down from what revision 1 prints, not from the registry.
    R1 = {"runbsf": "runbsf0", "rundebruj": "rundebruijn", "rundebruj_bmi": "rundebruijn_bmi"}

    def test_revision_1_lines_share_rows_with_their_methods(self):
        # Figures that differ from every revision-3 one, so that a line in the wrong row
        # shows.
        r1 = os.path.join(self.tmp, "r1.txt")
        like(r1, with_ticks(read(fixture("r1-ms.txt")),
                            {"runbsf": 3.33, "rundebruj": 1.77, "rundebruj_bmi": 2.22}), "r1-ms.txt")
        r3 = fixture("msavx.txt")
        want_r1, want_r3 = ticks_of(r1), ticks_of(r3)
        paths = {x: os.path.join(self.tmp, "c." + x) for x in ("csv", "json", "html")}
        rc, out, err = compare("--from", r3, r1, "--csv", paths["csv"], "--json",
                               paths["json"], "--html", paths["html"])
        self.assertEqual(rc, 0, err)
        expected = {}   # (row, column) -> (ticks, printed label)
        for label, t in want_r3.items():
            expected[(label, "msavx.txt")] = (t, label)
        for label, t in want_r1.items():
            expected[(self.R1.get(label, label), "r1.txt")] = (t, label)
        # Markdown: rows by kernel, the printed label in the row's title.
        _, md = table(out)
        _, titled = table(out, titles=True)
        got = {(k, n): number(c) for k, cells in md.items()
               for n, c in zip(["msavx.txt", "r1.txt"], cells) if number(c) is not None}
        self.assertEqual(got, {k: v[0] for k, v in expected.items()})
        for label, kernel in self.R1.items():
            self.assertIn("%s (revision 1: %s)" % (kernel, label), titled)
        # CSV and JSON: the same cells, each with the label its output printed.
        rows = list(csv.DictReader(io.StringIO(read(paths["csv"]))))
        self.assertEqual({(r["kernel"], r["column"]): (float(r["ticks"]), r["label"])
                          for r in rows if r["ticks"]}, expected)
        data = json.loads(read(paths["json"]))
        self.assertEqual({(r["kernel"], n): (c["ticks"], c["label"]) for r in data["rows"]
                          for n, c in r["cells"].items() if c}, expected)
        # The page: the row titles of its table.
        page = read(paths["html"])
        for label, kernel in self.R1.items():
            self.assertIn('<th scope="row">%s (revision 1: %s)</th>' % (kernel, label), page)
        self.assertNotIn('<th scope="row">rundebruj<', page)


class Machines(Case):
    """Saved runs bring the machine they ran on; two machines are told apart by their
    processors in every format."""

    A = "AMD EPYC 7B13 64-Core Processor"
    B = "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz"

    def test_two_machines_in_every_format(self):
        files = sorted(glob.glob(fixture("machine-a/*")) + glob.glob(fixture("machine-b/*")))
        paths = {x: os.path.join(self.tmp, "m." + x) for x in ("csv", "json", "html", "svg")}
        rc, out, err = compare("--from", *files, "--csv", paths["csv"], "--json",
                               paths["json"], "--html", paths["html"], "--chart", paths["svg"])
        self.assertEqual(rc, 0, err)
        names = ["machine-a/korvel-MSAVX", "machine-b/korvel-MSAVX"]
        self.assertEqual(table(out)[0], names)
        desc = {n: re.search(r"^- `%s`: .*\n  - machine: (.*)$" % re.escape(n), out, re.M)
                .group(1) for n in names}
        self.assertTrue(desc[names[0]].startswith(self.A + " (AuthenticAMD, family 23"))
        self.assertTrue(desc[names[1]].startswith(self.B + " (GenuineIntel, family 6"))
        self.assertIn("TSC 2245.780 MHz", desc[names[0]])
        self.assertNotIn("TSC", desc[names[1]])   # not in its context: not guessed
        rows = list(csv.DictReader(io.StringIO(read(paths["csv"]))))
        self.assertEqual({r["column"]: r["processor"] for r in rows},
                         {names[0]: self.A, names[1]: self.B})
        data = json.loads(read(paths["json"]))
        ctx = {c["name"]: c["context"] for c in data["columns"]}
        self.assertEqual((ctx[names[0]]["processor"], ctx[names[1]]["processor"]),
                         (self.A, self.B))
        self.assertEqual(ctx[names[1]]["runs"], [{"date": "2025-03-04T11:30:00+01:00",
                                                  "load_before": [6.5, 7.1, 7.0],
                                                  "load_after": [9.25, 7.8, 7.2]}])
        page = read(paths["html"])
        # Each legend names the column's compiler, as its output printed it, and machine.
        built = "GCC V 12.2.0, C++"
        self.assertIn("Compilerinfo:\n%s\n" % built,
                      read(fixture("machine-a/1-korvel-MSAVX.run1of1.txt")))
        for n, cpu in zip(names, (self.A, self.B)):
            self.assertRegex(page, r'<text class="legend"[^>]*>%s</text>'
                             % re.escape("%s (%s; %s)" % (n, built, cpu)))
        # matplotlib's SVG keeps each text as a comment beside its outlines.
        chart = read(paths["svg"])
        for n, cpu in zip(names, (self.A, self.B)):
            self.assertIn("<!-- %s (%s; %s) -->" % (n, built, cpu), chart)


class Load(Case):
    """What else ran on the measured processor, from that processor's counters: a
    warning with the share when another task took more than 5 % of it, none otherwise,
    whatever the machine's load average."""

    def saved(self, ctx_changes):
        """machine-a's saved run in a folder of its own, its context changed."""
        d = self.mkdtemp()
        for f in glob.glob(fixture("machine-a/*")):
            shutil.copy(f, d)
        path = os.path.join(d, "1-korvel-MSAVX.run1of1.context.json")
        ctx = json.loads(read(path))
        ctx.update(ctx_changes)
        with open(path, "w") as f:
            json.dump(ctx, f)
        return sorted(glob.glob(os.path.join(d, "*")))

    def test_from_the_processors_counters_not_the_load_average(self):
        alone = dict(processor=12, wall=100.0, busy=99.9, steal=2.0, program=99.5, tool=0.1)
        cases = [
            # (what, context, the warning or None, the run's line)
            ("a high load average, the processor alone",
             dict(load_after=[9.25, 7.8, 7.2], allowed_count=1, cpu_time=alone), None,
             "processor 12: 0.3 % other work, 2.0 % stolen by the hypervisor, over 100.0 s"),
            ("another task took 38 %",
             dict(cpu_time=dict(alone, busy=99.8, program=61.3, tool=0.2)),
             "run 1: other work took 38 % of processor 12 while it ran (more than 5 %): "
             "its figures are suspect",
             "processor 12: 38.3 % other work, 2.0 % stolen by the hypervisor"),
            ("just under the threshold",
             dict(cpu_time=dict(alone, busy=99.8, program=94.9, tool=0.0)), None,
             "processor 12: 4.9 % other work"),
            ("too short to tell", dict(cpu_time=dict(alone, wall=0.5, busy=0.5, program=0.1)),
             None, "processor 12: 0.5 s, too short to tell what else ran on it"),
            ("not recorded", dict(load_after=[30.0, 30.0, 30.0]), None, "load before"),
        ]
        for what, changes, warning, line in cases:
            json_path = os.path.join(self.tmp, "l.json")
            rc, out, err = compare("--from", *self.saved(changes), "--json", json_path)
            self.assertEqual(rc, 0, what + "\n" + err)
            warnings = json.loads(read(json_path))["columns"][0]["warnings"]
            self.assertEqual(warnings, [warning] if warning else [], what)
            if warning:
                self.assertIn("korvel-MSAVX: " + warning, err, what)
                self.assertIn("  - warning: " + warning, out, what)
            else:
                self.assertNotIn("warning", out + err, what)
            self.assertIn(line, out, what)

    def busy(self, seconds):
        """A program that prints a korvel output and keeps its processor busy for
        `seconds`, as a benchmark does."""
        return standin(self.tmp, "busy%g" % seconds, [current()],
                       extra="%s -c 'import time\nt = time.time() + %g\nwhile time.time() < t: "
                       "pass'" % (sys.executable, seconds))

    def test_a_busy_loop_pinned_beside_a_run_is_seen(self):
        cpu = min(os.sched_getaffinity(0))
        prog = self.busy(3)
        json_path = os.path.join(self.tmp, "b.json")
        loop = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
        try:
            rc, out, err = compare(prog, "--json", json_path, cpus={cpu})
        finally:
            loop.kill()
            loop.wait()
        self.assertEqual(rc, 0, err)
        column = json.loads(read(json_path))["columns"][0]
        m = re.match(r"run 1: other work took (\d+) %% of processor %d while it ran "
                     r"\(more than 5 %%\): its figures are suspect$" % cpu,
                     " ".join(own(column["warnings"])))
        self.assertTrue(m, column["warnings"])
        t = column["context"]["runs"][0]["cpu_time"]
        self.assertEqual(t["processor"], cpu)
        self.assertGreaterEqual(t["wall"], 3)

    def test_a_run_alone_on_its_processor_gets_no_warning(self):
        # Work this suite does not control (another user's program left unpinned) can
        # sit on any processor, and then the warning is right. So the processor is
        # watched for half a second, by its counters, before and after each try; a try
        # counts when it was free both times, and one that counts must show no warning.
        cpu = min(os.sched_getaffinity(0))
        prog = self.busy(2)
        busy = []
        for _ in range(5):
            before = busy_share(cpu)
            json_path = os.path.join(self.tmp, "a.json")
            rc, out, err = compare(prog, "--json", json_path, cpus={cpu})
            after = busy_share(cpu)
            self.assertEqual(rc, 0, err)
            column = json.loads(read(json_path))["columns"][0]
            self.assertEqual(column["context"]["runs"][0]["cpu_time"]["processor"], cpu)
            if before < 3 and after < 3:
                self.assertEqual(own(column["warnings"]), [], (before, after))
                return
            busy.append((round(before), round(after), column["warnings"]))
        self.skipTest("processor %d was never free of other work around a run (busy %% "
                      "before and after, warnings): %s" % (cpu, busy))


def busy_share(cpu, seconds=0.5):
    """Per cent of `seconds` that processor `cpu` was busy, this process sleeping."""
    def busy():
        with open("/proc/stat") as f:
            for line in f:
                v = line.split()
                if v[0] == "cpu%d" % cpu:
                    return sum(int(x) for x in v[1:4] + v[6:8]) / os.sysconf("SC_CLK_TCK")
    b = busy()
    time.sleep(seconds)
    return (busy() - b) / seconds * 100


class Cycles(Case):
    """--cycles: korvel-cycles (here a stand-in printing set readings) before and after
    each run; figures in core cycles with the two readings as their uncertainty."""

    def calibration(self, readings, status=0):
        """A stand-in korvel-cycles printing readings[k] on its k-th start."""
        return standin(self.tmp, "cal", ["ticks_per_cycle %.4f\n" % r for r in readings],
                       extra="exit %d" % status)

    def test_core_cycles_per_element_and_their_uncertainty(self):
        # runtzcnt at 1.20 and 1.28 ticks; the clock 0.80 ticks per cycle before and
        # after run 1, 0.75 before and 0.85 after run 2 (it moved).
        prog = standin(self.tmp, "prog", noisy({"runtzcnt": [1.20, 1.28],
                                                "runlin": [32.00, 30.00]}))
        cal = self.calibration([0.80, 0.80, 0.75, 0.85])
        json_path = os.path.join(self.tmp, "c.json")
        rc, out, err = compare(prog, "--runs", "2", "--cycles", "--calibration", cal,
                               "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertEqual(starts(cal), 4)
        data = json.loads(read(json_path))
        cells = {r["kernel"]: r["cells"]["prog"] for r in data["rows"]}
        # By hand: run 1 1.20 / 0.80 = 1.50, run 2 1.28 / 0.80 = 1.60; run 2's readings
        # give 1.28 / 0.75 = 1.7067 and 1.28 / 0.85 = 1.5059, half their difference
        # 0.1004, 6.27 % of 1.60; the cell its fastest run, 1.50 ± 6.27 %. runlin: 32 /
        # 0.80 = 40 and 30 / 0.80 = 37.5, the cell 37.5 ± 6.27 %.
        for kernel, cyc, spread, unc in (("runtzcnt", 1.50, 6.6667, 0.094118),
                                         ("runlin", 37.5, 6.6667, 2.352941)):
            self.assertAlmostEqual(cells[kernel]["cycles"], cyc, places=4, msg=kernel)
            self.assertAlmostEqual(cells[kernel]["cycles_spread"], spread, places=3, msg=kernel)
            self.assertAlmostEqual(cells[kernel]["cycles_uncertainty"], unc, places=3,
                                   msg=kernel)
        runs = data["columns"][0]["context"]["runs"]
        self.assertEqual([r["ticks_per_cycle"] for r in runs], [[0.8, 0.8], [0.75, 0.85]])
        self.assertEqual(own(data["columns"][0]["warnings"]), [
            "run 2: 0.7500 TSC ticks per core cycle before it, 0.8500 after (13.3 %, more "
            "than 3 %): the core clock moved while it ran"])
        part = out[out.index("core cycles per element"):]
        self.assertIn("± half the difference the TSC ticks per core cycle before and after "
                      "the run make", part.split("\n")[0])
        self.assertEqual(table(part)[1]["runtzcnt"], ["**1.50** ±0.09 (6.7 %)"])
        self.assertIn("TSC ticks per core cycle 0.7500 before, 0.8500 after", out)

    def test_a_calibration_that_fails_leaves_the_cycles_unknown(self):
        prog = standin(self.tmp, "prog", [current()])
        cal = self.calibration([0.8], status=1)
        json_path = os.path.join(self.tmp, "c.json")
        rc, out, err = compare(prog, "--cycles", "--calibration", cal, "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertIn("before %s: no core-cycle calibration: %s: exited with status 1"
                      % (prog, cal), err)
        cells = [c for r in json.loads(read(json_path))["rows"] for c in r["cells"].values()]
        self.assertTrue(cells)
        self.assertFalse([c for c in cells if "cycles" in c])
        self.assertEqual(table(out[out.index("core cycles per element"):])[1]["runtzcnt"], [""])

    def test_no_calibration_program_is_an_error_before_anything_runs(self):
        prog = standin(self.tmp, "prog", [current()])
        nosuch = os.path.join(self.tmp, "nosuch")
        rc, out, err = compare(prog, "--cycles", "--calibration", nosuch)
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("--calibration %s: not an executable program" % nosuch, err)
        self.assertEqual(starts(prog), 0)

    def saved(self, name, changes):
        """A saved run of machine-a or machine-b in a folder of its own, its context
        changed."""
        d = os.path.join(self.mkdtemp(), name)
        os.makedirs(d)
        for f in glob.glob(fixture(name + "/*")):
            shutil.copy(f, d)
        path = os.path.join(d, "1-korvel-MSAVX.run1of1.context.json")
        ctx = json.loads(read(path))
        ctx.update(changes)
        with open(path, "w") as f:
            json.dump(ctx, f)
        return sorted(glob.glob(os.path.join(d, "*")))

    def test_the_ratio_is_of_what_the_columns_share(self):
        a_ticks, b_ticks = ticks_of(fixture("machine-a/1-korvel-MSAVX.run1of1.txt")), \
            ticks_of(fixture("machine-b/1-korvel-MSAVX.run1of1.txt"))
        a_ns, b_ns = ns_of(fixture("machine-a/1-korvel-MSAVX.run1of1.txt")), \
            ns_of(fixture("machine-b/1-korvel-MSAVX.run1of1.txt"))
        cal = {"ticks_per_cycle": [0.70, 0.70]}
        cases = [
            # (what, machine-a's context, machine-b's, calibrated, the ratio's figure and
            #  runboolsetandget's ratio b / a by hand)
            ("TSC rates differ, no cycles", cal, {"tsc_mhz": 2000.0}, False, "ns",
             b_ns["runboolsetandget"] / a_ns["runboolsetandget"]),
            ("TSC rates differ, cycles", cal, dict(cal, tsc_mhz=2000.0), True, "cycles",
             (b_ticks["runboolsetandget"] / 0.70) / (a_ticks["runboolsetandget"] / 0.70)),
            ("one TSC rate", {}, {"tsc_mhz": 2245.78}, False, "ticks",
             b_ticks["runboolsetandget"] / a_ticks["runboolsetandget"]),
            ("one rate unknown, cycles only for one", cal, {}, True, "ns",
             b_ns["runboolsetandget"] / a_ns["runboolsetandget"]),
        ]
        for what, a_ctx, b_ctx, with_cycles, key, ratio in cases:
            files = self.saved("machine-a", a_ctx) + self.saved("machine-b", b_ctx)
            csv_path = os.path.join(self.tmp, "r.csv")
            rc, out, err = compare("--from", *files, "--baseline", "machine-a/korvel-MSAVX",
                                   "--csv", csv_path)
            self.assertEqual(rc, 0, what + "\n" + err)
            rows = {(r["kernel"], r["column"]): r for r in
                    csv.DictReader(io.StringIO(read(csv_path)))}
            r = rows[("runboolsetandget", "machine-b/korvel-MSAVX")]
            self.assertEqual(r["ratio_of"], key, what)
            self.assertAlmostEqual(float(r["ratio"]), ratio, places=6, msg=what)
            title = {"ns": "nanoseconds", "cycles": "core cycles", "ticks": "TSC ticks"}[key]
            heading = [l for l in out.split("\n") if "×R" in l]
            self.assertEqual(len(heading), 1, what)
            self.assertTrue(heading[0].startswith(title + " per element"), what)
            if key != "ticks":
                self.assertIn("The ratios are of %s, not of TSC ticks" % title, heading[0],
                              what)
            else:
                self.assertIn("Ratios of TSC ticks: every column's TSC runs at 2245.780 MHz",
                              heading[0], what)

    @unittest.skipUnless(SMALL and os.path.exists(os.path.join(SMALL or "", "..",
                                                               "korvel-cycles")),
                         "KORVEL_SMALL_DIR names the small test builds, beside korvel-cycles")
    def test_with_korvel_cycles_on_a_small_program(self):
        a = os.path.join(SMALL, "korvel-MSAVX", "korvel-MSAVX")
        json_path = os.path.join(self.tmp, "k.json")
        rc, out, err = compare(a, "--cycles", "--json", json_path)
        self.assertEqual(rc, 0, err)
        data = json.loads(read(json_path))
        pair = data["columns"][0]["context"]["runs"][0]["ticks_per_cycle"]
        self.assertEqual(len(pair), 2)
        self.assertTrue(all(x > 0 for x in pair), pair)
        for r in data["rows"]:
            v = r["cells"]["korvel-MSAVX"]
            self.assertAlmostEqual(v["cycles"], v["ticks"] / ((pair[0] + pair[1]) / 2),
                                   places=9, msg=r["kernel"])


class Chart(Case):
    """The chart reads: a point per cell on a logarithmic axis labelled across the whole
    range, each point's value beside it, a whisker from the fastest run to the slowest,
    the date and the machine in the caption; on the page, beside the first table."""

    def runs(self, runs):
        prog = standin(self.tmp, "prog", noisy({"runtzcnt": [1.20, 1.26, 1.40][:runs],
                                                "runlin": [30.00, 31.00, 33.00][:runs]}))
        html_path = os.path.join(self.tmp, "c.html")
        json_path = os.path.join(self.tmp, "c.json")
        svg_path = os.path.join(self.tmp, "c.svg")
        rc, out, err = compare(prog, "--runs", str(runs), "--ns", "--html", html_path,
                               "--json", json_path, "--chart", svg_path)
        self.assertEqual(rc, 0, err)
        return read(html_path), json.loads(read(json_path)), read(svg_path)

    def test_the_pages_chart(self):
        page, data, _ = self.runs(3)
        start = page.index('<svg id="chart"')
        svg = ET.fromstring(page[start:page.index("</svg>", start) + 6])
        ns = "{http://www.w3.org/2000/svg}"
        every = list(svg.iter())

        def of(tag, cls):
            return [e for e in every if e.tag in (tag, ns + tag) and e.get("class") == cls]
        # msavx.txt's figures run from 0.89 (runlzcnt) to runlin's slowest run, 33.00:
        # labels at 1, 2 and 5 times each power of ten from the one below the one to the
        # one above the other.
        ticks = {e.text: float(e.get("x")) for e in of("text", "tick")}
        self.assertEqual(list(ticks), ["0.5", "1", "2", "5", "10", "20", "50"])

        def x(v):   # where the axis's own labels put the value v
            return ticks["1"] + (ticks["10"] - ticks["1"]) * math.log10(v)
        points = of("circle", "point")
        values = of("text", "value")
        whiskers = of("path", "whisker")
        cells = {r["kernel"]: r["cells"]["prog"] for r in data["rows"]}
        self.assertEqual(len(points), len(cells))
        self.assertEqual(len(values), len(cells))
        self.assertEqual(len(whiskers), len(cells))
        for point, value, whisker in zip(points, values, whiskers):
            v = cells[point.get("data-kernel")]
            self.assertAlmostEqual(float(point.get("cx")), x(v["ticks"]), delta=0.2,
                                   msg=point.get("data-kernel"))
            self.assertEqual(value.text, "%.2f" % v["ticks"])
            ends = [float(n) for n in re.findall(r"M([\d.]+) [\d.]+H([\d.]+)",
                                                 whisker.get("d"))[0]]
            lo, hi = {"runtzcnt": (1.20, 1.40), "runlin": (30.0, 33.0)}.get(
                point.get("data-kernel"), (v["ticks"], v["ticks"]))
            self.assertAlmostEqual(ends[0], x(lo), delta=0.2, msg=point.get("data-kernel"))
            self.assertAlmostEqual(ends[1], x(hi), delta=0.2, msg=point.get("data-kernel"))
        caption = re.search(r"<figcaption>(.*?)</figcaption>", page).group(1)
        self.assertTrue(caption.startswith("TSC ticks per element, the fastest of each "
                                           "cell&#x27;s runs; whiskers"), caption)
        ctx = data["columns"][0]["context"]
        self.assertIn("runs of %s" % ctx["runs"][0]["date"][:10], caption)
        self.assertIn(ctx["host"], caption)
        if "processor" in ctx:
            self.assertIn(ctx["processor"], caption)
        # Beside the first table, above every other one and the columns' descriptions.
        top = page[page.index('<div class="top">'):]
        self.assertLess(top.index('id="table-ticks"'), top.index('<svg id="chart"'))
        self.assertLess(top.index('<svg id="chart"'), top.index('id="table-ns"'))
        self.assertLess(top.index('<svg id="chart"'), top.index("<h2>Columns</h2>"))

    def test_one_run_has_no_whiskers(self):
        page, _, _ = self.runs(1)
        self.assertIn('class="point"', page)
        self.assertNotIn('class="whisker"', page)
        # One column of one run: no strip, which would only repeat each figure.
        self.assertNotIn('class="strip"', page)
        self.assertNotIn('class="scale"', page)
        self.assertIn("(one run each: no spread)", page)

    def test_the_matplotlib_whiskers_reach_from_the_fastest_run_to_the_slowest(self):
        # --chart's panel handed points of known whiskers; what it gives matplotlib's
        # errorbar is the distance to each end, the fastest run to the left.
        import unittest.mock
        from korvellib.write import chart
        rows = [dict(kernel="k1", cells={}), dict(kernel="k2", cells={})]
        col = dict(name="a")
        # (row, column, figure, ticks, fastest run, slowest run); k2 ran once: no whisker.
        points = [(rows[0], col, 2.0, 2.0, 1.5, 3.0), (rows[1], col, 4.0, 4.0, None, None)]
        ax = unittest.mock.MagicMock()
        chart.panel(ax, rows, [col], points, 2, {"a": "#1f77b4"})
        (xs, ys), kw = ax.errorbar.call_args
        self.assertEqual(list(xs), [2.0, 4.0])
        self.assertEqual([list(x) for x in kw["xerr"]], [[0.5, 0], [1.0, 0]])

    def test_each_ratio_drawn_with_its_verdict(self):
        # In both charts, each ratio's verdict by its own mark: ▲ slower, ▼ faster,
        # ○ anything else; the JSON says which verdict each cell got.
        saved = sorted(glob.glob(fixture("saved/*")))
        out = {x: os.path.join(self.tmp, "v." + x) for x in ("json", "svg", "html")}
        rc, _, err = compare("--from", *saved, "--baseline", "korvel-MSAVX", "--json",
                             out["json"], "--chart", out["svg"], "--html", out["html"])
        self.assertEqual(rc, 0, err)
        data = json.loads(read(out["json"]))
        chart, page = read(out["svg"]), html.unescape(read(out["html"]))
        judged = [(r["kernel"], n, v) for r in data["rows"] for n, v in r["cells"].items()
                  if n != "korvel-MSAVX" and v and v.get("verdict")]
        self.assertTrue(judged)
        for kernel, column, v in judged:
            mark = {"slower": "\u25b2", "faster": "\u25bc"}.get(v["verdict"], "\u25cb")
            self.assertIn("<!-- %.2f %s -->" % (v["ratio"], mark), chart, (kernel, column))
            self.assertRegex(page, r'data-kernel="%s" data-column="%s">%s<title>%s</title>'
                             % (re.escape(kernel), re.escape(column), mark,
                                re.escape(v["verdict"])))

    def test_the_matplotlib_chart(self):
        _, data, svg = self.runs(3)
        # matplotlib's SVG keeps each text as a comment beside its outlines.
        texts = re.findall(r"<!-- (.*?) -->", svg)
        for label in ("0.5", "1", "2", "5", "10", "20", "50"):
            self.assertIn(label, texts)
        for r in data["rows"]:
            self.assertIn("%.2f" % r["cells"]["prog"]["ticks"], texts, r["kernel"])
        self.assertTrue([t for t in texts if "runs of %s" % data["columns"][0]["context"][
            "runs"][0]["date"][:10] in t])


class Programs(Case):

    def script(self, name, body):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_a_failing_program_is_reported_and_the_rest_goes_on(self):
        whole = os.path.join(self.tmp, "whole.txt")
        with open(whole, "w") as f:
            f.write(current())
        good = self.script("good", "cat %s\n" % whole)
        bad = self.script("bad", "echo Benchprogramm bitmanipulation Velmiro; exit 3\n")
        killed = self.script("killed", "kill -9 $$\n")
        rc, out, err = compare(good, bad, killed)
        self.assertEqual(rc, 1)
        self.assertIn("bad: exited with status 3", err)
        self.assertIn("killed: killed by signal 9 (SIGKILL)", err)
        names, md = table(out)
        self.assertEqual(names, ["good"])
        self.assertIn("| runtzcnt | **1.26** |", out)

    @unittest.skipUnless(SMALL, "KORVEL_SMALL_DIR names the small test builds")
    def test_end_to_end_on_two_small_programs(self):
        a = os.path.join(SMALL, "korvel-MSAVX", "korvel-MSAVX")
        b = os.path.join(SMALL, "r1-ms", "korvel")
        json_path = os.path.join(self.tmp, "e2e.json")
        rc, out, err = compare(a, b, "--runs", "2", "--json", json_path)
        self.assertEqual(rc, 0, err)
        names, md = table(out)
        self.assertEqual(names, ["korvel-MSAVX", "korvel"])
        # A row for every kernel either program runs on this processor, and no other.
        flags = running.host_flags()
        # Revision 1's lines in the rows of their methods.
        want = set(expect.run_list(expect.DELIVERABLES["korvel-MSAVX"], flags)) | \
            {Rows.R1.get(k, k) for k in expect.run_list(expect.DELIVERABLES["r1-ms"], flags)}
        self.assertEqual(sorted(md), sorted(want))
        with open(json_path) as f:
            data = json.load(f)
        cells = [c for r in data["rows"] for c in r["cells"].values() if c]
        self.assertTrue(all(c["runs"] == 2 and c["ticks_spread"] is not None for c in cells))
        self.assertTrue(all(c["checksum"] in (4096, 129024) for c in cells))
        # Progress went to standard error, per program.
        self.assertIn("korvel-MSAVX (run 2/2)", err)
        self.assertIn("result lines", err)


class Dependencies(Case):
    """What the options need is checked before the first program starts."""

    @classmethod
    def setUpClass(cls):
        # A Python of its own, without Debian's site packages, first on PATH: what a
        # version manager's or a virtual environment's python3 is to the tool.
        cls.venv = tempfile.mkdtemp(prefix="compare-venv-")
        subprocess.run(["/usr/bin/python3", "-m", "venv", "--without-pip", cls.venv],
                       check=True)
        cls.python = os.path.join(cls.venv, "bin", "python3")
        p = subprocess.run([cls.python, "-c", "import matplotlib"], capture_output=True)
        assert p.returncode != 0, "the virtual environment must lack matplotlib"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.venv, ignore_errors=True)

    def test_everything_but_the_chart_needs_only_pythons_own_library(self):
        # The virtual environment's python3 first on PATH, the tool started as a command.
        venv_first = os.path.join(self.venv, "bin") + os.pathsep + os.environ["PATH"]
        out = {x: os.path.join(self.tmp, "x." + x) for x in ("html", "csv", "json")}
        rc, md, err = compare("--from", fixture("msavx.txt"), fixture("r1-ms.txt"), "--html",
                              out["html"], "--csv", out["csv"], "--json", out["json"],
                              path=venv_first, python=None)
        self.assertEqual(rc, 0, err)
        self.assertIn("| runtzcnt |", md)
        self.assertTrue(read(out["html"]).startswith("<!DOCTYPE html>"))
        self.assertIn('class="point"', read(out["html"]))

    def test_nothing_runs_or_is_written_when_something_is_missing(self):
        venv_first = os.path.join(self.venv, "bin") + os.pathsep + os.environ["PATH"]
        no_wine = self.mkdtemp()   # a PATH with no wine on it
        cases = [
            # (what, arguments, PATH, python running the tool, parts of the message)
            ("chart, no matplotlib", ["{prog}", "--runs", "1", "--chart", "{tmp}/x.png",
                                      "--csv", "{tmp}/x.csv", "--save", "{tmp}/saved"],
             venv_first, None,
             ["--chart needs the Python module matplotlib", "No module named 'matplotlib'",
              "running: %s (Python " % self.python,
              "%s -m pip install matplotlib" % self.python,
              "Debian's package python3-matplotlib serves (./test installs it)",
              "/usr/bin/python3 %s {prog} --runs 1 --chart {tmp}/x.png" % TOOL]),
            ("chart of saved outputs, no matplotlib",
             ["--from", fixture("msavx.txt"), "--chart", "{tmp}/x.svg", "--json",
              "{tmp}/x.json"], venv_first, None, ["--chart needs the Python module"]),
            ("windows program, no wine", ["{exe}", "--csv", "{tmp}/x.csv"], no_wine,
             sys.executable, ["{exe}: a Windows program needs Wine"]),
            ("output directory missing", ["{prog}", "--json", "{tmp}/nosuch/x.json"],
             None, sys.executable, ["--json {tmp}/nosuch/x.json: there is no directory"]),
            ("a program that is not there", ["{prog}", "{tmp}/nosuch", "--csv",
                                             "{tmp}/x.csv"], None, sys.executable,
             ["{tmp}/nosuch: no such program"]),
            ("html directory missing", ["{prog}", "--html", "{tmp}/nosuch/x.html"], None,
             sys.executable, ["--html {tmp}/nosuch/x.html: there is no directory"]),
            ("save directory not empty", ["{prog}", "--save", "{tmp}"], None,
             sys.executable, ["--save {tmp}: not an empty directory"]),
            ("baseline not a column", ["{prog}", "--runs", "2", "--baseline", "nosuch",
                                       "--csv", "{tmp}/x.csv"], None, sys.executable,
             ["--baseline nosuch: no such column (columns: prog)"]),
        ]
        for what, args, path, python, message in cases:
            tmp = self.mkdtemp()
            prog = standin(tmp, "prog", [current()])
            exe = standin(tmp, "prog.exe", [current()])
            before = sorted(os.listdir(tmp))
            keep = self.mkdtemp()

            def fill(x):
                return x.format(prog=prog, exe=exe, tmp=tmp)
            rc, out, err = compare(*map(fill, args), tmpdir=keep, path=path, python=python)
            self.assertEqual(rc, 2, what + "\n" + err)
            for m in message:
                self.assertIn(fill(m), err, what)
            self.assertIn("nothing was run or written", err, what)
            self.assertEqual(out, "", what)
            self.assertEqual((starts(prog), starts(exe)), (0, 0), what)
            self.assertEqual(sorted(os.listdir(tmp)), before, what)
            self.assertEqual(os.listdir(keep), [], what)


def noisy(ticks_per_run):
    """Outputs of msavx.txt as this tree's program prints it, run k with the ticks
    {kernel: [run 1, run 2, ...]}."""
    base = current()
    runs = max(len(t) for t in ticks_per_run.values())
    return [with_ticks(base, {k: t[i] for k, t in ticks_per_run.items()})
            for i in range(runs)]


class Saved(Case):

    def test_saved_runs_compared_again_give_the_same_table(self):
        # Three columns, one named by a path with slashes, one measuring nothing, and
        # figures that differ from run to run.
        a = standin(self.tmp, "a", noisy({"runtzcnt": [1.26, 1.40, 1.30],
                                          "runlzcnt": [0.89, 0.95, 0.90]}))
        b = standin(os.path.join(self.tmp, "sub"), "b",
                    noisy({"runtzcnt": [1.50, 1.41, 1.60], "runbsf": [2.00, 2.10, 2.05]}))
        ms = standin(self.tmp, "ms", [read(fixture("korvel-MS.txt"))])
        saved = os.path.join(self.tmp, "saved")
        args = ["--runs", "3", "--baseline", "a", "--ns"]
        rc, first, err = compare("a", b, "ms", *args, "--save", saved, "--csv",
                                 os.path.join(self.tmp, "first.csv"), "--html",
                                 os.path.join(self.tmp, "first.html"), cwd=self.tmp)
        self.assertEqual(rc, 0, err)
        self.assertEqual((starts(a), starts(b), starts(ms)), (3, 3, 3))
        self.assertIn(" no difference found, too noisy to tell ", first)
        files = sorted(glob.glob(os.path.join(saved, "*.txt")))
        self.assertEqual(len(files), 9)
        # Beside each run, the machine it ran on.
        self.assertEqual(sorted(glob.glob(os.path.join(saved, "*.context.json"))),
                         [f[: -len(".txt")] + ".context.json" for f in files])
        files = sorted(glob.glob(os.path.join(saved, "*")))
        # Each file holds the program's output of that run, byte for byte.
        got = sorted(read(f, "rb") for f in files if f.endswith(".txt"))
        want = sorted(read("%s.out%d" % (p, k), "rb") for p in (a, b) for k in (1, 2, 3))
        want += [read(fixture("korvel-MS.txt"), "rb")] * 3
        self.assertEqual(got, sorted(want))
        # What the machine was, beside each run, as this process sees it.
        with open(os.path.join(saved, "1-a.run2of3.context.json")) as f:
            ctx = json.load(f)
        allowed = sorted(os.sched_getaffinity(0))
        with open("/proc/cpuinfo") as f:
            cpus = {re.search(r"^processor\s*: (\d+)", b, re.M).group(1):
                    re.search(r"^model name\s*: (.*)$", b, re.M)
                    for b in f.read().split("\n\n") if b.strip()}
        model = cpus[str(allowed[0])]
        with open(a, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual((ctx["program"], ctx["sha256"], ctx["pinned_to"],
                          ctx["allowed_count"], ctx["logical_processors"], ctx["kernel"]),
                         (a, digest, allowed[0], len(allowed), len(cpus), os.uname().release))
        if model:
            self.assertEqual(ctx["processor"], model.group(1).strip())
        self.assertEqual([len(ctx[k]) for k in ("load_before", "load_after")], [3, 3])
        self.assertIn("  - machine: %s (" % ctx["processor"], first)
        # What made the run: this sitting's command line as a shell takes it again, and
        # the version of this tree by git's own word (none where it is no checkout).
        self.assertEqual(ctx["command"], shlex.join(
            [TOOL, "a", b, "ms", *args, "--save", saved, "--csv",
             os.path.join(self.tmp, "first.csv"), "--html", os.path.join(self.tmp, "first.html")]))
        root = os.path.dirname(os.path.dirname(os.path.abspath(TOOL)))
        self.assertEqual(ctx.get("version"), treeversion.described(root))
        for order in (files, files[::-1]):
            rc, again, err = compare("--from", *order, "--baseline", "a", "--ns", "--csv",
                                     os.path.join(self.tmp, "again.csv"), "--html",
                                     os.path.join(self.tmp, "again.html"), cwd=self.tmp)
            self.assertEqual(rc, 0, err)
            self.assertEqual(again, first)
            self.assertEqual(read(os.path.join(self.tmp, "again.csv")),
                             read(os.path.join(self.tmp, "first.csv")))
            # The same page, but for the time and the command it was made by.
            pages = [re.sub(r'<div class="made" id="made">.*?</div>', "",
                            read(os.path.join(self.tmp, n + ".html")))
                     for n in ("first", "again")]
            self.assertEqual(pages[0], pages[1])
            self.assertIn('<span class="verdict none">no difference found, too noisy to tell ',
                          pages[0])
            # The page made from the saved runs names the command that made them.
            self.assertIn("Its runs were made by <code class=\"command\">%s</code>"
                          % html.escape(ctx["command"]), read(os.path.join(self.tmp,
                                                                           "again.html")))

    def test_a_failure_after_runs_keeps_every_raw_output(self):
        out_dir = os.path.join(self.tmp, "out")
        charts = os.path.join(self.tmp, "charts")
        cases = [
            # (what, --save or not, what the second program does after printing, the
            #  error, which outputs are written)
            ("chart cannot be written", False, "rm -rf '%s'" % charts,
             "charts/c.png: No such file or directory", ["c.csv", "c.json"]),
            ("chart cannot be written, --save", True, "rm -rf '%s'" % charts,
             "charts/c.png: No such file or directory", ["c.csv", "c.json"]),
            ("a program fails", False, "exit 3", "exited with status 3",
             ["c.csv", "c.json"]),
        ]
        for n, (what, save, extra, error, written) in enumerate(cases):
            for d in (out_dir, charts):
                os.makedirs(d, exist_ok=True)
                for f in os.listdir(d):
                    os.unlink(os.path.join(d, f))
            keep = self.mkdtemp()
            good = standin(self.tmp, "good-%d" % n, noisy({"runtzcnt": [1.1, 1.2]}))
            bad = standin(self.tmp, "bad-%d" % n, noisy(
                {"runtzcnt": [1.3, 1.4]}), extra=extra)
            saved = os.path.join(self.tmp, "saved-%d" % n)
            rc, out, err = compare(good, bad, "--runs", "2", "--chart",
                                   os.path.join(charts, "c.png"), "--csv",
                                   os.path.join(out_dir, "c.csv"), "--json",
                                   os.path.join(out_dir, "c.json"),
                                   *(["--save", saved] if save else []), tmpdir=keep)
            self.assertEqual(rc, 1, what)
            self.assertIn(error, err, what)
            m = re.search(r"the raw output of every run (is|is kept) in (\S+) ", err)
            self.assertTrue(m, what + "\n" + err)
            kept = m.group(2)
            self.assertEqual(kept, saved if save else os.path.join(keep, os.listdir(keep)[0]),
                             what)
            self.assertEqual(sorted(os.listdir(out_dir)), written, what)
            self.assertIn("| runtzcnt |", out, what)
            # Every run that was made is on disk, a failed one under a name that says so.
            every = sorted(os.listdir(kept))
            files = [f for f in every if f.endswith(".txt")]
            runs_of_bad = starts(bad)
            self.assertEqual(len(files), 2 + runs_of_bad, what)
            self.assertEqual(len(every), 2 * len(files), what)   # and a context for each
            for f in files:
                program = good if f.startswith("1-") else bad
                k = int(re.search(r"\.run(\d)of2", f).group(1))
                self.assertEqual(read(os.path.join(kept, f), "rb"),
                                 read("%s.out%d" % (program, k), "rb"), what)
                self.assertEqual(f.endswith(".failed.txt"), extra == "exit 3"
                                 and program == bad, what)
            # The kept directory is compared again as it was.
            rc, again, err = compare("--from", *[os.path.join(kept, f) for f in files])
            self.assertEqual(rc, 1 if extra == "exit 3" else 0, what)
            self.assertEqual(table(again), table(out), what)

    def test_a_windows_run_records_wine_and_leaves_no_prefix(self):
        # A stand-in for wine on PATH: its version, and the program run as it is.
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "wine"), "w") as f:
            f.write('#!/bin/sh\n[ "$1" = --version ] && { echo wine-0.0-stand-in; exit; }\n'
                    'echo "$WINEPREFIX" >> %s/prefixes\nexec "$@"\n' % self.tmp)
        os.chmod(os.path.join(bin_dir, "wine"), 0o755)
        exe = standin(self.tmp, "prog.exe", [current()])
        keep, saved = self.mkdtemp(), os.path.join(self.tmp, "saved")
        rc, out, err = compare(exe, "--save", saved, tmpdir=keep,
                               path=bin_dir + os.pathsep + os.environ["PATH"])
        self.assertEqual(rc, 0, err)
        self.assertEqual(starts(exe), 1)
        with open(os.path.join(saved, "1-prog.exe.run1of1.context.json")) as f:
            self.assertEqual(json.load(f)["wine"], "wine-0.0-stand-in")
        self.assertIn("under wine-0.0-stand-in", out)
        prefixes = read(os.path.join(self.tmp, "prefixes")).split()
        self.assertEqual(len(prefixes), 1)
        self.assertFalse(os.path.exists(prefixes[0]))
        self.assertEqual(os.listdir(keep), [])

    def test_a_run_that_goes_well_leaves_no_directory_behind(self):
        keep = self.mkdtemp()
        good = standin(self.tmp, "good", [current()])
        rc, out, err = compare(good, "--runs", "2", tmpdir=keep)
        self.assertEqual(rc, 0, err)
        self.assertEqual(starts(good), 2)
        self.assertEqual(os.listdir(keep), [])
        self.assertNotIn("raw output", err)


class Noise(Case):
    def test_the_verdict_follows_the_rounds_not_the_ranges_of_runs(self):
        tmp = self.tmp
        # (kernel, baseline's ticks per round, the other column's, verdict): each round's
        # ratio, 95 % by Student's t on their logarithms (t = 4.302653 for three rounds),
        # and the verdict beyond 1 %, by hand; the ticks' two decimals widen each end by
        # d (1 + t / sqrt(2)), d = ln((1 + 0.005 / the column's lowest) / (1 - 0.005 /
        # the baseline's lowest)):
        cases = [
            # 1.15, 1.1818, 1.1667: 1.127–1.206 although the ranges overlap
            ("runtzcnt", [1.00, 1.10, 1.20], [1.15, 1.30, 1.40], "slower"),
            # 1.25, 1.1818, 1.1667: 1.095–1.313
            ("runlzcnt", [1.00, 1.10, 1.20], [1.25, 1.30, 1.40], "slower"),
            # 0.8333, 0.8387, 0.9375: 0.737–1.024, widened 0.726–1.039
            ("runbsf", [3.00, 3.10, 3.20], [2.50, 2.60, 3.00],
             "no difference found, too noisy to tell (its interval 43.1 % wide): from "
             "27.4 % faster to 3.9 % slower"),
            # 0.5, 0.5238, 0.5455: 0.469–0.583
            ("runpopcnt", [2.00, 2.10, 2.20], [1.00, 1.10, 1.20], "faster"),
            # 0.9667, 1.2121, 0.8611: 0.651–1.545, widened 0.650–1.547
            ("runlin", [30.0, 33.0, 36.0], [29.0, 40.0, 31.0],
             "no difference found, too noisy to tell (its interval 137.9 % wide): from "
             "35.0 % faster to 54.7 % slower"),
        ]
        base = standin(tmp, "base", noisy({k: b for k, b, _, _ in cases}))
        other = standin(tmp, "other", noisy({k: o for k, _, o, _ in cases}))
        rc, out, err = compare(base, other, "--runs", "3", "--baseline", base, "--json",
                               os.path.join(tmp, "n.json"))
        self.assertEqual(rc, 0, err)
        self.assertIn("verdict: slower or faster only where the whole interval lies more "
                      "than 1 % from ×1.00", after_summary(out).split("\n")[0])
        self.assertNotIn("~", out)
        names, md = table(out)
        cells = {r["kernel"]: r["cells"]["other"]
                 for r in json.loads(read(os.path.join(tmp, "n.json")))["rows"]}
        for kernel, b, o, verdict in cases:
            words, ratio = cell_ratio(md[kernel][1])
            self.assertEqual(words, verdict, kernel)
            self.assertAlmostEqual(ratio, min(o) / min(b), places=2)
            self.assertIn(" %) ×", md[kernel][1], kernel)   # the spread stays beside it
            self.assertEqual(cells[kernel]["within_noise"], verdict.startswith("no "), kernel)
            self.assertEqual(cells[kernel]["ratio_pairs"], 3, kernel)
        # The baseline gets no verdict against itself.
        self.assertTrue(all(cell_ratio(c[0])[0] is None for c in md.values()))
        # One run: no interval and no verdict, and the table says so.
        rc, out, err = compare(base, other, "--baseline", base)
        self.assertEqual(rc, 0, err)
        self.assertIn("; one round: no interval and no verdict)",
                      after_summary(out).split("\n\n")[1])
        names, md = table(out)
        for kernel, _, _, _ in cases:
            self.assertEqual(cell_ratio(md[kernel][1])[0], "one round: no interval", kernel)
        self.assertNotIn("slower", out)
        self.assertNotIn("faster", out)


def with_figures(text, figures):
    """A korvel output with the ticks and nanoseconds of some kernels replaced:
    figures {kernel: (ticks, ns)}."""
    def line(m):
        f = figures.get(m.group(2))
        return m.group(0) if f is None else "%s%4.2f Clocks %f ns%s" % (
            m.group(1), f[0], f[1], m.group(3))
    return re.sub(r"^(([a-z_0-9]+) *: default   : )\d+\.\d\d Clocks \d+\.\d+ ns( .*)$",
                  line, text, flags=re.M)


class Figures(Case):
    """The derived figures against sums done by hand: the median of a cell's runs, its
    spread over all of them, and the ratio of two medians."""

    # kernel: the baseline's runs, the other column's runs (ticks, ns), and by hand for
    # each: median ticks, ticks spread %, median ns, ns spread %; then other / baseline.
    # The smallest and the largest run sit in other places in each row, so that a
    # spread or a median that leaves out any run misses somewhere.
    THREE = {
        "runtzcnt": ([(10, 4.0), (11, 4.4), (15, 6.0)], [(20, 8.0), (22, 8.8), (24, 9.6)],
                     (11, 50.0, 4.4, 50.0), (22, 20.0, 8.8, 20.0), 2.0),
        "runlzcnt": ([(15, 6.0), (10, 4.0), (11, 4.4)], [(5, 2.0), (5.5, 2.2), (8, 3.2)],
                     (11, 50.0, 4.4, 50.0), (5.5, 60.0, 2.2, 60.0), 0.5),
        "runbsf": ([(11, 4.4), (15, 6.0), (10, 4.0)], [(44, 17.6), (40, 16.0), (33, 13.2)],
                   (11, 50.0, 4.4, 50.0), (40, 33.333333, 16.0, 33.333333), 40 / 11),
        # Nanoseconds that do not follow the ticks: the fastest call by one clock is not
        # the fastest by the other, so each figure's median and spread are its own, and
        # the ratio (of ticks, the standins running on one machine) is not the ns one.
        "runpopcnt": ([(12, 5.0), (20, 4.0), (10, 6.0)], [(30, 9.0), (24, 12.0), (36, 10.0)],
                      (12, 100.0, 5.0, 50.0), (30, 50.0, 10.0, 33.333333), 2.5),
    }
    # Four runs: the median is the mean of the middle two.
    FOUR = {
        "runtzcnt": ([(1, 0.5), (2, 1.0), (3, 1.5), (10, 5.0)],
                     [(4, 2.0), (8, 4.0), (5, 2.5), (6, 3.0)],
                     (2.5, 900.0, 1.25, 900.0), (5.5, 100.0, 2.75, 100.0), 2.2),
        "runlzcnt": ([(10, 5.0), (3, 1.5), (2, 1.0), (1, 0.5)],
                     [(2, 1.0), (2, 1.0), (2, 1.0), (2, 1.0)],
                     (2.5, 900.0, 1.25, 900.0), (2, 0.0, 1.0, 0.0), 0.8),

        "runpopcnt": ([(4, 1.0), (1, 2.0), (3, 8.0), (2, 4.0)],
                      [(6, 2.0), (9, 2.5), (3, 5.0), (12, 3.5)],
                      (2.5, 300.0, 3.0, 700.0), (7.5, 300.0, 3.0, 150.0), 3.0),
    }

    def test_medians_spreads_and_ratios(self):
        for runs, cases in ((3, self.THREE), (4, self.FOUR)):
            outs = {}
            for side in (0, 1):
                text = current()
                outs[side] = [with_figures(text, {k: c[side][i] for k, c in cases.items()})
                              for i in range(runs)]
            base = standin(self.tmp, "base%d" % runs, outs[0])
            other = standin(self.tmp, "other%d" % runs, outs[1])
            json_path = os.path.join(self.tmp, "f%d.json" % runs)
            csv_path = os.path.join(self.tmp, "f%d.csv" % runs)
            rc, out, err = compare(base, other, "--runs", str(runs), "--ns", "--baseline",
                                   base, "--json", json_path, "--csv", csv_path,
                                   "--figure", "median")
            self.assertEqual(rc, 0, err)
            data = json.loads(read(json_path))
            self.assertEqual(data["basis"], "ticks")
            rows = {r["kernel"]: r["cells"] for r in data["rows"]}
            # The CSV is what a spreadsheet reads: the same sums, field by field.
            lines = {(r["kernel"], r["column"]): r
                     for r in csv.DictReader(io.StringIO(read(csv_path)))}
            for kernel, (bruns, oruns, b, o, ratio) in cases.items():
                # A kernel whose every line has its ns at one rate of its ticks has its
                # ratio in the ns (the same ratio here); one whose ns do not follow them,
                # in the ticks.
                of = "ns" if len({round(n / t, 9) for t, n in bruns + oruns}) == 1 else "ticks"
                for name, want, r in (("base%d" % runs, b, 1.0), ("other%d" % runs, o, ratio)):
                    line = lines[(kernel, name)]
                    what = "CSV, %s, %s, %d runs" % (kernel, name, runs)
                    for field, w in zip(("ticks", "ticks_spread_pct", "ns", "ns_spread_pct",
                                         "ratio"), want + (r,)):
                        self.assertAlmostEqual(float(line[field]), w, places=4,
                                               msg="%s: %s" % (what, field))
                    self.assertEqual(line["runs"], str(runs), what)
                    self.assertEqual(line["ratio_of"], of, what)
            for kernel, (_, _, b, o, ratio) in cases.items():
                for name, want in (("base%d" % runs, b), ("other%d" % runs, o)):
                    v = rows[kernel][name]
                    what = "%s, %s, %d runs" % (kernel, name, runs)
                    self.assertEqual(v["runs"], runs, what)
                    got = (v["ticks"], v["ticks_spread"], v["ns"], v["ns_spread"])
                    for g, w, field in zip(got, want, ("ticks", "spread", "ns", "ns spread")):
                        self.assertAlmostEqual(g, w, places=4, msg="%s: %s" % (what, field))
                self.assertAlmostEqual(rows[kernel]["other%d" % runs]["ratio"], ratio,
                                       places=6, msg="%s, %d runs" % (kernel, runs))
                self.assertEqual(rows[kernel]["base%d" % runs]["ratio"], 1.0)
            # The Markdown shows the same: spread beside the median, ratio to two places.
            _, md = table(out)
            for kernel, (_, _, b, o, ratio) in cases.items():
                for k, want in ((0, b), (1, o)):
                    self.assertTrue(md[kernel][k].split(" ×")[0].endswith(
                        "(%.1f %%)" % want[1]), md[kernel])
                self.assertEqual(cell_ratio(md[kernel][1])[1], round(ratio, 2), kernel)

    def test_one_run_has_no_spread_and_says_the_noise_is_unknown(self):
        once = standin(self.tmp, "once", [current()])
        thrice = standin(self.tmp, "thrice", [current()])
        json_path = os.path.join(self.tmp, "o.json")
        html_path = os.path.join(self.tmp, "o.html")
        rc, out, err = compare(once, "--json", json_path, "--html", html_path)
        self.assertEqual(rc, 0, err)
        cells = [c for r in json.loads(read(json_path))["rows"] for c in r["cells"].values()]
        self.assertTrue(cells)
        for c in cells:
            self.assertEqual((c["runs"], c["ticks_spread"], c["ns_spread"]), (1, None, None))
        self.assertNotIn(" %)", out.split("- `once`")[0])
        note = ("Noise unknown: every column ran once, so nothing here shows how far a figure "
                "moves from run to run, and no ratio has an interval or a verdict. Two "
                "rounds or more (--runs 2) give each cell its spread and each ratio its "
                "interval and verdict.")
        self.assertEqual(after_summary(out).split("\n")[0], note)
        self.assertIn('<p class="note" id="noise">%s</p>' % note, read(html_path))
        # Several runs: the spread, and no such note; a column of one run beside one of
        # three is named.
        for args, want in (([thrice, "--runs", "3"], None),
                           (["--from", fixture("msavx.txt"), fixture("r1-ms.txt")], note)):
            rc, out, err = compare(*args, "--html", html_path)
            self.assertEqual(rc, 0, err)
            if want is None:
                self.assertNotIn("Noise unknown", out + read(html_path))
                self.assertIn("(0.0 %)", out)
            else:
                self.assertEqual(after_summary(out).split("\n")[0], want)


def kmsg(*messages):
    """/dev/kmsg's records ("priority,sequence,microseconds,-;message") of the messages."""
    return "".join("6,%d,%d,-;%s\n" % (k, 1000 * k, m) for k, m in enumerate(messages))


class Tsc(Case):
    """The TSC's frequency from each place the kernel states it, read from small trees
    laid out as the machine is (this machine exports no tsc_freq_khz)."""

    # Filler before the lines sought: a saved log is read in blocks, and a line can
    # straddle two.
    FILLER = ["clocksource: hpet: mask: 0xffffffff max_cycles: 0xffffffff %06d" % i
              for i in range(200)]
    DETECTED = "tsc: Detected 2596.124 MHz processor"
    REFINED = "tsc: Refined TSC clocksource calibration: 2595.987 MHz"

    def tree(self, files):
        root = self.mkdtemp()
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        return root

    def test_each_source(self):
        sysfs = "sys/devices/system/cpu/cpu%d/tsc_freq_khz"
        cases = [
            # (what, files of the tree, processor, MHz and source)
            ("sysfs, in kHz", {sysfs % 3: "2445406\n", "dev/kmsg": kmsg(self.DETECTED)}, 3,
             (2445.406, "sysfs tsc_freq_khz")),
            ("sysfs of the first processor only", {sysfs % 0: "2199998\n"}, 5,
             (2199.998, "sysfs tsc_freq_khz")),
            ("sysfs unreadable, then the log", {sysfs % 3: "n/a\n",
                                                "dev/kmsg": kmsg(self.DETECTED)}, 3,
             (2596.124, "kernel log")),
            ("the refined calibration before the first estimate",
             {"dev/kmsg": kmsg(*self.FILLER, self.DETECTED, *self.FILLER, self.REFINED,
                               *self.FILLER)}, 3, (2595.987, "kernel log")),
            ("the first estimate alone", {"dev/kmsg": kmsg(*self.FILLER, self.DETECTED)}, 3,
             (2596.124, "kernel log")),
            ("a log that does not say", {"dev/kmsg": kmsg(*self.FILLER)}, 3, (None, None)),
            ("neither", {"proc/loadavg": "0.00 0.00 0.00 1/1 1\n"}, 3, (None, None)),
        ]
        # A saved log is read in blocks: the line sought across the boundary of each
        # usual block size.
        for block in (4096, 8192, 16384, 65536):
            head = kmsg(*self.FILLER)
            while len(head) < block - 20:
                head += head
            head = head[:block - 20] + "\n"
            cases.append(("a log line across %d bytes" % block,
                          {"dev/kmsg": head + kmsg(self.REFINED)}, 3, (2595.987, "kernel log")))
        for what, files, cpu, want in cases:
            got = context.tsc(cpu, self.tree(files))
            self.assertEqual(got[1], want[1], what)
            if want[0] is None:
                self.assertIsNone(got[0], what)
            else:
                self.assertAlmostEqual(got[0], want[0], places=6, msg=what)

    def test_the_context_states_it_with_its_source_or_not_at_all(self):
        cpu = min(os.sched_getaffinity(0))
        prog = standin(self.tmp, "prog", ["x"])
        cases = [
            ({"sys/devices/system/cpu/cpu%d/tsc_freq_khz" % cpu: "2445406\n"},
             "TSC 2445.406 MHz (sysfs tsc_freq_khz)"),
            ({"dev/kmsg": kmsg(self.REFINED)}, "TSC 2595.987 MHz (kernel log)"),
            ({}, None),
        ]
        for files, want in cases:
            ctx = context.machine(prog, root=self.tree(files))
            line = describe(ctx)
            if want is None:
                self.assertNotIn("tsc_mhz", ctx)
                self.assertNotIn("TSC", line)
            else:
                self.assertIn(want, line)


def logged(directory, name, log, outputs=None):
    """A stand-in that prints msavx.txt as this tree's program would (or outputs[k] on
    its k-th start) and adds its name to the file `log` on each start."""
    return standin(directory, name, outputs or [current()],
                   extra="echo %s >> '%s'" % (name, log))


class Order(Case):
    """--runs N runs N rounds, each every column once, in an order shuffled from a seed
    that is printed and recorded; the same seed gives the same order; --order sequential
    gives every run of one column, then the next column's."""

    def sitting(self, *args):
        d = self.mkdtemp()
        log = os.path.join(d, "log")
        progs = [logged(d, n, log) for n in ("a", "b", "c")]
        saved = os.path.join(d, "saved")
        rc, out, err = compare(*progs, "--runs", "8", "--save", saved, *args)
        self.assertEqual(rc, 0, err)
        return read(log).split(), out, err, saved

    def test_rounds_shuffled_from_a_seed(self):
        starts, out, err, saved = self.sitting("--seed", "7")
        self.assertIn("8 rounds, each column once a round, in an order shuffled from seed 7 "
                      "(--seed 7 gives the same order again)", err)
        rounds = [tuple(starts[k:k + 3]) for k in range(0, 24, 3)]
        for r in rounds:
            self.assertEqual(sorted(r), ["a", "b", "c"], rounds)
        # Eight rounds of three columns come in one order with a chance of 6^-7.
        self.assertGreater(len(set(rounds)), 1, rounds)
        self.assertGreater(len({r[0] for r in rounds}), 1, rounds)
        # Each run's context says which round it was in and where in it.
        for name in os.listdir(saved):
            m = re.match(r"\d-(\w)\.run(\d)of8\.context\.json$", name)
            if m:
                when = json.loads(read(os.path.join(saved, name)))["run_order"]
                self.assertEqual((when["order"], when["seed"]), ("interleaved", 7))
                self.assertEqual(when["round"], int(m.group(2)), name)
                self.assertEqual(rounds[when["round"] - 1][when["place"] - 1], m.group(1),
                                 name)
        self.assertIn("Runs in rounds, each round every column once, in an order shuffled "
                      "from seed 7 (--seed 7 runs that order again).", out)
        # The same seed again, the same order; without one, a seed is printed that gives
        # its order again.
        self.assertEqual(self.sitting("--seed", "7")[0], starts)
        first, _, err, _ = self.sitting()
        seed = re.search(r"shuffled from seed (\d+) \(--seed \1 gives", err).group(1)
        self.assertEqual(self.sitting("--seed", seed)[0], first)
        # The saved runs read back give the table the sitting gave.
        rc, again, err2 = compare("--from", *sorted(glob.glob(os.path.join(saved, "*"))))
        self.assertEqual(rc, 0, err2)
        self.assertEqual(table(again), table(out))

    def test_sequential_is_one_column_after_another(self):
        starts, out, err, _ = self.sitting("--order", "sequential")
        self.assertEqual(starts, ["a"] * 8 + ["b"] * 8 + ["c"] * 8)
        self.assertNotIn("seed", err)
        self.assertIn("Runs one column after the other (--order sequential)", out)


def saved_sitting(directory, column, runs):
    """A saved sitting of one column of machine-a's run: runs [(runtzcnt's ticks, the
    probe's readings [before, after] or None, and optionally more of the context)]."""
    os.makedirs(directory, exist_ok=True)
    text = read(fixture("machine-a/1-korvel-MSAVX.run1of1.txt"))
    ctx = json.loads(read(fixture("machine-a/1-korvel-MSAVX.run1of1.context.json")))
    paths = []
    for k, (ticks, readings, *more) in enumerate(runs, 1):
        stem = os.path.join(directory, "%s.run%dof%d" % (column, k, len(runs)))
        with open(stem + ".txt", "w") as f:
            f.write(with_ticks(text, {"runtzcnt": ticks}))
        c = dict(ctx, **(more[0] if more else {}))
        if readings:
            c["probe_adds_per_tick"] = readings
        with open(stem + ".context.json", "w") as f:
            json.dump(c, f)
        paths += [stem + ".txt", stem + ".context.json"]
    return paths


class Disturbed(Case):
    """The probe's readings before and after each run, against the best reading of the
    whole sitting: a run whose lower reading is below 85 % of it is disturbed, says so
    beside the load warning, and is marked on the page."""

    def test_judged_on_recorded_readings(self):
        # The sitting's best, 6.50, is the other column's: 85 % of it is 5.525.
        # By hand: 6.00 / 6.50 = 92 %, 5.60 / 6.50 = 86 %, 5.40 / 6.50 = 83 %,
        # 4.00 / 6.50 = 62 %. Against the column's own best (6.20) run 3 would pass.
        a = [(1.30, [6.20, 6.00]), (1.20, [5.60, 6.20]), (1.40, [6.20, 5.40]),
             (1.50, [4.00, 4.10])]
        b = [(1.25, [6.50, 6.40]), (1.26, None)]
        files = saved_sitting(self.tmp, "1-a", a) + saved_sitting(self.tmp, "2-b", b)
        json_path = os.path.join(self.tmp, "d.json")
        html_path = os.path.join(self.tmp, "d.html")
        rc, out, err = compare("--from", *files, "--json", json_path, "--html", html_path)
        self.assertEqual(rc, 0, err)
        data = json.loads(read(json_path))
        cols = {c["name"]: c for c in data["columns"]}
        self.assertEqual(cols["a"]["disturbed"], [3, 4])
        self.assertEqual(cols["b"]["disturbed"], [])
        self.assertEqual(data["probe"], {"best": 6.5, "share": 85.0})
        want = ("run 3: disturbed: the probe of processor 12 read 6.20 independent additions "
                "per TSC tick before it and 5.40 after, 83 % of the sitting's best 6.50 "
                "(less than 85 %): the core was shared with other work or ran at a lower "
                "clock; its figures are kept, marked")
        self.assertIn(want, cols["a"]["warnings"])
        self.assertEqual(len(cols["a"]["warnings"]), 2, cols["a"]["warnings"])
        self.assertIn("  - warning: " + want, out)
        self.assertIn("a: " + want, err)
        self.assertIn("Disturbed runs (other work above 5 % of the run's processor, or the "
                      "core's probe before or after the run below 85 % of the sitting's best, "
                      "6.50 independent additions per TSC tick): a runs 3, 4.", out)
        self.assertIn("probe 6.20 independent additions per TSC tick before, 5.40 after", out)
        # Kept: the cell is its fastest run, 1.20.
        self.assertEqual(number(table(out)[1]["runtzcnt"][0]), 1.20)
        # Every run on the page: a point per run in each cell, the disturbed ones marked.
        page = read(html_path)
        row = re.search(r"<tr><th scope=\"row\">runtzcnt</th>(.*?)</tr>", page).group(1)
        strips = re.findall(r'<svg class="strip".*?</svg>', row)
        self.assertEqual(len(strips), 2, row)
        runs_a = re.findall(r'class="run( disturbed)?" data-run="(\d)".*?<title>(.*?)</title>',
                            strips[0])
        self.assertEqual([(int(k), bool(d)) for d, k, _ in runs_a],
                         [(1, False), (2, False), (3, True), (4, True)])
        self.assertEqual([t for _, _, t in runs_a],
                         ["run 1: 1.30", "run 2: 1.20", "run 3: 1.40, disturbed",
                          "run 4: 1.50, disturbed"])
        self.assertNotIn("disturbed", strips[1])
        # The strip runs from the row's fastest run (1.20) to its slowest (1.50).
        xs = [float(x) for x in re.findall(r'(?:cx="|d="M)([\d.]+)', strips[0])]
        self.assertAlmostEqual(xs[1], 3.0, places=1)   # 1.20: the left end
        self.assertAlmostEqual(xs[3] + 2, 61.0, places=1)   # 1.50: the right end
        self.assertIn(html.escape(want), page)

    def test_other_work_and_a_sitting_disturbed_from_start_to_end(self):
        # Readings as processor 12 of this machine gave them (docs/compare.md, disturbed
        # runs): the probe's whole time and fastest repetition, quiet 5.25 and 5.25; with
        # a busy loop at nice 0 beside it 4.75 and 5.25, the loop taking 9.7 %; at nice
        # -5, 3.93 and 4.18, the loop taking 25 %. (what, each run's other work in per
        # cent, probe [before, after] and fastest repetitions, or None: want each
        # column's disturbed runs, the end of the line that lists them, and how many
        # warnings of the probe's own; then the sitting's best, the highest reading)
        quiet = ([5.24, 5.22], [5.25, 5.25])
        cases = [
            ("the issue's: 25 % other work all sitting long, the probe alike low",
             [25.0] * 4, [([3.93, 3.95], [4.18, 4.17])] * 4, [1, 2], [1, 2],
             "every run of the sitting (a runs 1, 2; b runs 1, 2): no figure here is of a "
             "quiet core.", 0),
            ("a loop at nice 0 all sitting long: 9.7 %, the probe at 90 % of its best",
             [9.7] * 4, [([4.75, 4.73], [5.25, 5.24])] * 4, [1, 2], [1, 2],
             "every run of the sitting (a runs 1, 2; b runs 1, 2): no figure here is of a "
             "quiet core.", 0),
            ("every probe shared, its fastest repetition quiet",
             [0.3] * 4, [([4.00, 4.10], [5.25, 5.24])] * 4, [1, 2], [1, 2],
             "every run of the sitting (a runs 1, 2; b runs 1, 2): no figure here is of a "
             "quiet core.", 4),
            ("just under the limit", [4.9] * 4, [quiet] * 4, [], [], "none.", 0),
            ("one run shared", [0.3, 30.0, 0.3, 0.3], [quiet] * 4, [2], [],
             "a run 2.", 0),
            ("no probe, one run shared", [0.3, 30.0, 0.3, 0.3], [None] * 4, [2], None,
             "a run 2.", 0),
        ]
        for (what, other, probes, want_a, want_b, listed, probe_warnings), best in zip(
                cases, ["4.18", "5.25", "5.25", "5.25", "5.25", None]):
            with self.subTest(what):
                d = self.mkdtemp()
                runs = []
                for share, readings in zip(other, probes):
                    ctx = dict(cpu_time=dict(processor=12, wall=100.0, busy=100.0, steal=0.0,
                                             program=100.0 - share, tool=0.0))
                    if readings:
                        ctx["probe_best_adds_per_tick"] = readings[1]
                    runs.append((1.25, readings and readings[0], ctx))
                files = saved_sitting(d, "1-a", runs[:2]) + saved_sitting(d, "2-b", runs[2:])
                json_path = os.path.join(d, "s.json")
                html_path = os.path.join(d, "s.html")
                rc, out, err = compare("--from", *files, "--json", json_path,
                                       "--html", html_path)
                self.assertEqual(rc, 0, err)
                data = json.loads(read(json_path))
                cols = {c["name"]: c for c in data["columns"]}
                self.assertEqual(cols["a"].get("disturbed", []), want_a)
                self.assertEqual(cols["b"].get("disturbed"), want_b)
                rule = "other work above 5 % of the run's processor"
                if best:
                    rule += (", or the core's probe before or after the run below 85 %% of "
                             "the sitting's best, %s independent additions per TSC tick"
                             % best)
                self.assertIn("\nDisturbed runs (%s): %s\n" % (rule, listed), out)
                said = [w for c in cols.values() for w in c["warnings"]]
                self.assertEqual(len([w for w in said if ": disturbed: the probe" in w]),
                                 probe_warnings, said)
                self.assertEqual(len([w for w in said if "other work took" in w]),
                                 len([x for x in other if x > 5]), said)
                page = read(html_path)
                for k in want_a:
                    self.assertIn('class="run disturbed" data-run="%d"' % k, page)

    @unittest.skipUnless(SMALL and os.path.exists(os.path.join(SMALL or "", "..",
                                                               "korvel-cycles")),
                         "KORVEL_SMALL_DIR names the small test builds, beside korvel-cycles")
    def test_a_busy_loop_on_the_processor_shows_in_the_probe_and_the_load(self):
        # A loop at the probe's own priority, on the run's processor, takes half of it: it
        # halves the probe's additions per tick, whatever the machine's speed, and takes
        # nearly all of the processor from a run that sleeps. It starts with run 2 and
        # ends when the probe after run 2 has ended; whether runs 1 and 3 are disturbed
        # depends on the machine and is not checked.
        cpu = min(os.sched_getaffinity(0))
        stop = os.path.join(self.tmp, "stop")
        loop = ("import os, time\ntry:\n    os.setpriority(os.PRIO_PROCESS, 0, -10)\n"
                "except OSError:\n    pass\nt = time.time() + 60\n"
                "while time.time() < t and not os.path.exists(%r): pass\n" % stop)
        # A stand-in's $n is its start, up to the number of its outputs.
        prog = standin(self.tmp, "prog", [current()] * 3,
                       extra='if [ $n = 2 ]; then %s -c "$(cat %s)" >/dev/null 2>&1 & fi\nsleep 1.5'
                       % (sys.executable, os.path.join(self.tmp, "loop.py")))
        with open(os.path.join(self.tmp, "loop.py"), "w") as f:
            f.write(loop)
        real = os.path.abspath(os.path.join(SMALL, "..", "korvel-cycles"))
        cal = standin(self.tmp, "cal", [""] * 6, extra='%s "$@"\ns=$?\n[ $n != 4 ] || touch %s\n'
                      'exit $s' % (real, stop))
        json_path = os.path.join(self.tmp, "b.json")
        rc, out, err = compare(prog, "--runs", "3", "--probe", "--calibration", cal,
                               "--json", json_path, cpus={cpu})
        self.assertEqual(rc, 0, err)
        self.assertTrue(os.path.exists(stop))
        column = json.loads(read(json_path))["columns"][0]
        runs = column["context"]["runs"]
        self.assertEqual([len(r["probe_adds_per_tick"]) for r in runs], [2, 2, 2])
        self.assertIn(2, column["disturbed"], (column["warnings"], runs))
        self.assertTrue([w for w in column["warnings"] if re.match(
            r"run 2: other work took \d+ %% of processor %d while it ran" % cpu, w)],
            column["warnings"])
        self.assertTrue([w for w in column["warnings"] if w.startswith(
            "run 2: disturbed: the probe of processor %d" % cpu)], column["warnings"])


class Fastest(Case):
    """Each cell's figure: the fastest of its runs, or with --figure median their median;
    the heading says which."""

    def test_fastest_or_median(self):
        # runtzcnt's runs, by hand: fastest and median of each column, the ratio of each.
        cases = [([], "fastest", 1.00, 1.10, 1.10),
                 (["--figure", "median"], "median", 1.25, 1.45, 1.16)]
        for args, figure, b, o, ratio in cases:
            tmp = self.mkdtemp()
            base = standin(tmp, "base", noisy({"runtzcnt": [1.30, 1.00, 1.60, 1.20]}))
            other = standin(tmp, "other", noisy({"runtzcnt": [1.50, 2.00, 1.10, 1.40]}))
            json_path = os.path.join(self.tmp, "f.json")
            rc, out, err = compare(base, other, "--runs", "4", "--baseline", "base",
                                   "--json", json_path, "--seed", "1", *args)
            self.assertEqual(rc, 0, err)
            self.assertTrue(after_summary(out).startswith("TSC ticks per element (%s of each "
                                                          "cell's runs; "
                                           "spread max/min - 1 in brackets" % figure), out)
            data = json.loads(read(json_path))
            self.assertEqual(data["figure"], figure)
            cells = {r["kernel"]: r["cells"] for r in data["rows"]}["runtzcnt"]
            self.assertAlmostEqual(cells["base"]["ticks"], b, places=6, msg=figure)
            self.assertAlmostEqual(cells["other"]["ticks"], o, places=6, msg=figure)
            self.assertEqual(cells["other"]["ticks_runs"], [1.50, 2.00, 1.10, 1.40])
            self.assertEqual(cell_ratio(table(out)[1]["runtzcnt"][1])[1], ratio, figure)


class Agree(Case):
    """--agree PCT adds rounds until each cell's two fastest runs agree within PCT per
    cent, up to --max-runs, and names the cells that never did."""

    def test_adds_rounds_until_the_two_fastest_agree(self):
        # runtzcnt's two fastest runs, by hand: after round 2 1.20 and 1.50 (25 % apart),
        # after round 3 1.20 and 1.40 (16.7 %), after round 4 1.20 and 1.21 (0.8 %).
        steady = {"runtzcnt": [1.26] * 6}
        cases = [
            ("agree in round 4", [1.50, 1.20, 1.40, 1.21, 1.20, 1.20], ["--max-runs", "6"],
             4, []),
            ("never within 2 %", [1.50, 1.20, 1.40, 1.30, 1.25, 1.25], ["--max-runs", "5"],
             5, [("runtzcnt", "a", 4.166667)]),
            ("--runs more than the rounds needed", [1.50, 1.20, 1.21, 1.40],
             ["--runs", "4"], 4, []),
        ]
        for what, ticks, args, rounds, apart in cases:
            tmp = self.mkdtemp()
            a = standin(tmp, "a", noisy({"runtzcnt": ticks}))
            b = standin(tmp, "b", noisy(steady))
            saved = os.path.join(tmp, "saved")
            json_path = os.path.join(tmp, "a.json")
            rc, out, err = compare(a, b, "--agree", "2", "--save", saved, "--json",
                                   json_path, *args)
            self.assertEqual(rc, 0, what + "\n" + err)
            self.assertEqual((starts(a), starts(b)), (rounds, rounds), what)
            got = json.loads(read(json_path))["agreement"]
            self.assertEqual((got["within"], got["rounds"]), (2, rounds), what)
            self.assertEqual([(x["kernel"], x["column"]) for x in got["apart"]],
                             [(k, c) for k, c, _ in apart], what)
            for x, (_, _, gap) in zip(got["apart"], apart):
                self.assertAlmostEqual(x["gap"], gap, places=4, msg=what)
            if apart:
                self.assertIn("The two fastest runs of 1 cell never agreed within 2 %% in %d "
                              "rounds: a runtzcnt (4.2 %%)." % rounds, out, what)
            else:
                self.assertIn("The two fastest runs of every cell agree within 2 %% (%d "
                              "rounds)." % rounds, out, what)
            # The saved runs are named as runs of all the rounds there were.
            names = sorted(n for n in os.listdir(saved) if n.endswith(".txt"))
            self.assertEqual(names, sorted("%d-%s.run%dof%d.txt" % (p, n, k, rounds)
                                           for p, n in ((1, "a"), (2, "b"))
                                           for k in range(1, rounds + 1)), what)
            self.assertEqual(len(os.listdir(saved)), 4 * rounds, what)

    def test_from_names_the_cells_that_do_not_agree(self):
        a = [(1.30, None), (1.20, None), (1.40, None)]
        files = saved_sitting(self.tmp, "1-a", a)
        rc, out, err = compare("--from", *files, "--agree", "5")
        self.assertEqual(rc, 0, err)
        self.assertIn("The two fastest runs of 1 cell never agreed within 5 % in 3 rounds: "
                      "a runtzcnt (8.3 %).", out)

    def test_wrong_options(self):
        prog = standin(self.tmp, "prog", [current()])
        for args, message in (
                (["--agree", "0"], "argument --agree: 0: give a number above 0"),
                (["--agree", "2", "--order", "sequential"], "not with --order sequential"),
                (["--agree", "2", "--runs", "4", "--max-runs", "3"],
                 "--max-runs 3: fewer than the 4 rounds --runs asks for")):
            rc, out, err = compare(prog, *args)
            self.assertEqual((rc, out), (2, ""), args)
            self.assertIn(message, err, args)
            self.assertEqual(starts(prog), 0, args)


if __name__ == "__main__":
    slot.pin_to_slot()
    unittest.main()
