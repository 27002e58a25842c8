"""Tests of tools/korvel-compare on runs saved by it (fixtures/saved: three small test
builds, two runs each, with --cycles, saved on 2026-12-25 by this tree's tool): that a
tree with another run list still reads them, what a saved run records, and the marks,
warnings and statuses that must never say what is not so."""

import csv
import glob
import io
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

import compare_test
import slot
import expect
from compare_test import (MSAVX, Case, cell_ratio, compare, current, fixture, like,
                          number, read, standin, table, with_figures)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SAVED = sorted(glob.glob(fixture("saved/*")))
COLUMNS = ["korvel-MSAVX", "korvel", "korvel-Intel"]
# A kernel row as a contributor adds one (docs/adding-a-kernel.md): a lowest-set-bit
# kernel of every revision-3 build, run on every processor.
NEW_ROW = ("LOOP_KERNEL(runbytetable, scan_lin, lowest_bit, in_r3, \"\", always, "
           "every_build, no_extra, NO_COLUMN)\n")
NEW_LINE = "runbytetable         : default   : 2.50 Clocks 1.100000 ns 129024.000000\n"


def setUpModule():
    compare_test.setUpModule()


def tearDownModule():
    compare_test.tearDownModule()


def data_of(json_path):
    d = json.loads(read(json_path))
    return d, {r["kernel"]: r for r in d["rows"]}


