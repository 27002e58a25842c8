"""korvel-compare's intervals and verdicts where two columns share no round: runs of two
sittings, sittings or machines as the unit, the bold, the regression gate; and the
pairing of rounds where a run is left out. Saved runs this check writes, read back with
--from; each result worked out by hand beside its case."""

import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))

import verdict_test as vt  # noqa: E402  (the saved runs' writer and readers)

# Two runs a column: the fastest of two draws from two figures is the lower with
# probability 3/4, the higher with 1/4. The baseline a: 30.0 and 30.6; b: 31.5 and 32.4.
# The ratio's bootstrap distribution, by hand:
#   31.5/30.6 = 1.029412  3/16    (cumulative 0.1875)
#   31.5/30.0 = 1.05      9/16    (0.75)
#   32.4/30.6 = 1.058824  1/16    (0.8125)
#   32.4/30.0 = 1.08      3/16    (1)
# At 95 % the ends are the first ratios whose cumulative probability reaches 0.025 and
# 0.975: 1.029412 and 1.08; at 50 %, 0.25 and 0.75: 1.05 and 1.05. --between B moves each
# end out by exp(z B / 100), z the normal quantile (1.959964 at 95 %, 0.674490 at 50 %).
A, B = (30.0, 30.6), (31.5, 32.4)
RUNS = [
    # (--confidence, --between, low, high, verdict)
    (95, 0.0, 1.029412, 1.08, "slower"),
    (95, 0.3, 1.029412 * 0.994137, 1.08 / 0.994137, "slower"),   # exp(-1.959964 * 0.003)
    (50, 0.3, 1.047878, 1.052127, "slower"),                      # 1.05 exp(-+0.674490 * 0.003)
    # 70 %: 0.15 and 0.85 either side, reached at 1.029412 and 1.08 (0.30 and 0.70, one
    # tail's share taken for both, would give 1.05 and 1.05)
    (70, 0.0, 1.029412, 1.08, "slower"),
    # 2.5 % either way: low 1.029412 exp(-1.959964 * 0.025) = 0.980187 below 1.01
    (95, 2.5, 0.980187, 1.08 * 1.050219, "no difference found"),
]
# Each figure is written as ticks, and the ns of the same line (six decimals, at most
# 0.0000005 off) are what the ratios are of: 5e-7 in 13.4 ns is 4e-8 of a ratio.
TOL = 1e-5

# Sittings (or machines) as the unit, each column's two: a's fastest runs 30.0 and 30.6,
# b's 31.5 and 32.13, each 1.05 times a's and the two units of each 1.02 apart. Their
# logarithms' means differ by ln 1.05 = 0.048790; each column's standard deviation
# ln 1.02 / sqrt 2 = 0.014003, the difference's standard error 0.014003, Welch's degrees
# of freedom 2 (equal spreads, two each), t = 4.302653: exp(0.048790 -+ 0.060248) =
# 0.988607 to 1.115205: no difference found. The slower run of each unit (30.9, 31.2;
# 33.0, 32.5) counts in no unit's figure.
UNITS_A = ((30.0, 30.9), (30.6, 31.2))
UNITS_B = ((31.5, 33.0), (32.13, 32.5))


