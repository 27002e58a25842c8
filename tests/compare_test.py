"""Tests of tools/korvel-compare on saved outputs (tests/compare/, real runs of the small
test builds) and end to end on two small programs (KORVEL_SMALL_DIR)."""

import csv
import glob
import json
import os
import re
import shutil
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
sys.path.insert(0, HERE)
import expect  # noqa: E402
import programs  # noqa: E402


def fixture(name):
    return os.path.join(FIX, name)


# A run that fails keeps its raw outputs in a new directory under TMPDIR: here, not /tmp.
SCRATCH = tempfile.mkdtemp(prefix="compare-test-")


def compare(*args, tmpdir=SCRATCH, path=None, python=sys.executable, cwd=None):
    """Runs the tool; python=None starts it as a command, through its #! line."""
    env = dict(os.environ, TMPDIR=tmpdir)
    if path is not None:
        env["PATH"] = path
    cmd = ([python] if python else []) + [TOOL] + list(args)
    p = subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=cwd)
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


def starts(program):
    p = program + ".started"
    return len(read(p).split("\n")) - 1 if os.path.exists(p) else 0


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
        # A row for every kernel either program runs on this processor, and no other.
        flags = programs.host_flags()
        want = set(expect.run_list(expect.DELIVERABLES["korvel-MSAVX"], flags)) | \
            set(expect.run_list(expect.DELIVERABLES["r1-ms"], flags))
        self.assertEqual(sorted(md), sorted(want))
        with open(json_path) as f:
            data = json.load(f)
        cells = [c for r in data["rows"] for c in r["cells"].values() if c]
        self.assertTrue(all(c["runs"] == 2 and c["ticks_spread"] is not None for c in cells))
        self.assertTrue(all(c["checksum"] in (4096, 129024) for c in cells))
        # Progress went to standard error, per program.
        self.assertIn("korvel-MSAVX (run 2/2)", err)
        self.assertIn("result lines", err)


class Dependencies(unittest.TestCase):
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

    def test_nothing_runs_or_is_written_when_something_is_missing(self):
        venv_first = os.path.join(self.venv, "bin") + os.pathsep + os.environ["PATH"]
        no_wine = tempfile.mkdtemp()   # a PATH with no wine on it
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
            ("save directory not empty", ["{prog}", "--save", "{tmp}"], None,
             sys.executable, ["--save {tmp}: not an empty directory"]),
            ("baseline not a column", ["{prog}", "--runs", "2", "--baseline", "nosuch",
                                       "--csv", "{tmp}/x.csv"], None, sys.executable,
             ["--baseline nosuch: no such column (columns: {prog})"]),
        ]
        for what, args, path, python, message in cases:
            tmp = tempfile.mkdtemp()
            prog = standin(tmp, "prog", [read(fixture("msavx.txt"))])
            exe = standin(tmp, "prog.exe", [read(fixture("msavx.txt"))])
            before = sorted(os.listdir(tmp))
            keep = tempfile.mkdtemp()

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
    """Outputs of msavx.txt, run k with the ticks {kernel: [run 1, run 2, ...]}."""
    base = read(fixture("msavx.txt"))
    runs = max(len(t) for t in ticks_per_run.values())
    return [with_ticks(base, {k: t[i] for k, t in ticks_per_run.items()})
            for i in range(runs)]


def cell_figure(cell):
    m = re.match(r"(~?)\**(-?\d+\.\d+)\**", cell)
    return m.group(1) == "~", float(m.group(2))


class Saved(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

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
                                 os.path.join(self.tmp, "first.csv"), cwd=self.tmp)
        self.assertEqual(rc, 0, err)
        self.assertEqual((starts(a), starts(b), starts(ms)), (3, 3, 3))
        self.assertIn("~", first)
        files = sorted(glob.glob(os.path.join(saved, "*")))
        self.assertEqual(len(files), 9)
        # Each file holds the program's output of that run, byte for byte.
        got = sorted(read(f, "rb") for f in files)
        want = sorted(read("%s.out%d" % (p, k), "rb") for p in (a, b) for k in (1, 2, 3))
        want += [read(fixture("korvel-MS.txt"), "rb")] * 3
        self.assertEqual(got, sorted(want))
        for order in (files, files[::-1]):
            rc, again, err = compare("--from", *order, "--baseline", "a", "--ns", "--csv",
                                     os.path.join(self.tmp, "again.csv"), cwd=self.tmp)
            self.assertEqual(rc, 0, err)
            self.assertEqual(again, first)
            self.assertEqual(read(os.path.join(self.tmp, "again.csv")),
                             read(os.path.join(self.tmp, "first.csv")))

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
            keep = tempfile.mkdtemp()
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
            files = sorted(os.listdir(kept))
            runs_of_bad = starts(bad)
            self.assertEqual(len(files), 2 + runs_of_bad, what)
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

    def test_a_run_that_goes_well_leaves_no_directory_behind(self):
        keep = tempfile.mkdtemp()
        good = standin(self.tmp, "good", [read(fixture("msavx.txt"))])
        rc, out, err = compare(good, "--runs", "2", tmpdir=keep)
        self.assertEqual(rc, 0, err)
        self.assertEqual(starts(good), 2)
        self.assertEqual(os.listdir(keep), [])
        self.assertNotIn("raw output", err)


class Noise(unittest.TestCase):
    def test_ratios_whose_ranges_overlap_the_baselines_are_marked(self):
        tmp = tempfile.mkdtemp()
        cases = [
            # (kernel, baseline's ticks per run, the other column's, marked)
            ("runtzcnt", [1.00, 1.10, 1.20], [1.15, 1.30, 1.40], True),    # overlap
            ("runlzcnt", [1.00, 1.10, 1.20], [1.25, 1.30, 1.40], False),   # slower
            ("runbsf", [3.00, 3.10, 3.20], [2.50, 2.60, 3.00], True),      # they touch
            ("runpopcnt", [2.00, 2.10, 2.20], [1.00, 1.10, 1.20], False),  # faster
            ("runlin", [30.0, 33.0, 36.0], [29.0, 40.0, 31.0], True),      # one within
        ]
        base = standin(tmp, "base", noisy({k: b for k, b, _, _ in cases}))
        other = standin(tmp, "other", noisy({k: o for k, _, o, _ in cases}))
        rc, out, err = compare(base, other, "--runs", "3", "--baseline", base, "--json",
                               os.path.join(tmp, "n.json"))
        self.assertEqual(rc, 0, err)
        self.assertIn("; ~ within the noise: its range of runs overlaps that of %s)"
                      % base, out.split("\n")[0])
        names, md = table(out)
        cells = {r["kernel"]: r["cells"][other]
                 for r in json.loads(read(os.path.join(tmp, "n.json")))["rows"]}
        for kernel, b, o, marked in cases:
            mark, ratio = cell_figure(md[kernel][1])
            self.assertEqual(mark, marked, kernel)
            self.assertAlmostEqual(ratio, sorted(o)[1] / sorted(b)[1], places=2)
            self.assertIn(" %)", md[kernel][1], kernel)   # the spread stays beside it
            self.assertEqual(cells[kernel]["within_noise"], marked, kernel)
        # The baseline is never marked against itself.
        self.assertFalse(any(c[0].startswith("~") for c in md.values()))
        # One run has no range: nothing is marked, the legend does not mention it.
        rc, out, err = compare(base, other, "--baseline", base)
        self.assertEqual(rc, 0, err)
        self.assertNotIn("~", out)
        self.assertNotIn("noise", out)


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    import slot
    slot.pin_to_slot()
    unittest.main()
