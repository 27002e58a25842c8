"""Tests of tools/korvel-compare on saved outputs (tests/compare/, real runs of the small
test builds) and end to end on two small programs (KORVEL_SMALL_DIR)."""

import csv
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(HERE), "tools", "korvel-compare")
FIX = os.path.join(HERE, "compare")
SMALL = os.environ.get("KORVEL_SMALL_DIR")


def fixture(name):
    return os.path.join(FIX, name)


def compare(*args):
    p = subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def table(md):
    """The first Markdown table: header names and rows as {kernel: [cells]}."""
    lines = [l for l in md.split("\n") if l.startswith("|")]
    head = [c.strip() for c in lines[0].strip("|").split("|")]
    rows = {}
    for l in lines[2:]:
        if l.startswith("| kernel"):
            break
        cells = [c.strip() for c in l.strip().strip("|").split("|")]
        rows[cells[0]] = cells[1:]
    return head[1:], rows


def number(cell):
    m = re.match(r"\**(-?\d+\.\d+)\**", cell)
    return float(m.group(1)) if m else None


class SavedOutputs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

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
                self.assertEqual(cell, "")
                self.assertIsNone(j)
            else:
                self.assertAlmostEqual(number(cell), float(r["ticks"]), places=2)
                self.assertEqual(float(r["ticks"]), j["ticks"])
                self.assertEqual(float(r["checksum"]), j["checksum"])
        # Rows in run-list order, the revision-1 labels beside their revision-3 kin.
        self.assertEqual(list(md)[:6], ["runboolsetandget", "runucharsetandget",
                                        "runintrinsicsetandget", "runboostsetandget",
                                        "runstdsetandget (earlier run)", "runstdsetandget"])
        order = list(md)
        self.assertLess(order.index("rundebruijn"), order.index("rundebruj"))
        self.assertLess(order.index("rundebruj"), order.index("runboost"))

    def test_missing_kernels_are_empty_and_a_table_only_program_gets_no_column(self):
        out, _, _, data = self.run_saved()
        names, md = table(out)
        nehalem = names.index("intel-nehalem.txt")
        r1 = names.index("r1-ms.txt")
        for k in ("runlzcnt", "runtzcnt", "rundebruijn_bmi", "runpopcnt_bmi"):
            self.assertEqual(md[k][nehalem], "", k)   # no BMI, no ABM on that processor
            self.assertEqual(md[k][r1], "", k)        # revision 1 has no such kernel
        self.assertEqual(md["runbsf0"][r1], "")
        self.assertNotEqual(md["runbsf0"][nehalem], "")
        self.assertNotIn("korvel-MS.txt", names)
        self.assertIn("`korvel-MS.txt`: measures nothing", out)
        status = {c["name"]: c["status"] for c in data["columns"]}
        self.assertTrue(status["korvel-MS.txt"].startswith("measures nothing"))
        self.assertEqual(status["msavx.txt"], "measured")

    def test_fastest_cell_of_each_row_is_marked(self):
        out, _, rows, _ = self.run_saved()
        names, md = table(out)
        for kernel, cells in md.items():
            bold = [i for i, c in enumerate(cells) if c.startswith("**")]
            self.assertEqual(len(bold), 1, kernel)
            figures = [number(c) for c in cells if c]
            self.assertEqual(number(cells[bold[0]]), min(figures), kernel)

    def test_baseline_ratios(self):
        out, _, rows, _ = self.run_saved("--baseline", "msavx.txt")
        names, md = table(out)
        ticks = {(r["kernel"], r["column"]): float(r["ticks"]) for r in rows if r["ticks"]}
        for r in rows:
            if not r["ticks"]:
                continue
            base = ticks.get((r["kernel"], "msavx.txt"))
            cell = md[r["kernel"]][names.index(r["column"])]
            if base is None:
                self.assertEqual(cell, "-")
                self.assertEqual(r["ratio"], "")
            else:
                self.assertAlmostEqual(float(r["ratio"]), float(r["ticks"]) / base)
                self.assertAlmostEqual(number(cell), float(r["ticks"]) / base, places=2)
        self.assertTrue(all(number(md[k][0]) == 1.0 for k in md if md[k][0] not in ("", "-")))

    def test_baseline_must_be_a_column(self):
        rc, _, err = compare("--from", fixture("msavx.txt"), "--baseline", "nosuch")
        self.assertEqual(rc, 1)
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
            ("missing file", os.path.join(self.tmp, "nosuch.txt"), "nosuch.txt: No such file"),
        ]
        for what, path, message in cases:
            out_csv = os.path.join(self.tmp, "bad.csv")
            out_png = os.path.join(self.tmp, "bad.png")
            rc, out, err = compare("--from", fixture("msavx.txt"), path, "--csv", out_csv,
                                   "--chart", out_png)
            self.assertEqual(rc, 1, what)
            self.assertIn(message, err, what)
            self.assertEqual(out, "", what)
            self.assertEqual(sorted(os.listdir(self.tmp)), ["other.txt"], what)

    def test_a_wrong_checksum_is_a_warning_naming_the_line(self):
        rc, out, err = compare("--from", fixture("msavx.txt"), fixture("badsum.txt"))
        self.assertEqual(rc, 0, err)
        self.assertIn("badsum.txt:25: checksum 129023 of runtzcnt disagrees", err)
        self.assertNotIn("msavx.txt:", err)
        self.assertIn("| runtzcnt |", out)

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


class Programs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def script(self, name, body):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_a_failing_program_is_reported_and_the_rest_goes_on(self):
        good = self.script("good", "cat %s\n" % fixture("msavx.txt"))
        bad = self.script("bad", "echo Benchprogramm bitmanipulation Velmiro; exit 3\n")
        killed = self.script("killed", "kill -9 $$\n")
        rc, out, err = compare(good, bad, killed)
        self.assertEqual(rc, 1)
        self.assertIn("bad: exited with status 3", err)
        self.assertIn("killed: killed by signal 9 (SIGKILL)", err)
        names, md = table(out)
        self.assertEqual(names, [good])
        self.assertIn("| runtzcnt | **1.26** |", out)

    @unittest.skipUnless(SMALL, "KORVEL_SMALL_DIR names the small test builds")
    def test_end_to_end_on_two_small_programs(self):
        a = os.path.join(SMALL, "korvel-MSAVX", "korvel-MSAVX")
        b = os.path.join(SMALL, "r1-ms", "korvel")
        json_path = os.path.join(self.tmp, "e2e.json")
        rc, out, err = compare(a, b, "--runs", "2", "--json", json_path)
        self.assertEqual(rc, 0, err)
        names, md = table(out)
        self.assertEqual(names, [a, b])
        self.assertEqual(len(md), 20)  # the 18 of revision 3 and rundebruj, rundebruj_bmi
        with open(json_path) as f:
            data = json.load(f)
        cells = [c for r in data["rows"] for c in r["cells"].values() if c]
        self.assertTrue(all(c["runs"] == 2 and c["ticks_spread"] is not None for c in cells))
        self.assertTrue(all(c["checksum"] in (4096, 129024) for c in cells))
        # Progress went to standard error, per program.
        self.assertIn("korvel-MSAVX (run 2/2)", err)
        self.assertIn("result lines", err)


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    import slot
    slot.pin_to_slot()
    unittest.main()