class Across(vt.Case):
    def column(self, name, sittings, hosts=None, start=None, seed=None):
        """A folder of runs of column `name`, one sitting per tuple of runlin's figures,
        the k-th on machine hosts[k] where given (else the fixture's); `start` and
        `seed` in place of the sitting's own."""
        runs = []
        # Each column's sittings of their own hours: no two columns share a sitting.
        self.hours = getattr(self, "hours", 0) + len(sittings)
        for k, figures in enumerate(sittings, 1):
            when = start or "2027-01-01T%02d:00:00+00:00" % (self.hours - k)
            runs += [((when, r), {"runlin": x}) for r, x in enumerate(figures, 1)]
        files = self.write({name: runs})
        for path in files if hosts or seed else ():
            if path.endswith(".context.json"):
                run = int(re.search(r"\.run(\d+)of", path).group(1))
                with open(path) as f:
                    ctx = json.load(f)
                if hosts:
                    ctx["host"] = hosts[(run - 1) // len(sittings[0])]
                if seed:
                    ctx["run_order"]["seed"] = seed
                with open(path, "w") as f:
                    json.dump(ctx, f)
        return files

    def test_runs_of_two_sittings(self):
        files = self.column("a", [A]) + self.column("b", [B])
        for confidence, between, low, high, verdict in RUNS:
            what = "--confidence %g --between %g" % (confidence, between)
            out, data, rows, _ = self.compare(files, "--baseline", "a", "--confidence",
                                              str(confidence), "--between", str(between))
            v = self.cell(data, "runlin", "b")
            self.near(v["ratio_low"], low, what + ": low", TOL)
            self.near(v["ratio_high"], high, what + ": high", TOL)
            self.assertEqual((v["verdict"], v["ratio_paired"], v["ratio_covers"],
                              v["ratio_pairs"]), (verdict, False, "runs", 0), what)
            self.assertEqual((rows[("runlin", "b")]["ratio_paired"],
                              rows[("runlin", "b")]["ratio_covers"]), ("0", "runs"), what)
            self.assertEqual(data["verdicts"]["between"], between, what)
            self.assertIn("runs", data["verdicts"]["covers"], what)
            heading, md = self.markdown(out)
            self.assertIn("(L–H of runs): its interval at %g %% confidence, where the "
                          "columns share no round: the runs of one sitting each" % confidence,
                          heading, what)
            self.assertNotIn("one round", heading, what)
            self.assertNotIn("from the rounds paired", heading, what)
            self.assertIn("(%.2f–%.2f of runs)" % (low, high), md["runlin"][1], what)

    def test_the_unit_is_the_sitting_or_the_machine(self):
        cases = [
            # (what, files, covers)
            ("two sittings each", lambda: self.column("a", UNITS_A)
             + self.column("b", UNITS_B), "sittings"),
            ("two machines each", lambda: self.column("a", UNITS_A, ["alpha", "beta"])
             + self.column("b", UNITS_B, ["gamma", "delta"]), "machines"),
        ]
        for what, files, covers in cases:
            _, data, rows, _ = self.compare(files(), "--baseline", "a")
            v = self.cell(data, "runlin", "b")
            self.near(v["ratio_low"], 0.988607, what + ": low", TOL)
            self.near(v["ratio_high"], 1.115205, what + ": high", TOL)
            self.assertEqual((v["verdict"], v["ratio_paired"], v["ratio_covers"]),
                             ("no difference found", False, covers), what)
            self.assertEqual(rows[("runlin", "b")]["ratio_covers"], covers, what)

    def test_one_column_of_several_units_the_other_of_one(self):
        # Several sittings or machines in one column only: the other has one unit, too
        # few for an interval of units, so the runs are the unit (two machines: the runs
        # of each, as of two sittings), and each column's runs give the interval.
        cases = [
            # (what, files, covers)
            ("a of two sittings, b of one", lambda: self.column("a", UNITS_A)
             + self.column("b", [B]), "runs"),
            ("a of two machines, b of one", lambda: self.column("a", UNITS_A,
                                                                ["alpha", "beta"])
             + self.column("b", [B], ["gamma"]), "two machines"),
        ]
        for what, files, covers in cases:
            _, data, rows, _ = self.compare(files(), "--baseline", "a")
            v = self.cell(data, "runlin", "b")
            self.assertEqual((v["ratio_paired"], v["ratio_covers"]), (False, covers), what)
            self.assertIsNotNone(v["ratio_low"], what)
            self.assertEqual(rows[("runlin", "b")]["ratio_covers"], covers, what)

    def test_two_machines_one_sitting_each(self):
        # One machine each: the runs are the unit, as across two sittings (the first row
        # of RUNS), and the interval says it covers those two machines.
        out, data, _, _ = self.compare(self.column("a", [A], ["alpha"])
                                       + self.column("b", [B], ["beta"]),
                                       "--baseline", "a", "--between", "0")
        v = self.cell(data, "runlin", "b")
        self.near(v["ratio_low"], 1.029412, "low", TOL)
        self.near(v["ratio_high"], 1.08, "high", TOL)
        self.assertEqual(v["ratio_covers"], "two machines")
        heading, md = self.markdown(out)
        self.assertIn("a verdict on these two machines, not on machines of their kind",
                      heading)
        self.assertIn("(1.03–1.08 of two machines)", md["runlin"][1])

    def test_sittings_started_at_one_moment(self):
        # Two sittings started in the same millisecond on two processors, each with its
        # seed: their rounds are of different sittings and never pair (paired, b over a
        # would be 31.5/30.0 and 32.4/30.6: 1.05 and 1.058824).
        start = "2027-01-03T20:54:59.722+00:00"
        files = self.column("a", [A], start=start) + self.column("b", [B], start=start,
                                                                 seed=8)
        _, data, _, _ = self.compare(files, "--baseline", "a", "--between", "0")
        v = self.cell(data, "runlin", "b")
        self.assertEqual((v["ratio_paired"], v["ratio_pairs"]), (False, 0))
        self.near(v["ratio_low"], 1.029412, "low", TOL)

    def test_the_bold_follows_the_verdicts(self):
        # b's fastest run is the row's lowest, 29.9 against 30.0, but the interval of b
        # over a holds 1 (29.9/30.6 = 0.977 to 30.5/30.0 = 1.017 before the between
        # term): no winner. c is 0.9 of a in every run: its interval lies below
        # 1/1.01, and it is bold.
        files = (self.column("a", [(30.0, 30.6)]) + self.column("b", [(29.9, 30.5)])
                 + self.column("cc", [(27.0, 27.54)]))
        for kernel_files, bold in ((files[:-4], []), (files, ["cc"])):
            out, data, _, _ = self.compare(kernel_files, "--baseline", "a")
            names = [c["name"] for c in data["columns"]]
            self.assertEqual([n for n in names if self.cell(data, "runlin", n)["fastest"]],
                             bold, names)
            _, md = self.markdown(out)
            self.assertEqual([n for n, c in zip(names, md["runlin"]) if c.startswith("**")],
                             bold, names)

    def test_a_core_clock_that_moved_between_sittings(self):
        # b is 1.05 of a in both runs: a 30.0 and 30.6, b 31.5 and 32.13. The bootstrap
        # by hand, --between 0: 31.5/30.6 = 1.029412 (3/16), 31.5/30.0 and 32.13/30.6 =
        # 1.05 (9/16 + 1/16), 32.13/30.0 = 1.071 (3/16): 1.029412 to 1.071 at 95 %,
        # slower. Where b's runs were calibrated at 5 % more ticks per core cycle than
        # a's (its core ran 5 % slower, which alone makes its ns 1.05 of a's), the low
        # end also holds 1.029412 / 1.05 = 0.980392: no difference found. The median of
        # each column's calibrations counts (b's 0.6 and 0.63 each run: median 0.60375
        # over a's 0.575). The same calibrations on a column paired by round change
        # nothing: its rounds' pairing takes the clock out.
        # Where b's core ran 5 % faster, the high end holds 1.071 * 1.05 = 1.12455.
        cases = [
            # (what, b's calibration per run, a's, low, high, verdict, ratio_clock)
            ("no calibration", None, None, 1.029412, 1.071, "slower", None),
            ("equal clocks", [0.575, 0.575], [0.575, 0.575], 1.029412, 1.071, "slower",
             1.0),
            ("b's core 5 % slower", [0.6, 0.6075], [0.575, 0.575], 0.980392, 1.071,
             "no difference found", 1.05),
            ("b's core 5 % faster", [0.575, 0.575], [0.6, 0.6075], 1.029412, 1.12455,
             "slower", 1 / 1.05),
        ]
        for what, cal_b, cal_a, low, high, verdict, clock in cases:
            a = self.column("a", [(30.0, 30.6)])
            b = self.column("b", [(31.5, 32.13)])
            for files, cal in ((a, cal_a), (b, cal_b)):
                for path in files:
                    if cal and path.endswith(".context.json"):
                        with open(path) as f:
                            ctx = json.load(f)
                        ctx["ticks_per_cycle"] = [cal[0], cal[1]]
                        with open(path, "w") as f:
                            json.dump(ctx, f)
            _, data, rows, _ = self.compare(a + b, "--baseline", "a", "--between", "0")
            v = self.cell(data, "runlin", "b")
            self.near(v["ratio_low"], low, what + ": low", TOL)
            self.near(v["ratio_high"], high, what + ": high", TOL)
            self.assertEqual(v["verdict"], verdict, what)
            # The bold follows the same verdict: a, the lower, is bold only where b is
            # called slower (a's runs over b's then lie below 1/1.01 as well).
            self.assertEqual(self.cell(data, "runlin", "a")["fastest"], verdict == "slower",
                             what + ": bold")
            if clock is None:
                self.assertIsNone(v["ratio_clock"], what)
                self.assertEqual(rows[("runlin", "b")]["ratio_clock"], "", what)
            else:
                self.near(v["ratio_clock"], clock, what + ": ratio_clock", 1e-9)
                self.near(rows[("runlin", "b")]["ratio_clock"], clock, what, 1e-9)
            if clock and abs(clock - 1) > 0.01:
                self.assertIn("widened by the core clocks' 4.8 %" if clock < 1 else
                              "widened by the core clocks' 5.0 %", v["verdict_text"], what)
        # Paired: two rounds of one sitting, b 1.05 of a in each, b calibrated 5 % slower.
        files = self.write(dict(a=[(1, {"runlin": 30.0}), (2, {"runlin": 30.6})],
                                b=[(1, {"runlin": 31.5}), (2, {"runlin": 32.13})]))
        for path in files:
            if path.endswith(".context.json"):
                with open(path) as f:
                    ctx = json.load(f)
                ctx["ticks_per_cycle"] = [0.6, 0.6] if "-b." in path else [0.575, 0.575]
                with open(path, "w") as f:
                    json.dump(ctx, f)
        _, data, _, _ = self.compare(files, "--baseline", "a")
        v = self.cell(data, "runlin", "b")
        self.assertEqual((v["ratio_paired"], v["ratio_clock"]), (True, None))
        self.assertGreater(v["ratio_low"], 1.01)

    def test_a_run_left_out_moves_no_other_pair(self):
        # Two sittings of two rounds each read together, neither recording its start
        # (one seed): rounds 1 and 2 twice. b equals a in every round; b's second run is
        # disturbed and left out. The three rounds that pair give 1.0 each: the interval
        # is 1.00 to 1.00. Paired by their places after the run was left out, they
        # would give 10/10, 30/20, 40/30 = 1.0, 1.5, 1.33.
        runs = [(1, 10.0), (2, 20.0), (1, 30.0), (2, 40.0)]
        files = self.write(dict(a=[(r, {"runlin": x}) for r, x in runs],
                                b=[(r, {"runlin": x}) for r, x in runs]), busy={"b": [2]})
        _, data, _, _ = self.compare(files, "--baseline", "a")
        v = self.cell(data, "runlin", "b")
        self.assertEqual((v["ratio_pairs"], v["ratio_left_out"], v["ratio_paired"]),
                         (3, 1, True))
        self.near(v["ratio_low"], 1.0, "low", TOL)
        self.near(v["ratio_high"], 1.0, "high", TOL)


class Gate(vt.Case):
    """--gate: exit status 4 where any verdict against the baseline is slower."""

    CASES = [
        # (b's runlin in rounds 1 to 3, the options, the status, on stderr)
        # 1.10 a in every round: slower
        ((33.0, 33.0, 33.0), ["--baseline", "a", "--gate"], 4,
         "gate: runlin, b: slower than a"),
        # the same, without --gate: the status says nothing of the verdicts
        ((33.0, 33.0, 33.0), ["--baseline", "a"], 0, None),
        # 1.005 a: within the 1 % threshold, no difference found: never a failure
        ((30.15, 30.15, 30.15), ["--baseline", "a", "--gate"], 0, None),
        # 0.9 a: faster, not a failure either
        ((27.0, 27.0, 27.0), ["--baseline", "a", "--gate"], 0, None),
        # no baseline, no verdict to gate on: a wrong command line
        ((33.0, 33.0, 33.0), ["--gate"], 2, "--gate needs --baseline"),
    ]

    def test_the_status(self):
        for b, args, status, said in self.CASES:
            files = self.write(dict(a=[(r, {"runlin": 30.0}) for r in (1, 2, 3)],
                                    b=[(r, {"runlin": x}) for r, x in zip((1, 2, 3), b)]))
            p = subprocess.run([sys.executable, vt.TOOL, "--from"] + files + args,
                               capture_output=True, text=True, timeout=120)
            what = "%s %s" % (b, args)
            self.assertEqual(p.returncode, status, what + ": " + p.stderr)
            if said:
                self.assertIn(said, p.stderr, what)
            else:
                self.assertNotIn("gate:", p.stderr, what)

    def test_a_wrong_checksum_wins_over_the_gate(self):
        # b slower in runlin (1.10 a in every round) and its runtzcnt's checksum one off
        # in round 2: a run that computed something else is the graver fault, status 3.
        files = self.write(dict(a=[(r, {"runlin": 30.0}) for r in (1, 2, 3)],
                                b=[(r, {"runlin": 33.0}) for r in (1, 2, 3)]))
        bad = [f for f in files if "-b.run2of3.txt" in f][0]
        with open(bad) as f:
            text = f.read()
        text, n = re.subn(r"^(runtzcnt .* ns )(\d+)(\.\d+)$",
                          lambda m: m.group(1) + str(int(m.group(2)) - 1) + m.group(3), text,
                          flags=re.M)
        self.assertEqual(n, 1)
        with open(bad, "w") as f:
            f.write(text)
        p = subprocess.run([sys.executable, vt.TOOL, "--from"] + files
                           + ["--baseline", "a", "--gate"],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 3, p.stderr)
        self.assertIn("checksum 129023 of runtzcnt does not fit", p.stderr)


class Outside(unittest.TestCase):
    def test_the_ratio_against_its_interval_as_computed(self):
        from korvellib.judge import stats
        cases = [
            # (ratio, low, high, outside): a real cell's 1.0031 beyond 0.9986-1.0019,
            # all three printed as 1.00
            (1.0031, 0.9986, 1.0019, True),
            (0.9984, 0.9986, 1.0019, True),
            (1.0019, 0.9986, 1.0019, False),
            (0.9986, 0.9986, 1.0019, False),
            (1.0, None, None, False),
        ]
        for ratio, low, high, want in cases:
            self.assertEqual(stats.outside(ratio, low, high), want, (ratio, low, high))


if __name__ == "__main__":
    unittest.main()
