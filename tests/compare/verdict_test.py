"""korvel-compare's intervals, verdicts and bold, held to saved runs this check writes
and read back with --from, each result worked out by hand beside its case: the pairing
of each run with the baseline's of the same round, the interval by Student's t and by
order statistics, the verdict at its threshold, the nanoseconds where they are the
ticks at one rate, and a row's one winner."""

import csv
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "korvel-compare")
FIX = os.path.join(HERE, "fixtures", "machine-a")
OUTPUT = os.path.join(FIX, "1-korvel-MSAVX.run1of1.txt")
CONTEXT = os.path.join(FIX, "1-korvel-MSAVX.run1of1.context.json")
RESULT = re.compile(r"^(?P<label>(?P<name>\S+)\s*: default   :) \S+ Clocks \S+ ns (?P<s>\S+)$",
                    re.M)
# The nanoseconds this check writes are the ticks at the context's TSC rate, 2245.78 MHz.
GHZ = 2.24578
# Every kernel a run does not set costs this many ticks in every run of every column.
OTHER = 5.0


def output(ticks, off=None):
    """The fixture's output with each kernel's exact cost in ticks from `ticks`
    ({kernel: ticks}), printed as the program prints it: two decimals of ticks, six of
    ns; `off` {kernel: factor} puts a line's ns off the ticks' clock."""
    with open(OUTPUT) as f:
        text = f.read()

    def line(m):
        t = ticks.get(m.group("name"), OTHER)
        ns = t / GHZ * (off or {}).get(m.group("name"), 1.0)
        return "%s %.2f Clocks %f ns %s" % (m.group("label"), t, ns, m.group("s"))
    return RESULT.sub(line, text)


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="verdict-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        with open(CONTEXT) as f:
            self.ctx = json.load(f)
        self.sittings = 0

    def write(self, columns, rounds=True, off=None, busy=None):
        """Saved runs in a folder of their own: columns {name: [(round, {kernel: ticks})]}
        in the order of the runs' numbers, a round (sitting, round) where the runs come
        from several sittings; `rounds` False leaves the round out of the contexts (runs
        saved before it was recorded); `off` {name: {run: {kernel: factor}}}. Returns
        the files, for --from; `busy` {name: [run, ...]}: those runs' processor spent
        20 % of their time on other work."""
        self.sittings += 1
        d = os.path.join(self.tmp, "s%d" % self.sittings)
        os.mkdir(d)
        files = []
        for pos, (name, runs) in enumerate(columns.items(), 1):
            for k, (rnd, ticks) in enumerate(runs, 1):
                base = os.path.join(d, "%d-%s.run%dof%d" % (pos, name, k, len(runs)))
                with open(base + ".txt", "w") as f:
                    f.write(output(ticks, ((off or {}).get(name) or {}).get(k)))
                ctx = dict(self.ctx)
                if rounds:
                    sitting, rnd = rnd if isinstance(rnd, tuple) else (None, rnd)
                    ctx["run_order"] = dict(order="interleaved", seed=7, round=rnd, place=pos)
                    if sitting:
                        ctx["run_order"]["sitting"] = sitting
                if k in (busy or {}).get(name, ()):
                    # 100 s of the run, 80 its own, 20 another task's.
                    ctx["cpu_time"] = dict(processor=12, wall=100.0, busy=100.0, steal=0.0,
                                           program=80.0, tool=0.0)
                with open(base + ".context.json", "w") as f:
                    json.dump(ctx, f)
                files += [base + ".txt", base + ".context.json"]
        return files

    def compare(self, files, *args):
        """(Markdown, JSON data, CSV rows by (kernel, column), page) of --from `files`."""
        paths = {x: os.path.join(self.tmp, "out." + x) for x in ("json", "csv", "html")}
        p = subprocess.run([sys.executable, TOOL, "--from"] + files + list(args)
                           + ["--json", paths["json"], "--csv", paths["csv"], "--html",
                              paths["html"]], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(paths["json"]) as f:
            data = json.load(f)
        with open(paths["csv"]) as f:
            rows = {(r["kernel"], r["column"]): r for r in csv.DictReader(f)}
        with open(paths["html"]) as f:
            page = f.read()
        return p.stdout, data, rows, page

    def cell(self, data, kernel, column):
        return [r for r in data["rows"] if r["kernel"] == kernel][0]["cells"][column]

    def markdown(self, text, table=0):
        """{kernel: [cell, ...]} of the `table`-th table, and its heading."""
        blocks = re.findall(r"(^[^|\n][^\n]*)\n\n((?:^\|.*\|\n)+)", text, re.M)
        heading, block = blocks[table]
        lines = [l.strip("|").split("|") for l in block.strip().split("\n")][2:]
        return heading, {l[0].strip(): [x.strip() for x in l[1:]] for l in lines}

    def near(self, got, want, what, tol=1e-5):
        self.assertIsNotNone(got, what)
        self.assertLess(abs(float(got) - want), tol, "%s: %r, want %r" % (what, got, want))


# Five rounds; the baseline's round factors, and the other column's ratio to it in each
# round. The baseline's runs were saved in another order than their rounds: run k of
# the baseline is round PERM[k - 1].
FACTOR = {1: 1.00, 2: 1.02, 3: 0.99, 4: 1.05, 5: 1.01}
RATIO = {1: 1.031, 2: 1.010, 3: 1.052, 4: 1.020, 5: 1.040}
PERM = [3, 1, 5, 2, 4]


class Intervals(Case):
    """The interval of runlin's ratio, 30 ticks times each round's factor."""

    def runs(self, extra=True):
        a = [(r, {"runlin": 30 * FACTOR[r]}) for r in PERM]
        b = [(r, {"runlin": 30 * FACTOR[r] * RATIO[r]}) for r in range(1, 6)]
        if extra:
            # A sixth round the baseline does not have: no pair, and slower than the
            # rest, so that the column's fastest run stays the same.
            b.append((6, {"runlin": 60.0}))
        return self.write(dict(a=a, b=b))

    def test_student_t_on_the_rounds_paired(self):
        out, data, rows, page = self.compare(self.runs(), "--baseline", "a")
        # By hand: the ratios 1.031 1.010 1.052 1.020 1.040, their logarithms' mean
        # 0.030039 and standard deviation 0.015965; t = 2.776445 for 4 degrees of
        # freedom: exp(0.030039 -+ 2.776445 * 0.015965 / sqrt(5)) = 1.010269, 1.051126.
        # The ratio of the fastest runs: 30 * 1.02 * 1.010 / (30 * 0.99) = 1.040606.
        v = self.cell(data, "runlin", "b")
        self.near(v["ratio"], 1.040606, "ratio")
        self.near(v["ratio_low"], 1.010269, "low")
        self.near(v["ratio_high"], 1.051126, "high")
        self.assertEqual((v["ratio_pairs"], v["ratio_confidence"], v["verdict"],
                          v["within_noise"]), (5, 95.0, "slower", False))
        self.assertEqual({k: data["verdicts"][k] for k in ("confidence", "threshold",
                                                          "method", "figure", "each",
                                                          "looks", "whole_table", "between")},
                         dict(confidence=95.0, threshold=1.0, method="t", figure="ns",
                              each=95.0, looks=1, whole_table=False, between=0.3))
        self.assertEqual(data["verdicts"]["covers"],
                         {"rounds": data["verdicts"]["covers"]["rounds"]})
        r = rows[("runlin", "b")]
        self.near(r["ratio_low"], 1.010269, "CSV low")
        self.near(r["ratio_high"], 1.051126, "CSV high")
        self.assertEqual((r["ratio_pairs"], r["verdict"], r["within_noise"]),
                         ("5", "slower", "0"))
        heading, md = self.markdown(out)
        self.assertIn("(L–H): its interval at 95 % confidence, from the rounds paired "
                      "(Student's t on the logarithms of the per-round ratios)", heading)
        self.assertEqual(md["runlin"][1].split(" ×")[1], "1.04 (1.01–1.05) slower")
        self.assertIn('<span class="ratio">×1.04 (1.01–1.05)</span> '
                      '<span class="verdict slower">slower</span>', page)
        # The baseline's own cell: its ratio, nothing to judge.
        v = self.cell(data, "runlin", "a")
        self.assertEqual((v["ratio"], v["ratio_low"], v["verdict"]), (1.0, None, None))
        self.assertEqual(rows[("runlin", "a")]["verdict"], "")
        self.assertEqual(md["runlin"][0].split(" ×")[1], "1.00")

    def test_order_statistics_and_the_confidence_they_give(self):
        files = self.runs()
        # By hand: five pairs sorted, 1.010 ... 1.052; the lowest to the highest holds
        # their median with 1 - 2 / 2^5 = 93.75 %: less than 95 %, which it says, and
        # the cell keeps its interval without a verdict; at 90 % asked it gives what is
        # asked; its low end is round 2's ratio, 1.010 exactly, which the figures'
        # rounding may put on either side of the 1 % threshold: within the threshold.
        # 94.5 asked: 93.75 is short of it by less than one point, and still no verdict.
        for asked, given, verdict in ((95, 93.75, None), (94.5, 93.75, None),
                                      (90, 90.0, "within the threshold")):
            out, data, rows, _ = self.compare(files, "--baseline", "a", "--interval",
                                              "order", "--confidence", str(asked))
            v = self.cell(data, "runlin", "b")
            # Ticks with two decimals, rounding covered: each figure off by 0.005 at most,
            # which moves a ratio of about 1.0 by 0.5 % at the 1.00-ish figures here
            # at most: the ends within 2 % of the order statistics.
            self.assertTrue(1.010 / 1.02 < v["ratio_low"] <= 1.010 + 1e-6, v["ratio_low"])
            self.assertTrue(1.052 - 1e-6 <= v["ratio_high"] < 1.052 * 1.02, v["ratio_high"])
            self.assertEqual((v["ratio_confidence"], v["verdict"]), (given, verdict))
            self.assertEqual(rows[("runlin", "b")]["ratio_confidence"], repr(given))
            heading, _ = self.markdown(out)
            self.assertEqual("5 rounds give this method no more than 93.8 %: those cells "
                             "keep their interval and have no verdict" in heading,
                             given < asked, heading)
            if verdict is None:
                self.assertEqual(v["verdict_text"], "no verdict: its interval holds 93.8 "
                                 "%%, below the %g %% asked" % asked)

    def test_runs_saved_before_rounds_were_recorded_pair_by_their_place(self):
        # The same runs without their rounds: the baseline's run k pairs with the
        # other's run k, whatever round it was. By hand: the ratios 1.031 / 0.99,
        # 1.0302 / 1.00, 1.04148 / 1.01, 1.071 / 1.02, 1.0504 / 1.05, the logarithms'
        # mean 0.030039, standard deviation 0.018322: 1.007316 to 1.054207, which
        # leaves 1.00 out but reaches into the 1 % band: within the threshold.
        a = [(r, {"runlin": 30 * FACTOR[r]}) for r in PERM]
        b = [(r, {"runlin": 30 * FACTOR[r] * RATIO[r]}) for r in range(1, 6)]
        _, data, _, _ = self.compare(self.write(dict(a=a, b=b), rounds=False),
                                     "--baseline", "a")
        v = self.cell(data, "runlin", "b")
        self.near(v["ratio_low"], 1.007316, "low")
        self.near(v["ratio_high"], 1.054207, "high")
        self.assertEqual((v["verdict"], v["finding"]), ("within the threshold",
                                                        "within threshold"))


    def test_a_round_with_a_disturbed_run_left_out_of_the_pairs(self):
        # The baseline's fourth run (round 2) had other work on its processor: round 2
        # pairs no more. By hand: the ratios 1.031 1.052 1.020 1.040, their logarithms'
        # mean 0.035061 and standard deviation 0.013102, t = 3.182446 for 3 degrees of
        # freedom: 1.014314 to 1.057503. The ratio stays that of the fastest runs, the
        # disturbed run among them: 1.040606.
        files = self.write(dict(a=[(r, {"runlin": 30 * FACTOR[r]}) for r in PERM],
                                b=[(r, {"runlin": 30 * FACTOR[r] * RATIO[r]})
                                   for r in range(1, 6)]), busy={"a": [4]})
        out, data, rows, _ = self.compare(files, "--baseline", "a")
        v = self.cell(data, "runlin", "b")
        self.near(v["ratio"], 1.040606, "ratio")
        self.near(v["ratio_low"], 1.014314, "low")
        self.near(v["ratio_high"], 1.057503, "high")
        self.assertEqual((v["ratio_pairs"], v["ratio_left_out"], v["verdict"]),
                         (4, 1, "slower"))
        self.assertEqual((rows[("runlin", "b")]["ratio_pairs"],
                          rows[("runlin", "b")]["ratio_left_out"]), ("4", "1"))
        heading, _ = self.markdown(out)
        self.assertIn("rounds with a disturbed run, in either column, left out of the "
                      "intervals and verdicts (kept in the figures)", heading)

    def test_two_sittings_read_together_pair_within_each(self):
        # Rounds 1 to 3 of two sittings, the other column's runs numbered from the
        # second sitting. By hand: the ratios 1.031 1.010 1.052 (first sitting) 1.020
        # 1.040 1.025 (second), their logarithms' mean 0.029148, standard deviation
        # 0.014445, t = 2.570582 for 5 degrees of freedom: 1.014087 to 1.045303. Paired
        # by their numbers instead: 0.994506 to 1.065884.
        first, second = "2027-01-01T10:00:00+00:00", "2027-01-01T12:00:00+00:00"
        fa = {(first, 1): 1.00, (first, 2): 1.02, (first, 3): 0.99,
              (second, 1): 1.05, (second, 2): 1.01, (second, 3): 1.03}
        ratio = {(first, 1): 1.031, (first, 2): 1.010, (first, 3): 1.052,
                 (second, 1): 1.020, (second, 2): 1.040, (second, 3): 1.025}
        order = sorted(fa)
        a = [(k, {"runlin": 30 * fa[k]}) for k in order]
        b = [(k, {"runlin": 30 * fa[k] * ratio[k]}) for k in order[3:] + order[:3]]
        _, data, _, _ = self.compare(self.write(dict(a=a, b=b)), "--baseline", "a")
        v = self.cell(data, "runlin", "b")
        self.near(v["ratio_low"], 1.014087, "low")
        self.near(v["ratio_high"], 1.045303, "high")
        self.assertEqual((v["ratio_pairs"], v["verdict"]), (6, "slower"))


class Verdicts(Case):
    """The verdict rule, from intervals that order statistics make exact: five rounds,
    the baseline 20 ticks in each, the interval the lowest to the highest ratio."""

    # kernel: the five per-round ratios
    RATIOS = {
        "runlin": [1.016, 1.020, 1.030, 1.018, 1.025],
        "runboost": [1.014, 1.020, 1.030, 1.018, 1.025],
        "runbsf": [0.970, 0.9851, 0.975, 0.980, 0.960],
        "runfloat": [0.970, 0.9853, 0.975, 0.980, 0.960],
        "rundouble": [0.990, 1.000, 1.005, 0.995, 1.010],
        # Inside the band above (1.005 <= 1.015) but not below (0.980 < 0.985222), x1.00
        # held: too noisy, never alike, which needs both ends inside.
        "runpopcnt": [0.980, 1.000, 1.005, 0.995, 0.990],
    }
    # (threshold, kernel: (finding, the verdict's words)), by hand: slower above 1 + t,
    # faster below 1 / (1 + t) (1 / 1.015 = 0.985222); holding 1.00 inside the band
    # alike, beyond it too noisy; leaving 1.00 out but not the band, within threshold.
    # The baseline's 200 ticks print two decimals: each ratio's ends move by 0.005 % at
    # most, far from every edge here but runbsf's 0.9851 (0.012 % below 0.985222).
    WITHIN = "a difference that may lie within the threshold: %s, not beyond the %s %% " \
        "threshold"
    CASES = [
        ("1.5", {"runlin": ("slower", "slower"),
                 "runboost": ("within threshold", WITHIN % ("from 1.4 % to 3.0 % slower",
                                                            "1.5")),
                 "runbsf": ("faster", "faster"),
                 "runfloat": ("within threshold", WITHIN % ("from 1.5 % to 4.0 % faster",
                                                            "1.5")),
                 "rundouble": ("alike", "no difference found, alike within the 1.5 % "
                               "threshold: from 1.0 % faster to 1.0 % slower"),
                 # 1.005 / 0.980 - 1 = 2.55 %, the rounding's 0.005 % at each end on top
                 "runpopcnt": ("too noisy", "no difference found, too noisy to tell (its "
                               "interval 2.6 % wide): from 2.0 % faster to 0.5 % slower")}),
        ("0", {"runlin": ("slower", "slower"), "runboost": ("slower", "slower"),
               "runbsf": ("faster", "faster"), "runfloat": ("faster", "faster"),
               "rundouble": ("too noisy", "no difference found, too noisy to tell (its "
                             "interval 2.0 % wide): from 1.0 % faster to 1.0 % slower")}),
        ("3.5", {"runlin": ("within threshold", WITHIN % ("from 1.6 % to 3.0 % slower",
                                                          "3.5")),
                 "runbsf": ("within threshold", WITHIN % ("from 1.5 % to 4.0 % faster",
                                                          "3.5"))}),
    ]
    VERDICT = {"faster": "faster", "slower": "slower", "alike": "no difference found",
               "too noisy": "no difference found", "within threshold": "within the threshold"}

    def test_the_whole_interval_beyond_the_threshold(self):
        files = self.write(dict(
            a=[(r, {k: 200.0 for k in self.RATIOS}) for r in range(1, 6)],
            b=[(r, {k: 200.0 * x[r - 1] for k, x in self.RATIOS.items()})
               for r in range(1, 6)]))
        for threshold, want in self.CASES:
            # Five rounds' order statistics hold 93.75 %: asked for 90 %, a verdict.
            out, data, rows, page = self.compare(files, "--baseline", "a", "--interval",
                                                 "order", "--threshold", threshold,
                                                 "--confidence", "90")
            self.assertEqual(data["verdicts"]["threshold"], float(threshold))
            heading, md = self.markdown(out)
            self.assertIn("more than %g %% from ×1.00" % float(threshold), heading)
            for kernel, (found, words) in want.items():
                what = "threshold %s, %s" % (threshold, kernel)
                v = self.cell(data, kernel, "b")
                verdict = self.VERDICT[found]
                self.assertEqual((v["verdict"], v["finding"], v["verdict_text"]),
                                 (verdict, found, words), what)
                self.assertEqual(v["within_noise"], found not in ("faster", "slower"), what)
                self.assertEqual(rows[(kernel, "b")]["verdict"], verdict, what)
                self.assertEqual(rows[(kernel, "b")]["finding"], found, what)
                self.assertTrue(md[kernel][1].endswith(") " + words), what)
                self.assertIn(">%s</span>" % words, page, what)

    def test_one_round_has_no_interval_and_every_output_says_so(self):
        files = self.write(dict(a=[(1, {"runlin": 30.0})], b=[(1, {"runlin": 33.0})]))
        out, data, rows, page = self.compare(files, "--baseline", "a")
        v = self.cell(data, "runlin", "b")
        self.assertEqual((v["ratio_low"], v["ratio_high"], v["ratio_pairs"], v["verdict"],
                          v["within_noise"], v["verdict_text"]),
                         (None, None, 1, None, None, "one round: no interval"))
        self.near(v["ratio"], 1.1, "ratio")
        r = rows[("runlin", "b")]
        self.assertEqual((r["ratio_low"], r["ratio_high"], r["verdict"], r["within_noise"]),
                         ("", "", "one round: no interval", ""))
        heading, md = self.markdown(out)
        self.assertIn("one round: no interval and no verdict", heading)
        self.assertEqual(md["runlin"][1], "33.00 ×1.10 one round: no interval")
        self.assertIn("one round: no interval and no verdict", page)
        self.assertIn('<span class="verdict none">one round: no interval</span>', page)
        self.assertNotIn("slower", out)


# runlzcnt: the baseline's exact cost in each round, all printed 0.81 ticks; the other
# column 3 % above it in every round (0.83 or 0.84). runtzcnt: two fastest runs 0.21 and
# 0.22 ticks, but 0.2149 and 0.2151: 0.09 % apart.
LZ = [0.8100, 0.8110, 0.8090, 0.8105, 0.8095]
TZ = [0.2149, 0.2151, 0.2160, 0.2170, 0.2180]


class Said(Case):
    """What is said of an interval once it exists: the rounding it covers, the count of
    verdicts heading the outputs, the table's misses, --whole-table and the control."""

    def test_runs_that_print_one_figure_keep_their_rounding(self):
        # runlzcnt prints 0.58 ticks in every run of both columns; one line of another
        # clock (b's run 3) keeps its ratios in the ticks. Each true figure lies within
        # 0.575-0.585, so every per-round ratio within 0.575 / 0.585 to 0.585 / 0.575
        # (0.9829-1.0174): the interval holds at least that, and reaches beyond the 1 %
        # threshold: too noisy to tell, not alike.
        files = self.write(dict(a=[(r, {"runlzcnt": 0.58}) for r in range(1, 6)],
                                b=[(r, {"runlzcnt": 0.58}) for r in range(1, 6)]),
                           off={"b": {3: {"runlzcnt": 1.1}}})
        _, data, rows, _ = self.compare(files, "--baseline", "a")
        v = self.cell(data, "runlzcnt", "b")
        self.assertEqual(rows[("runlzcnt", "b")]["ratio_of"], "ticks")
        self.assertLessEqual(v["ratio_low"], 0.575 / 0.585)
        self.assertGreaterEqual(v["ratio_high"], 0.585 / 0.575)
        self.assertEqual((v["verdict"], v["finding"]), ("no difference found", "too noisy"))

    def test_the_count_of_verdicts_heads_the_outputs(self):
        # Verdicts' runs at 1.5 %: runlin slower, runbsf faster, runboost and runfloat
        # within the threshold, rundouble and the 13 kernels of equal figures alike.
        files = self.write(dict(
            a=[(r, {k: 200.0 for k in Verdicts.RATIOS}) for r in range(1, 6)],
            b=[(r, {k: 200.0 * x[r - 1] for k, x in Verdicts.RATIOS.items()})
               for r in range(1, 6)]))
        out, data, _, page = self.compare(files, "--baseline", "a", "--interval", "order",
                                          "--threshold", "1.5", "--confidence", "90")
        line = "against a: 1 faster, 1 slower, 14 no difference found, 2 within the threshold"
        self.assertEqual(out.split("\n")[0], line)
        self.assertIn('<p class="note summary" id="summary">%s</p>' % line, page)
        self.assertLess(page.index('id="summary"'), page.index("<table"))

    def test_the_table_as_a_whole(self):
        # Two columns against a, 18 kernels each: 36 intervals. At 95 % each, 36 * 5 % =
        # 1.8 may miss; --whole-table takes each at 100 - 5 / 36 = 99.8611 %, so that
        # all 36 hold at once at 95 % or more (Bonferroni), each wider than at 95 %.
        runs = {n: [(r, {"runlin": 30 * FACTOR[r] * (RATIO[r] if n != "a" else 1)})
                    for r in range(1, 6)] for n in ("a", "b", "c")}
        files = self.write(runs)
        out, data, _, page = self.compare(files, "--baseline", "a")
        heading, _ = self.markdown(out)
        self.assertIn("of the table's 36 intervals about 1.8 may miss their truth (95 % "
                      "each; --whole-table", heading)
        low95 = self.cell(data, "runlin", "b")["ratio_low"]
        out, data, _, _ = self.compare(files, "--baseline", "a", "--whole-table")
        heading, _ = self.markdown(out)
        self.assertIn("all 36 intervals hold their truths at once at 95 % or more", heading)
        self.assertIn("its interval at 99.8611 % confidence each, so that 95 % holds for "
                      "all 36 intervals of the table at once", heading)
        v = self.cell(data, "runlin", "b")
        self.assertAlmostEqual(v["ratio_confidence"], 100 - 5 / 36, places=9)
        self.assertLess(v["ratio_low"], low95)
        # With a stop rule's looks as well (--decide over --max-runs 10: rounds 8, 9 and
        # 10, 5 / 3 % each), the table shares each look's error: 100 - 5 / 3 / 36.
        _, data, _, _ = self.compare(files, "--baseline", "a", "--whole-table", "--decide",
                                     "2", "--max-runs", "10")
        self.assertEqual(data["verdicts"]["looks"], 3)
        self.assertAlmostEqual(self.cell(data, "runlin", "b")["ratio_confidence"],
                               100 - 5 / 3 / 36, places=9)

    def test_the_control_states_the_sittings_noise(self):
        # c, a copy of a read as the control: rundouble's five ratios 0.990 to 1.010, the
        # order statistics' 90 % interval their lowest to highest, widened by the 200
        # ticks' rounding (0.005 % at each end at most). Its reach: 1 / 0.990 - 1 =
        # 1.0101 %, beyond a 1 % threshold and within 1.5 %.
        ratios = Verdicts.RATIOS["rundouble"]
        files = self.write(dict(
            a=[(r, {"rundouble": 200.0}) for r in range(1, 6)],
            c=[(r, {"rundouble": 200.0 * ratios[r - 1]}) for r in range(1, 6)]))
        for threshold, beyond in (("1", True), ("1.5", False)):
            out, data, _, page = self.compare(files, "--baseline", "a", "--control", "c",
                                              "--interval", "order", "--confidence", "90",
                                              "--threshold", threshold)
            ctl = data["verdicts"]["control"]
            self.assertEqual((ctl["column"], ctl["kernel"]), ("c", "rundouble"))
            self.assertTrue(1.0101 <= ctl["reach"] <= 1.0101 + 0.0002, ctl)
            said = [p for p in out.split("\n\n") if p.startswith("Measured noise")]
            self.assertEqual(len(said), 1, out)
            self.assertIn("its widest interval ×0.99–1.01 (rundouble) reaches 1.0 %% from "
                          "×1.00, against the %s %% threshold" % threshold, said[0])
            self.assertEqual("exceeds the threshold" in said[0], beyond, threshold)
            self.assertIn(said[0], html.unescape(page))
        # --control without its NAME, read back: which column was the control is not
        # known, and nothing is written.
        p = subprocess.run([sys.executable, TOOL, "--from"] + files
                           + ["--baseline", "a", "--control"],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual((p.returncode, p.stdout), (2, ""), p.stderr)
        self.assertIn("--control NAME: with --from, name the column that was the control "
                      "(columns: a, c)", p.stderr)


    def test_the_control_is_counted_last(self):
        # The control's column ctl is read before d, and its count still comes after d's:
        # d 1.10 of a in every round (slower), ctl equal to a (alike, inside the band).
        files = self.write(dict(
            a=[(r, {"runlin": 30.0}) for r in range(1, 6)],
            ctl=[(r, {"runlin": 30.0}) for r in range(1, 6)],
            d=[(r, {"runlin": 33.0}) for r in range(1, 6)]))
        _, data, _, _ = self.compare(files, "--baseline", "a", "--control", "ctl")
        got = [(s["column"], s["slower"]) for s in data["verdicts"]["summary"]]
        self.assertEqual(got, [("d", 1), ("ctl", 0)])


class Finer(Case):
    def runs(self, off=None):
        return self.write(dict(
            a=[(r, {"runlzcnt": LZ[r - 1], "runtzcnt": TZ[r - 1]}) for r in range(1, 6)],
            b=[(r, {"runlzcnt": LZ[r - 1] * 1.03, "runtzcnt": TZ[r - 1]})
               for r in range(1, 6)]), off=off)

    def test_ratios_spreads_and_agreement_of_the_nanoseconds(self):
        out, data, rows, _ = self.compare(self.runs(), "--baseline", "a", "--agree", "2")
        self.assertEqual(data["verdicts"]["figure"], "ns")
        v = self.cell(data, "runlzcnt", "b")
        # 0.8090 * 1.03 / 0.8090, to the ns' six decimals: 1.03; in every round too.
        # The ticks would give 0.83 / 0.81 = 1.0247.
        self.near(v["ratio"], 1.03, "ratio", tol=1e-4)
        self.near(v["ratio_low"], 1.03, "low", tol=1e-4)
        self.near(v["ratio_high"], 1.03, "high", tol=1e-4)
        self.assertEqual(rows[("runlzcnt", "b")]["ratio_of"], "ns")
        heading, md = self.markdown(out)
        self.assertIn("Ratios, intervals and spreads of the nanoseconds, the cells show "
                      "the ticks as printed: every line's ns are its ticks at one rate",
                      heading)
        # The cells show the ticks as printed, with the spread of the ns: 0.8110 / 0.8090
        # - 1 = 0.25 % (the ticks' is 0.0 %).
        # The baseline, faster than the other in every round, is the row's bold.
        self.assertEqual(md["runlzcnt"][0], "**0.81** (0.2 %) ×1.00")
        self.assertEqual(md["runlzcnt"][1], "0.83 (0.2 %) ×1.03 (1.03–1.03) slower")
        # --agree 2 by the ns: runtzcnt's two fastest runs 0.09 % apart agree.
        self.assertEqual(data["agreement"]["apart"], [])

    def test_the_clock_reads_around_a_call_leave_the_nanoseconds(self):
        # Seen in a real run here: one line's ns some 0.05 % above its ticks at the rate
        # of the others (the CPUID and clock reads of its fastest call, microseconds of
        # 16 ms, a hypervisor's exit among them). Still one clock: the ratios stay of the
        # ns, up to 0.08 % off here (0.1 % either way, less the ticks' rounding). A line
        # 0.5 % off is not. runlin at 50 ticks, whose two decimals resolve 0.01 %.
        for off, figure in ((1.0008, "ns"), (1.005, "ticks")):
            files = self.write(dict(
                a=[(r, {"runlin": 50.0, "runlzcnt": LZ[r - 1]}) for r in range(1, 6)],
                b=[(r, {"runlin": 50.0, "runlzcnt": LZ[r - 1] * 1.03}) for r in range(1, 6)]),
                off={"b": {3: {"runlin": off}}})
            _, data, rows, _ = self.compare(files, "--baseline", "a")
            self.assertEqual(rows[("runlin", "b")]["ratio_of"], figure, off)
            # The other kernel's lines are of one rate whatever runlin's say.
            self.assertEqual(rows[("runlzcnt", "b")]["ratio_of"], "ns", off)

    def test_nanoseconds_of_another_clock_leave_the_ticks_of_that_kernel_alone(self):
        # One line of one run whose ns are not its ticks at the rate of the others:
        # runlin of b's run 3. Its cell's ratio is of the ticks, and the heading names
        # that line; every other kernel's ratios stay of the ns.
        out, data, rows, _ = self.compare(self.runs(off={"b": {3: {"runlin": 1.1}}}),
                                          "--baseline", "a", "--agree", "2")
        self.assertEqual([(f["kernel"], f["column"]) for f in data["verdicts"]["forced"]],
                         [("runlin", "b")])
        heading, md = self.markdown(out)
        self.assertIn("of the ticks' two decimals for 1 cell, whose kernel has a line of "
                      "another rate: b run 3: runlin ", heading)
        self.assertEqual(rows[("runlin", "b")]["ratio_of"], "ticks")
        # runlzcnt by the ns: 1.03, where its ticks would give 0.83 / 0.81.
        self.near(self.cell(data, "runlzcnt", "b")["ratio"], 1.03, "ratio", tol=1e-4)
        self.assertEqual(rows[("runlzcnt", "b")]["ratio_of"], "ns")
        # By the ns, runtzcnt's 0.2149 and 0.2151 agree (0.09 %); by the ticks 0.21 and
        # 0.22 would be 4.8 % apart.
        self.assertEqual(data["agreement"]["apart"], [])

    def test_a_column_read_beside_two_leaves_their_cells_alone(self):
        # A third column whose runlzcnt line is of another rate: the cells of b against
        # a stay what they were without it.
        alone = self.compare(self.runs(), "--baseline", "a")[1]
        files = self.write(dict(
            a=[(r, {"runlzcnt": LZ[r - 1], "runtzcnt": TZ[r - 1]}) for r in range(1, 6)],
            b=[(r, {"runlzcnt": LZ[r - 1] * 1.03, "runtzcnt": TZ[r - 1]})
               for r in range(1, 6)],
            c=[(r, {"runlzcnt": LZ[r - 1], "runtzcnt": TZ[r - 1]}) for r in range(1, 6)]),
            off={"c": {2: {"runlzcnt": 1.2}}})
        beside = self.compare(files, "--baseline", "a")[1]
        for kernel in ("runlzcnt", "runtzcnt"):
            got, want = self.cell(beside, kernel, "b"), self.cell(alone, kernel, "b")
            self.assertEqual({k: got[k] for k in ("ratio", "ratio_low", "ratio_high",
                                                  "verdict", "ratio_of")},
                             {k: want[k] for k in ("ratio", "ratio_low", "ratio_high",
                                                   "verdict", "ratio_of")}, kernel)
        self.assertEqual(self.cell(beside, "runlzcnt", "c")["ratio_of"], "ticks")


class Bold(Case):
    # kernel: the ticks of columns a, b and c in each of five rounds, and the bold with
    # the baseline a (the lowest, faster than each other column) and without one (the
    # lowest, faster than the second lowest). By hand, each round's ratios:
    ROWS = {
        # b / a 0.9 in each round, b / c 0.9 too: b wins
        "runboost": ([10, 11, 12, 10.5, 11.5], [9, 9.9, 10.8, 9.45, 10.35],
                     [10, 11, 12, 10.5, 11.5], "b", "b"),
        # b / a 0.9, but b / c 0.99, 1.01, 0.99, 1.01, 0.99: no difference found
        # between b and c, so no winner
        "runbsf": ([10, 11, 12, 10.5, 11.5], [9, 9.9, 10.8, 9.45, 10.35],
                   [9 / 0.99, 9.9 / 1.01, 10.8 / 0.99, 9.45 / 1.01, 10.35 / 0.99],
                   None, None),
        # c the lowest: c / b 0.95 in each round, b / a 0.99, 1.01, ...: with the
        # baseline c is faster than both; without, than the runner-up b
        "runfloat": ([10, 11, 12, 10.5, 11.5], [9.9, 11.11, 11.88, 10.605, 11.385],
                     [9.405, 10.5545, 11.286, 10.07475, 10.81575], "c", "c"),
        # a, b and c alike in every round: a tie, never bold
        "runlin": ([30] * 5, [30] * 5, [30] * 5, None, None),
    }

    def test_the_one_winner_by_the_verdicts(self):
        files = self.write({n: [(r, {k: v[i][r - 1] for k, v in self.ROWS.items()})
                                for r in range(1, 6)] for i, n in enumerate("abc")})
        for args, pick in ((["--baseline", "a"], 3), ([], 4)):
            out, data, rows, page = self.compare(files, *args)
            _, md = self.markdown(out)
            for kernel, want in self.ROWS.items():
                what = "%s, %s" % (kernel, args or "no baseline")
                winner = want[pick]
                bold = [n for n, c in zip("abc", md[kernel]) if c.startswith("**")]
                self.assertEqual(bold, [winner] if winner else [], what)
                self.assertEqual([n for n in "abc" if self.cell(data, kernel, n)["fastest"]],
                                 [winner] if winner else [], what)
                self.assertEqual([n for n in "abc" if rows[(kernel, n)]["fastest"] == "1"],
                                 [winner] if winner else [], what)

    def test_one_run_each_a_strictly_lowest_figure(self):
        files = self.write(dict(a=[(1, {"runlin": 30.0, "runboost": 12.5})],
                                b=[(1, {"runlin": 30.0, "runboost": 12.0})]))
        for args in (["--baseline", "a"], []):
            out, data, _, _ = self.compare(files, *args)
            _, md = self.markdown(out)
            self.assertEqual(md["runlin"][:2], ["30.00" + (" ×1.00" if args else ""),
                                                "30.00" + (" ×1.00 one round: no interval"
                                                           if args else "")], args)
            self.assertTrue(md["runboost"][1].startswith("**12.00**"), args)
            self.assertFalse(md["runboost"][0].startswith("**"), args)

    def test_figures_that_print_alike_are_a_tie(self):
        # One run each, 12.004 and 12.001 ticks: the nanoseconds (six decimals) tell them
        # apart and rank b lower, but both cells print 12.00, and a bold on one of two
        # figures that read the same would be a claim the table cannot show: no bold.
        files = self.write(dict(a=[(1, {"runboost": 12.004})], b=[(1, {"runboost": 12.001})]))
        for args in (["--baseline", "a"], []):
            out, data, _, _ = self.compare(files, *args)
            _, md = self.markdown(out)
            self.assertEqual([c.split(" ")[0] for c in md["runboost"][:2]], ["12.00", "12.00"],
                             args)
            self.assertEqual([n for n in "ab" if self.cell(data, "runboost", n)["fastest"]],
                             [], args)


class Arithmetic(unittest.TestCase):
    def test_a_ratio_just_outside_its_interval_is_marked(self):
        from korvellib.judge import stats
        from korvellib.write import tables
        # (ratio, low, high, outside): one hundredth beyond either end, as the cells print
        # them to two decimals, is outside; at either end, or within, is not.
        for ratio, low, high, outside in ((1.01, 1.02, 1.05, True), (1.06, 1.02, 1.05, True),
                                          (0.50, 1.02, 1.05, True), (1.02, 1.02, 1.05, False),
                                          (1.05, 1.02, 1.05, False), (1.03, 1.02, 1.05, False)):
            with self.subTest(ratio=ratio, low=low, high=high):
                self.assertEqual(stats.outside(ratio, low, high), outside)
                v = dict(ticks=1.0, runs=2, ratio=ratio, ratio_low=low, ratio_high=high,
                         ratio_outside=stats.outside(ratio, low, high), verdict="slower",
                         verdict_text="slower")
                shown = tables.cell(v, "ticks", 2, True)["interval"]
                self.assertEqual(shown, "(%.2f–%.2f)%s" % (low, high, "‡" if outside else ""))
        self.assertFalse(stats.outside(1.0, None, None))

    def test_the_findings_at_the_band_and_at_one(self):
        from korvellib.judge import stats
        # An interval that ends at x1.00 exactly still holds it, and one that starts at
        # the band's edge 1.015 is not wholly beyond it (slower needs every ratio above).
        for low, high, threshold, found in ((1.0, 1.01, 1.5, "alike"),
                                            (0.99, 1.0, 1.5, "alike"),
                                            (1.0, 1.03, 1.5, "too noisy"),
                                            (0.97, 1.0, 1.5, "too noisy"),
                                            (1.015, 1.02, 1.5, "within threshold"),
                                            (1.0151, 1.02, 1.5, "slower"),
                                            (1.001, 1.01, 1.5, "within threshold")):
            self.assertEqual(stats.finding(low, high, threshold), found, (low, high))
        # An interval from x1.00 exactly holds no difference either way: both sides named.
        for low, high, words in ((1.0, 1.02, "from 0.0 % faster to 2.0 % slower"),
                                 (0.98, 1.0, "from 2.0 % faster to 0.0 % slower"),
                                 (1.01, 1.02, "from 1.0 % to 2.0 % slower"),
                                 (0.97, 0.99, "from 1.0 % to 3.0 % faster")):
            self.assertEqual(stats.allows(low, high), words, (low, high))

    def test_t_quantiles_against_the_printed_tables(self):
        from korvellib.judge import stats
        # (probability, degrees of freedom, t to three decimals, as the tables print it)
        for p, df, t in ((0.975, 1, 12.706), (0.975, 2, 4.303), (0.975, 4, 2.776),
                         (0.975, 9, 2.262), (0.95, 10, 1.812), (0.975, 30, 2.042),
                         (0.995, 4, 4.604), (0.9995, 1, 636.619), (0.025, 4, -2.776)):
            self.assertAlmostEqual(stats.t_quantile(p, df), t, places=3, msg=(p, df))

    def test_undecided_cells(self):
        from korvellib.judge import stats

        def cell(low, high, verdict, pairs=5):
            return dict(ratio=1.0, ratio_low=low, ratio_high=high, ratio_pairs=pairs,
                        verdict=verdict, verdict_text=verdict)
        data = dict(baseline="a", rows=[
            dict(kernel="k1", cells=dict(a=dict(ratio=1.0, verdict=None),
                                         b=cell(1.02, 1.05, "slower"),
                                         c=cell(0.99, 1.03, "no difference found"))),
            dict(kernel="k2", cells=dict(a=dict(ratio=1.0, verdict=None),
                                         b=cell(0.995, 1.005, "no difference found"),
                                         c=cell(None, None, None, pairs=1))),
            # Alike within a threshold of 1.5 %, 1.012 / 0.99 - 1 = 2.22 % wide: decided,
            # however wide.
            dict(kernel="k3", cells=dict(a=dict(ratio=1.0, verdict=None),
                                         b=dict(cell(0.99, 1.012, "no difference found"),
                                                finding="alike"))),
        ])
        # Widths: k1 c 1.03 / 0.99 - 1 = 4.04 %; k2 b 1.005 / 0.995 - 1 = 1.005 %.
        self.assertEqual([(k, n) for k, n, _ in stats.undecided(data, 2)],
                         [("k1", "c"), ("k2", "c")])
        self.assertEqual([(k, n) for k, n, _ in stats.undecided(data, 1)],
                         [("k1", "c"), ("k2", "b"), ("k2", "c")])
        self.assertEqual(stats.undecided(dict(data, baseline=None), 1), [])


if __name__ == "__main__":
    unittest.main()