class Grown(Case):
    """A tree whose registry has one kernel more: a copy of the tool and of the
    registry, the row added, as a later checkout would be."""

    def grown_tool(self, row=NEW_ROW):
        tree = os.path.join(self.tmp, "tree")
        shutil.copytree(os.path.join(ROOT, "tools"), os.path.join(tree, "tools"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        os.makedirs(os.path.join(tree, "registry"))
        os.makedirs(os.path.join(tree, "cmake"))
        shutil.copy(os.path.join(ROOT, "cmake", "programs.cmake"), os.path.join(tree, "cmake"))
        with open(os.path.join(ROOT, "registry", "kernels.def")) as f:
            text = f.read()
        with open(os.path.join(tree, "registry", "kernels.def"), "w") as f:
            f.write(text + row)
        return os.path.join(tree, "tools", "korvel-compare")

    def run_tool(self, tool, *args):
        env = dict(os.environ, TMPDIR=compare_test.SCRATCH)
        p = subprocess.run([sys.executable, tool] + list(args), capture_output=True,
                           text=True, env=env)
        return p.returncode, p.stdout, p.stderr

    def test_saved_runs_are_judged_by_the_run_list_they_recorded(self):
        tool = self.grown_tool()
        json_path = os.path.join(self.tmp, "g.json")
        rc, out, err = self.run_tool(tool, "--from", *SAVED, "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertEqual(table(out)[0], COLUMNS)
        self.assertNotIn("partial", out)
        self.assertNotIn("runbytetable", out)   # no run printed it: no row
        # A plain output has no record: the grown tree's run list judges it, and finds
        # the new kernel missing. (This tree's whole output, so that the row added is
        # the only kernel it lacks.)
        plain = os.path.join(self.tmp, "plain.txt")
        with open(plain, "w") as f:
            f.write(current())
        rc, out, err = self.run_tool(tool, "--from", plain)
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("it stops after %d of the %d result lines of its run list: no line "
                      "for runbytetable" % (len(MSAVX), len(MSAVX) + 1), err)

    def test_a_newer_output_beside_older_runs_is_the_union_of_their_rows(self):
        tool = self.grown_tool()
        newer = os.path.join(self.tmp, "newer.txt")
        with open(newer, "w") as f:
            f.write(current() + NEW_LINE)
        csv_path = os.path.join(self.tmp, "u.csv")
        json_path = os.path.join(self.tmp, "u.json")
        rc, out, err = self.run_tool(tool, "--from", *SAVED, newer, "--csv", csv_path,
                                     "--json", json_path)
        self.assertEqual(rc, 0, err)
        names, md = table(out)
        self.assertEqual(names, COLUMNS + ["newer.txt"])
        self.assertEqual(list(md)[-1], "runbytetable")
        self.assertEqual(md["runbytetable"][:3], ["not in this build"] * 3)
        self.assertIsNotNone(number(md["runbytetable"][3]))
        rows = {(r["kernel"], r["column"]): r for r in
                csv.DictReader(io.StringIO(read(csv_path)))}
        self.assertEqual(rows[("runbytetable", "korvel-MSAVX")]["absent"], "not in this build")
        _, by = data_of(json_path)
        self.assertEqual(by["runbytetable"]["absent"],
                         {c: "not in this build" for c in COLUMNS})
        # And this tree, which does not know the kernel, reads the newer output: the
        # kernel named as unknown, not taken for a cut, its checksum unjudged.
        rc, out, err = compare("--from", *SAVED, newer)
        self.assertEqual(rc, 0, err)
        self.assertIn("runbytetable", table(out)[1])
        self.assertIn("- warning: runbytetable: a kernel this tree does not know, and no "
                      "saved run's record names", out)

    def test_an_output_of_another_tree_is_not_cut_for_a_kernel_it_lacks(self):
        # An output without a record whose last kernel this tree does not know, and
        # without one this tree's list has: a run list of another tree, not a cut.
        # Beside this tree's whole output, so that the kernel it lacks has a row.
        whole = os.path.join(self.tmp, "whole.txt")
        other = os.path.join(self.tmp, "other.txt")
        last = MSAVX[-1]
        with open(whole, "w") as f:
            f.write(current())
        with open(other, "w") as f:
            f.write(current().replace(expect.label(last), expect.label("runpopcnt_new")))
        rc, out, err = compare("--from", whole, other)
        self.assertEqual(rc, 0, err)
        _, md = table(out)
        self.assertEqual(md[last][1], "no line")
        self.assertIsNotNone(number(md["runpopcnt_new"][1]))
        self.assertIn("runpopcnt_new: a kernel this tree does not know", err)


class Record(Case):
    """What --save keeps with each run: the run list its program followed, its
    calibration, and what the program had while it ran."""

    def test_each_saved_run_records_its_run_list(self):
        # Written from what the programs print (docs/compare.md), not from the registry:
        # revision 3 with ABM and BMI, 18 lines; revision 1 with BMI, 14; korvel-Intel's
        # extra first runstdsetandget, 19.
        want = {"1-korvel-MSAVX": (3, 18, "runboolsetandget", "runpopcnt_bmi"),
                "2-korvel": (1, 14, "runboolsetandget", "runfloat_bmi"),
                "3-korvel-Intel": (3, 19, "runstdsetandget", "runpopcnt_bmi")}
        for path in SAVED:
            if not path.endswith(".context.json"):
                continue
            rec = json.loads(read(path))["run_list"]
            rev, count, first, last = want[os.path.basename(path).split(".")[0]]
            labels = [e["label"] for e in rec["lines"]]
            self.assertEqual((rec["format"], rec["revision"], len(labels), labels[0],
                              labels[-1]), (1, rev, count, first, last), path)
            self.assertEqual(rec["left_out"], [dict(label="runpopcnt_tbm",
                                                    kernel="runpopcnt_tbm",
                                                    family="lowest_bit",
                                                    why="TBM not supported")], path)
            printed = re.findall(r"^([a-z_0-9]+) *: default", read(path.replace(
                ".context.json", ".txt")), re.M)
            self.assertEqual(labels, printed, path)
            if rev == 1:
                self.assertIn(dict(label="runbsf", kernel="runbsf0", family="lowest_bit"),
                              rec["lines"])

    def test_the_tbm_method_is_in_some_builds_only(self):
        # On a processor with TBM: a build without the method prints no runpopcnt_tbm
        # line and is whole; one with it prints the line, and its record has it.
        tbm = current().replace("TBM not supported ", "TBM supported")
        with_line = current(tbm=True)
        self.assertIn("runpopcnt_tbm        : default   : ", with_line)
        for what, text, want in (("without", tbm, "not in this build: built without the "
                                  "TBM method"), ("with", with_line, None)):
            prog = standin(self.tmp, "tbm-" + what, [text])
            saved = os.path.join(self.mkdtemp(), "saved")
            rc, out, err = compare(prog, "--save", saved)
            self.assertEqual(rc, 0, what + "\n" + err)
            rec = json.loads(read(os.path.join(saved, "1-tbm-%s.run1of1.context.json"
                                               % what)))["run_list"]
            labels = [e["label"] for e in rec["lines"]]
            if want:
                self.assertNotIn("runpopcnt_tbm", labels, what)
                self.assertEqual([(e["label"], e["why"]) for e in rec["left_out"]],
                                 [("runpopcnt_tbm", want)], what)
                self.assertIn("  - not run: runpopcnt_tbm (%s)\n" % want, out)
            else:
                self.assertEqual(labels, expect.run_list(expect.DELIVERABLES["korvel-MSAVX"],
                                                         dict(ABM=True, BMI=True, TBM=True)), what)
                self.assertEqual(rec["left_out"], [], what)
                self.assertIsNotNone(number(table(out)[1]["runpopcnt_tbm"][0]), what)

    def test_a_damaged_record_is_an_error_naming_its_file(self):
        d = self.mkdtemp()
        for f in glob.glob(fixture("saved/1-*")):
            shutil.copy(f, d)
        ctx_path = os.path.join(d, "1-korvel-MSAVX.run1of2.context.json")
        ctx = json.loads(read(ctx_path))
        ctx["run_list"]["lines"][3] = {"label": "runboostsetandget"}
        with open(ctx_path, "w") as f:
            json.dump(ctx, f)
        rc, out, err = compare("--from", *sorted(glob.glob(os.path.join(d, "*"))))
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("%s: its run_list is not a run list: lines holds" % ctx_path, err)

    def test_the_calibration_travels_with_the_runs(self):
        json_path = os.path.join(self.tmp, "c.json")
        rc, out, err = compare("--from", *SAVED, "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertIn("core cycles per element (", out)
        data, by = data_of(json_path)
        self.assertEqual(data["uncalibrated"], [])
        for kernel, r in by.items():
            for name, v in r["cells"].items():
                if v:
                    self.assertIsNotNone(v.get("cycles"), (kernel, name))
        # One run of korvel without its calibration: that column has no core cycles,
        # and the table says so.
        d = self.mkdtemp()
        for f in SAVED:
            shutil.copy(f, d)
        ctx_path = os.path.join(d, "2-korvel.run2of2.context.json")
        ctx = json.loads(read(ctx_path))
        del ctx["ticks_per_cycle"]
        with open(ctx_path, "w") as f:
            json.dump(ctx, f)
        rc, out, err = compare("--from", *sorted(glob.glob(os.path.join(d, "*"))),
                               "--json", json_path)
        self.assertEqual(rc, 0, err)
        part = out[out.index("core cycles per element ("):]
        self.assertIn("no core cycles for korvel: not every run of it has a calibration",
                      part.split("\n")[0])
        names, md = table(part)
        self.assertEqual([md[k][1] for k in md if number(md[k][0]) is not None
                          and number(md[k][1]) is not None], [])
        self.assertEqual(data_of(json_path)[0]["uncalibrated"], ["korvel"])

    def test_the_programs_priority_and_processors_while_it_ran(self):
        for path in SAVED:
            if path.endswith(".context.json"):
                s = json.loads(read(path))["while_running"]
                # Saved as root on processor 10: raised to nice -10, pinned to it.
                self.assertEqual(s, dict(nice=-10, policy="normal", allowed="10",
                                         allowed_count=1), path)
        # A stand-in raises nothing: a warning. Run on one processor, it is pinned
        # (that it was not is a warning too: Proc).
        cpu = min(os.sched_getaffinity(0))
        nice = os.getpriority(os.PRIO_PROCESS, 0)
        prog = standin(self.tmp, "prog", [current()])
        json_path = os.path.join(self.tmp, "p.json")
        rc, out, err = compare(prog, "--json", json_path, cpus={cpu})
        self.assertEqual(rc, 0, err)
        col = json.loads(read(json_path))["columns"][0]
        self.assertEqual(col["context"]["runs"][0]["while_running"],
                         dict(nice=nice, policy="normal", allowed=str(cpu), allowed_count=1))
        self.assertIn("while it ran: nice %d, processors %d" % (nice, cpu), out)
        self.assertNotIn("not pinned", out)
        if nice >= 0:
            self.assertIn("  - warning: run 1: its priority was not raised (nice %d while it "
                          "ran" % nice, out)


class Proc(Case):
    """/proc/PID as the tool reads it, from made-up trees."""

    def test_nice_policy_and_processors(self):
        from korvellib.facts import proc as saved
        from korvellib.run import proc
        # /proc/PID/stat: the name in brackets may hold blanks and brackets.
        fields = ["S"] + ["0"] * 38
        fields[19 - 3], fields[41 - 3] = "-10", "0"
        cases = [
            ("raised, pinned", "(korvel-MSAVX)", "5", (-10, "normal", "5", 1), []),
            ("a name with ') ('", "(a) (b)", "0-3,8", (-10, "normal", "0-3,8", 5),
             ["not pinned"]),
        ]
        for what, name, cpus, want, warned in cases:
            root = self.mkdtemp()
            os.makedirs(os.path.join(root, "proc", "42"))
            with open(os.path.join(root, "proc", "42", "stat"), "w") as f:
                f.write("42 %s %s\n" % (name, " ".join(fields)))
            with open(os.path.join(root, "proc", "42", "status"), "w") as f:
                f.write("Name:\tx\nCpus_allowed:\tff\nCpus_allowed_list:\t%s\n" % cpus)
            s = proc.state(42, root)
            self.assertEqual((s["nice"], s["policy"], s["allowed"], s["allowed_count"]),
                             want, what)
            got = saved.warnings(s)
            self.assertEqual(len(got), len(warned), what)
            for w, part in zip(got, warned):
                self.assertIn(part, w, what)
        self.assertIn("priority was not raised (nice 0",
                      saved.warnings(dict(nice=0, policy="normal"))[0])
        self.assertEqual(saved.warnings(dict(nice=0, policy="fifo")), [])
        self.assertIsNone(proc.state(42, self.mkdtemp()))


class Marks(Case):
    """Each table's bold by its own figure, the chart beside the table of its own."""

    def saved_with(self, per_cycle):
        """The saved runs, each column's calibration set: {column: ticks per cycle}."""
        d = self.mkdtemp()
        for f in SAVED:
            shutil.copy(f, d)
        for path in glob.glob(os.path.join(d, "*.context.json")):
            name = os.path.basename(path).split(".")[0].split("-", 1)[1]
            ctx = json.loads(read(path))
            ctx["ticks_per_cycle"] = [per_cycle[name]] * 2
            with open(path, "w") as f:
                json.dump(ctx, f)
        return sorted(glob.glob(os.path.join(d, "*")))

    def test_each_table_bolds_by_its_own_figure(self):
        # One machine (one TSC rate); korvel-MSAVX's core clock at half the rate of
        # korvel's: its cycles are half as many as its ticks, korvel's as many. Two runs
        # each, their intervals by order statistics (the two per-round ratios) and a 1 %
        # threshold: a row's bold is its lowest figure where each round of it is more
        # than 1 % below the same round of every other column.
        files = self.saved_with({"korvel-MSAVX": 2.0, "korvel": 1.0, "korvel-Intel": 1.0})
        json_path = os.path.join(self.tmp, "b.json")
        # Two rounds' order statistics hold 50 %: asked for no more, they give verdicts.
        rc, out, err = compare("--from", *files, "--ns", "--json", json_path,
                               "--interval", "order", "--threshold", "1",
                               "--confidence", "50")
        self.assertEqual(rc, 0, err)
        _, by = data_of(json_path)
        flipped = bolds = 0
        for key, part in (("ticks", out), ("cycles", out[out.index("core cycles per el"):]),
                          ("ns", out[out.index("nanoseconds per el"):])):
            names, md = table(part)
            for kernel, cells in md.items():
                got = {n: by[kernel]["cells"][n] for n in names if by[kernel]["cells"][n]}
                figures = {n: v[key] for n, v in got.items()}
                bold = [n for n, c in zip(names, cells) if c.startswith("**")]
                best = min(figures, key=figures.get)
                # Each interval also holds the figures' rounding: a ratio's logarithm off
                # by up to ln((1 + h / a) / (1 - h / b)), a and b the two columns' lowest
                # printed figures, h half their last digit: the ticks' 0.005 (core cycles
                # are ticks over one factor: the same share), the ns' 0.0000005.
                printed, h = ("ns", 0.0000005) if key == "ns" else ("ticks", 0.005)

                def rounding(n):
                    a = min(got[best][printed + "_runs"])
                    b = min(got[n][printed + "_runs"])
                    return (1 + h / a) / (1 - h / b)
                wins = all(max(x / y for x, y in zip(got[best][key + "_runs"],
                                                     got[n][key + "_runs"])) * rounding(n)
                           < 1 / 1.01 for n in figures if n != best)
                self.assertEqual(bold, [best] if wins else [], (key, kernel))
                bolds += len(bold)
                if key == "cycles" and bold:
                    ticks = {n: by[kernel]["cells"][n]["ticks"] for n in figures}
                    flipped += min(ticks, key=ticks.get) != bold[0]
        # The calibration changed which cell is fastest somewhere, and some rows have
        # no winner: the check can fail both ways.
        self.assertGreater(flipped, 0)
        self.assertGreater(bolds, 0)
        self.assertLess(bolds, 3 * len(md))

    def test_no_bold_from_an_interval_short_of_the_confidence(self):
        # The same runs at 95 %: two rounds' order statistics hold 50 %, no verdict, and
        # so no row with two figures or more has a winner.
        files = self.saved_with({"korvel-MSAVX": 2.0, "korvel": 1.0, "korvel-Intel": 1.0})
        rc, out, err = compare("--from", *files, "--interval", "order")
        self.assertEqual(rc, 0, err)
        names, md = table(out)
        several = [cells for cells in md.values()
                   if sum(bool(re.match(r"\**\d", c)) for c in cells) > 1]
        self.assertTrue(several)
        self.assertEqual([c for cells in several for c in cells if c.startswith("**")], [])

    def test_the_chart_shows_the_figure_of_the_table_beside_it(self):
        html_path = os.path.join(self.tmp, "c.html")
        cases = [
            # (what, saved runs, arguments, the first table and the chart's figure)
            ("one machine, cycles", SAVED, [], "ticks", "ticks"),
            ("baseline", SAVED, ["--baseline", "korvel"], "ticks", "ticks"),
            ("two machines, no baseline",
             sorted(glob.glob(fixture("machine-a/*")) + glob.glob(fixture("machine-b/*"))),
             [], "ticks", "ns"),
            ("two machines, baseline",
             sorted(glob.glob(fixture("machine-a/*")) + glob.glob(fixture("machine-b/*"))),
             ["--baseline", "machine-a/korvel-MSAVX"], "ns", "ns"),
        ]
        for what, files, args, first, figure in cases:
            rc, out, err = compare("--from", *files, "--html", html_path, *args)
            self.assertEqual(rc, 0, what + "\n" + err)
            page = read(html_path)
            top = page[page.index('<div class="top">'):page.index("</figure>")]
            self.assertEqual(re.findall(r'<table class="cmp" id="table-(\w+)"', top), [first],
                             what)
            self.assertIn('data-figure="%s"' % figure, top, what)
            title = re.search(r'<title id="chart-title">([^<]*)</title>', top).group(1)
            self.assertEqual("not the figure of the table beside it" in title,
                             figure != first, what)


class Inputs(Case):
    """Inputs that hold nothing to compare, or more than one output, and figures below
    what a line resolves."""

    def test_context_files_alone_are_nothing_to_compare(self):
        contexts = [f for f in SAVED if f.endswith(".context.json")][:2]
        html_path = os.path.join(self.tmp, "y.html")
        csv_path = os.path.join(self.tmp, "y.csv")
        rc, out, err = compare("--from", *contexts, "--html", html_path, "--csv", csv_path)
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("nothing to compare: %s are only the context of a saved run"
                      % ", ".join(contexts), err)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_two_outputs_in_one_file(self):
        both = like(os.path.join(self.tmp, "both.txt"),
                    read(fixture("msavx.txt")) + read(fixture("r1-ms.txt")), "msavx.txt")
        rc, out, err = compare("--from", both)
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("both.txt:29: a second korvel output begins here: the file holds two "
                      "outputs", err)

    def test_a_figure_of_0_00_is_below_resolution_not_a_cost_of_zero(self):
        zero = like(os.path.join(self.tmp, "zero.txt"),
                    with_figures(read(fixture("msavx.txt")), {"runlzcnt": (0.0, 0.0)}),
                    "msavx.txt")
        json_path = os.path.join(self.tmp, "z.json")
        rc, out, err = compare("--from", fixture("msavx.txt"), zero, "--baseline", zero,
                               "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertIn("zero.txt:24: runlzcnt prints 0.00 Clocks, below what its line "
                      "resolves (0.005 ticks): not a cost of zero", err)
        # The ratios are of nanoseconds (unknown machines), in the first table.
        _, md = table(out)
        self.assertEqual(md["runlzcnt"][1].split()[0], "<0.0000005")
        self.assertEqual(cell_ratio(md["runlzcnt"][0])[1], None)   # nothing over zero
        self.assertTrue(md["runlzcnt"][0].startswith("**"))
        _, md = table(out[out.index("TSC ticks per element"):])
        self.assertEqual(md["runlzcnt"][1], "<0.005")
        v = data_of(json_path)[1]["runlzcnt"]["cells"]["zero.txt"]
        self.assertEqual((v["below_resolution"], v["fastest"]), (["ticks", "ns"], False))


class Failed(Case):
    """A run that failed is named failed, whatever made it fail."""

    def test_nothing_is_left_named_running(self):
        cases = [
            # (what, the program, what stderr says)
            ("not a korvel output", "/bin/echo",
             "/bin/echo: its output: not a korvel output (no banner, no result line)"),
            ("a line of no korvel output", standin(self.tmp, "odd", ["hello\n"]),
             "its output:1: not a line of a korvel output: 'hello'"),
            ("exits 3", standin(self.tmp, "three", [current()],
                                extra="exit 3"), "exited with status 3"),
        ]
        for what, prog, message in cases:
            saved = os.path.join(self.mkdtemp(), "saved")
            rc, out, err = compare(prog, "--save", saved)
            self.assertEqual(rc, 1, what + "\n" + err)
            self.assertIn(message, err, what)
            files = sorted(os.listdir(saved))
            self.assertEqual([f for f in files if ".running." in f], [], what)
            name = os.path.basename(prog)
            self.assertEqual(files, ["1-%s.run1of1.context.json" % name,
                                     "1-%s.run1of1.failed.txt" % name], what)


class Progress(unittest.TestCase):
    """The progress line: result lines of how many, and the time left."""

    def test_lines_expected_and_time_left(self):
        from korvellib.run import running
        now = [0.0]
        p = running.Progress(4, clock=lambda: now[0])
        p.start(1)
        self.assertEqual(p.text("a", 0, None), "[1/4] a: 0 result lines")
        now[0] = 30.0
        # 6 of 18 lines in 30 s: 60 s more for this run; no run has ended yet.
        self.assertEqual(p.text("a", 6, 18),
                         "[1/4] a: 6 of 18 result lines, about 60 s left of this run")
        now[0] = 100.0
        p.start(2)                 # run 1 took 100 s
        now[0] = 150.0
        # This run: 50 s of the 100 the last took, then two runs of 100 s.
        self.assertEqual(p.text("b", 0, None), "[2/4] b: 0 result lines, about 4 min left")
        now[0] = 160.0
        # 9 of 18 in 60 s: 60 s more, then 200 s.
        self.assertEqual(p.text("b", 9, 18),
                         "[2/4] b: 9 of 18 result lines, about 4 min left")

    def test_a_run_shows_the_lines_of_its_run_list(self):
        prog = standin(compare_test.SCRATCH, "shown", [current()])
        rc, _, err = compare(prog)
        self.assertEqual(rc, 0, err)
        self.assertRegex(err, r"\[1/1\] shown: \d+ of %d result lines" % len(MSAVX))


if __name__ == "__main__":
    slot.pin_to_slot()
    unittest.main()
