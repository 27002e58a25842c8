"""Rounds, options, sittings and interrupts of tools/korvel-compare, on stand-in programs
that print a korvel output at once: the rounds --agree and --decide add and what progress
says of them, the number options' refusals, the seed lines of runs from several
sittings, and what an interrupt leaves behind."""

import contextlib
import glob
import html
import io
import json
import math
import os
import re
import signal
import subprocess
import sys
import time
import types
import unittest
import unittest.mock

import compare_test
import slot
from compare_test import (TOOL, Case, compare, current, noisy, read, standin, starts)


def setUpModule():
    compare_test.setUpModule()


def tearDownModule():
    compare_test.tearDownModule()


class Numbers(Case):
    """Every number option takes one parser: nan, inf, negatives and (where meaningless)
    zero are refused with exit status 2 and the option's name, before anything runs."""

    # The options known to take numbers, with the values each refuses besides nan, inf
    # and -1 (zero where it means nothing).
    ZERO = {"--runs": True, "--max-runs": True, "--agree": True, "--decide": True,
            "--seed": False, "--confidence": True, "--threshold": False}

    def number_options(self):
        """Every option --help shows with a number's placeholder: an option added later
        is held here too."""
        rc, out, _ = compare("--help")
        self.assertEqual(rc, 0)
        usage = out.split("\n\n")[0]
        return sorted(set(re.findall(r"\[(--[a-z-]+) (?:N|M|S|PCT)\]", usage)))

    def test_per_cents_of_100_or_more_are_refused(self):
        # A confidence or a threshold of 100 % means nothing: refused, with the option's
        # name; just below is taken.
        prog = standin(self.tmp, "prog", [current()])
        for option in ("--confidence", "--threshold"):
            for value, refused in (("100", True), ("150", True), ("99.5", False)):
                rc, out, err = compare(prog, option, value, "--baseline", "prog")
                if refused:
                    self.assertEqual((rc, out), (2, ""), "%s %s: %s" % (option, value, err))
                    self.assertIn("argument %s: %s: give a number" % (option, value), err)
                else:
                    self.assertEqual(rc, 0, "%s %s: %s" % (option, value, err))
        self.assertEqual(starts(prog), 2)

    def test_nan_inf_and_negatives_are_refused(self):
        options = self.number_options()
        self.assertTrue(set(self.ZERO) <= set(options), options)
        prog = standin(self.tmp, "prog", [current()])
        for option in options:
            bad = ["nan", "inf", "-inf", "-1", "1e999"] + (["0"] if self.ZERO.get(option)
                                                           else [])
            for value in bad:
                # --decide needs a baseline: given, so that only the number is wrong.
                args = [prog, "%s=%s" % (option, value), "--baseline", "prog"]
                rc, out, err = compare(*args)
                self.assertEqual((rc, out), (2, ""), "%s %s: %s" % (option, value, err))
                self.assertIn("argument %s: %s" % (option, value), err, option)
                self.assertEqual(starts(prog), 0, "%s %s" % (option, value))

    def test_messages_name_only_the_options_given(self):
        prog = standin(self.tmp, "prog", [current()])
        for args, message, never in (
                (["--max-runs", "1", "--agree", "2"],
                 "--max-runs 1: fewer than the 2 rounds --agree starts with", "--runs"),
                (["--max-runs", "1", "--decide", "2", "--baseline", "prog"],
                 "--max-runs 1: fewer than the 2 rounds --decide starts with", "--runs"),
                (["--max-runs", "3", "--runs", "4", "--agree", "2"],
                 "--max-runs 3: fewer than the 4 rounds --runs asks for", None),
                (["--decide", "2"], "--decide needs --baseline NAME", None),
                (["--decide", "2", "--baseline", "prog", "--order", "sequential"],
                 "--decide adds rounds, and rounds are interleaved", None)):
            rc, out, err = compare(prog, *args)
            self.assertEqual((rc, out), (2, ""), args)
            self.assertIn(message, err, args)
            if never:
                self.assertNotIn(never, err.split("error:")[-1], args)
            self.assertEqual(starts(prog), 0, args)

    def test_the_default_rounds_are_documented(self):
        rc, out, _ = compare("--help")
        self.assertIn("2 with --agree or --decide", " ".join(out.split()))
        self.assertIn("130", out)


class Added(Case):
    """Each round --agree adds is announced with the cells that asked for it, and the
    time left counts the rounds that may still be added."""

    def test_the_time_an_added_round_announces(self):
        from korvellib import rounds
        # Runs that took 45 s each on average: a round of 4 columns takes 180 s, and with
        # 3 rounds more that may follow, every round up to --max-runs is 4 x 180 s; the
        # words round to whole minutes from 90 s on. (mean, columns a round, rounds that
        # may follow, the words)
        for mean, per_round, more, want in (
                (45.0, 4, 3, "; it takes about 3 min, up to 12 min if every round up to "
                             "--max-runs is needed"),
                (20.0, 2, 0, "; it takes about 40 s"),
                (None, 2, 5, "")):
            prog = types.SimpleNamespace(mean=lambda m=mean: m)
            self.assertEqual(rounds.added_time(prog, per_round, more), want,
                             (mean, per_round, more))

    def test_time_left_counts_the_rounds_that_may_be_added(self):
        from korvellib.run import running
        now = [0.0]
        # Two rounds of two columns planned, up to five rounds (ten runs).
        p = running.Progress(4, clock=lambda: now[0], most=10, max_runs=5)
        p.start(1)
        now[0] = 100.0
        p.start(2)                 # run 1 took 100 s
        now[0] = 150.0
        # This run: 50 s more; the two planned after it, 200 s: 250 s. Every round up to
        # 5: 50 s and eight runs of 100 s, 850 s.
        self.assertEqual(p.text("b", 0, None),
                         "[2/4] b: 0 result lines, about 4 min left, up to 14 min if every "
                         "round up to --max-runs 5 is needed")
        # Once every round that may be is planned, no bound is said.
        p.total = 10
        self.assertEqual(p.text("b", 0, None), "[2/10] b: 0 result lines, about 14 min left")

    def test_a_failed_run_keeps_its_name_when_rounds_are_added(self):
        # b fails in round 1 (it prints a whole output, then exits 3); a needs four rounds.
        tmp = self.mkdtemp()
        a = standin(tmp, "a", noisy({"runtzcnt": [1.50, 1.20, 1.40, 1.21]}))
        b = standin(tmp, "b", [current()], extra="exit 3")
        saved = os.path.join(tmp, "saved")
        rc, out, err = compare(a, b, "--agree", "2", "--save", saved, "--seed", "3")
        self.assertEqual(rc, 1, err)
        self.assertEqual((starts(a), starts(b)), (4, 1))
        # Round 3 was added for a's runtzcnt, 1.20 and 1.50 apart (25 %), then round 4
        # for 1.20 and 1.40 (16.7 %).
        self.assertIn("round 3 of at most 10 (--max-runs 10) added for 1 cell: a runtzcnt "
                      "(its two fastest runs 25.0 % apart, more than --agree 2)", err)
        self.assertIn("round 4 of at most 10 (--max-runs 10) added for 1 cell: a runtzcnt "
                      "(its two fastest runs 16.7 % apart, more than --agree 2)", err)
        self.assertRegex(err, r"added for 1 cell: .*; it takes about \d+ s, up to \d+ s if "
                              r"every round up to --max-runs is needed")
        self.assertEqual(sorted(os.listdir(saved)),
                         sorted(["1-a.run%dof4.%s" % (k, e) for k in range(1, 5)
                                 for e in ("txt", "context.json")]
                                + ["2-b.run1of4.failed.txt", "2-b.run1of4.context.json"]))
        # Read back, b is still a column that failed.
        rc, again, err = compare("--from", *sorted(glob.glob(os.path.join(saved, "*"))))
        self.assertEqual(rc, 1, err)
        self.assertIn("2-b.run1of4.failed.txt", err + again)


def sitting(directory, seed, names=("a", "b"), runs=2):
    progs = [standin(directory, n, noisy({"runtzcnt": [1.2 + 0.01 * k for k in range(runs)]}))
             for n in names]
    saved = os.path.join(directory, "saved")
    rc, out, err = compare(*progs, "--runs", str(runs), "--seed", str(seed), "--save", saved)
    assert rc == 0, err
    return saved


def contexts(saved):
    return {p: json.loads(read(p)) for p in glob.glob(os.path.join(saved, "*.context.json"))}


class Sittings(Case):
    """Runs read back from several sittings name each sitting's seed with its runs; one
    seed line only where every run came from its sitting."""

    ONE = "in an order shuffled from seed"

    def test_each_sitting_its_seed_and_runs(self):
        s1 = sitting(os.path.join(self.tmp, "s1"), 4242)
        s3 = sitting(os.path.join(self.tmp, "s3"), 77, runs=3)
        started = {}
        for where in (s1, s3):
            whens = [c["run_order"] for c in contexts(where).values()]
            self.assertEqual(len({w["sitting"] for w in whens}), 1, whens)
            started[where] = whens[0]["sitting"]
        both = sorted(glob.glob(os.path.join(s1, "*"))) + sorted(glob.glob(os.path.join(s3, "*")))
        json_path = os.path.join(self.tmp, "c.json")
        rc, out, err = compare("--from", *both, "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertNotIn(self.ONE, out)
        self.assertIn("Runs from 2 sittings, each in its own order: seed 4242, started %s "
                      "(s1/saved/a runs 1-2, s1/saved/b runs 1-2); seed 77, started %s "
                      "(s3/saved/a runs 1-3, s3/saved/b runs 1-3). --seed S runs the order of "
                      "its own sitting again, not the others'." % (started[s1], started[s3]),
                      out)
        data = json.loads(read(json_path))
        self.assertNotIn("order", data)
        self.assertEqual([(g["seed"], g["runs"]) for g in data["sittings"]],
                         [(4242, [["s1/saved/a", [1, 2]], ["s1/saved/b", [1, 2]]]),
                          (77, [["s3/saved/a", [1, 2, 3]], ["s3/saved/b", [1, 2, 3]]])])
        # One sitting alone: its one seed line.
        rc, out, err = compare("--from", *sorted(glob.glob(os.path.join(s1, "*"))))
        self.assertEqual(rc, 0, err)
        self.assertIn("Runs in rounds, each round every column once, in an order shuffled "
                      "from seed 4242 (--seed 4242 runs that order again).", out)

    def test_older_saves_and_plain_outputs(self):
        # Saved before the start was recorded: two sittings of one seed are one (the seed
        # repeats both), of two seeds two; an output with no context is of no sitting.
        # With their starts recorded, two sittings of one seed are two.
        cases = [
            ("one seed, two starts", (5, 5), None, False,
             "Runs from 2 sittings, each in its own order: seed 5, started "),
            ("one seed, older saves", (5, 5), None, True,
             "in an order shuffled from seed 5 (--seed 5 runs that order again)."),
            ("two seeds, older saves", (5, 6), None, False,
             "Runs from 2 sittings, each in its own order: seed 5 (s1/saved/a runs 1-2, "
             "s1/saved/b runs 1-2); seed 6 (s2/saved/a runs 1-2, s2/saved/b runs 1-2)."),
            ("a plain output besides", (5,), compare_test.fixture("msavx.txt"), False,
             "Runs from 2 sittings, each in its own order: seed 5 (a runs 1-2, b runs 1-2); "
             "no recorded order (msavx.txt run 1)."),
        ]
        for what, seeds, plain, one, line in cases:
            tmp = self.mkdtemp()
            files = []
            for k, seed in enumerate(seeds, 1):
                saved = sitting(os.path.join(tmp, "s%d" % k), seed)
                for path, ctx in contexts(saved).items():
                    if what == "one seed, two starts":
                        continue
                    del ctx["run_order"]["sitting"]
                    with open(path, "w") as f:
                        json.dump(ctx, f)
                files += sorted(glob.glob(os.path.join(saved, "*")))
            rc, out, err = compare("--from", *files, *([plain] if plain else []))
            self.assertEqual(rc, 0, what + "\n" + err)
            self.assertIn(line, out, what)
            if not one:
                self.assertNotIn(self.ONE, out, what)


def interruptible():
    """In the child before it starts the tool: SIGINT as a terminal leaves it. A suite
    started in the background by a shell without job control inherits SIGINT ignored,
    and Python then takes no Ctrl-C at all."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class Interrupt(Case):
    """Ctrl-C: exit status 130, the run it stopped saved as failed with its context beside
    it, and --from offered only where a whole run is left."""

    def interrupt(self, progs, saved, waiting_for, sig=signal.SIGINT, group=True, args=(),
                  tmpdir=None):
        """Runs the tool in a session of its own and, once program `waiting_for` has
        printed, sends `sig` to the session, as a terminal's Ctrl-C does, or with
        `group` false to the tool alone, as `timeout` and CI runners do."""
        env = dict(os.environ, TMPDIR=tmpdir or compare_test.SCRATCH)
        p = subprocess.Popen([sys.executable, TOOL, *progs, *(["--save", saved] if saved
                                                              else []), "--order",
                              "sequential", *args], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env,
                             start_new_session=True, preexec_fn=interruptible)
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(waiting_for + ".printed"):
                self.assertLess(time.monotonic(), deadline, "the stand-in never printed")
                time.sleep(0.05)
            time.sleep(0.3)
            if group:
                os.killpg(p.pid, sig)
            else:
                os.kill(p.pid, sig)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        return p.returncode, out, err

    def test_the_suggested_command_gives_every_column(self):
        # Two columns of two runs each, one after the other; b is stopped in its second
        # run. The command the tool suggests must compare a's two runs and b's first, mark
        # b's second as failed, and say so, whatever stopped the sitting: Ctrl-C (the
        # whole session gets SIGINT) or SIGTERM to the tool alone, which must then stop
        # the program itself. Without --save the runs stay in TMPDIR, named; nothing else
        # of the tool does.
        half = "".join(current().splitlines(True)[:12])
        cases = [
            # (what, signal, to the whole session, --save, status, what stderr says)
            ("Ctrl-C", signal.SIGINT, True, True, 130, "korvel-compare: interrupted"),
            ("SIGTERM to the tool", signal.SIGTERM, False, True, 143,
             "korvel-compare: terminated (SIGTERM)"),
            ("SIGTERM, no --save", signal.SIGTERM, False, False, 143,
             "korvel-compare: terminated (SIGTERM)"),
        ]
        for what, sig, group, keep, status, said in cases:
            with self.subTest(what):
                tmp = self.mkdtemp()
                tmpdir = os.path.join(tmp, "tmpdir")
                os.mkdir(tmpdir)
                a = standin(tmp, "a", [current()])
                pidfile = os.path.join(tmp, "b.pid")
                b = standin(tmp, "b", [current(), half], extra=(
                    "[ $n -lt 2 ] || {{ echo $$ > '{pid}'; touch '{p}.printed'; exec sleep 300; }}"
                    .format(pid=pidfile, p=os.path.join(tmp, "b"))))
                saved = os.path.join(tmp, "saved") if keep else None
                began = time.monotonic()
                rc, out, err = self.interrupt([a, b], saved, b, sig, group, ["--runs", "2"],
                                              tmpdir)
                # It stops at once, not when the program it ran would have ended (300 s):
                # 20 s covers the clean-up on a loaded machine and the wait for b to print.
                self.assertLess(time.monotonic() - began, 20, "the tool waited for b")
                self.assertEqual((rc, out), (status, ""), err)
                self.assertIn(said, err)
                # The program it stopped in is gone with it.
                pid = int(read(pidfile))
                with self.assertRaises(ProcessLookupError, msg="the program outlived the tool"):
                    os.kill(pid, 0)
                left = os.listdir(tmpdir)
                if keep:
                    self.assertEqual(left, [])
                else:
                    self.assertEqual(len(left), 1, left)
                    saved = os.path.join(tmpdir, left[0])
                self.assertEqual(sorted(x for x in os.listdir(saved) if x.endswith(".txt")),
                                 ["1-a.run1of2.txt", "1-a.run2of2.txt", "2-b.run1of2.txt",
                                  "2-b.run2of2.failed.txt"])
                hint = "(--from %s/* compares them again)" % saved
                self.assertIn(hint, err)
                rc, again, err2 = compare("--from", *glob.glob(os.path.join(saved, "*")),
                                          "--baseline", "a")
                self.assertEqual(rc, 1, err2)
                names, md = compare_test.table(again)
                self.assertEqual(names, ["a", "b (run 2 failed)"])
                self.assertEqual(len(md["runtzcnt"]), 2)
                self.assertNotIn("not run", md["runtzcnt"][1])
                self.assertIn("korvel-compare: warning: b: run 2 failed (%s): its cells are "
                              "of its 1 whole run (exit status 1)"
                              % os.path.join(saved, "2-b.run2of2.failed.txt"), err2)
                if not keep:
                    import shutil
                    shutil.rmtree(saved)

    def test_status_context_and_hint(self):
        half = "".join(current().splitlines(True)[:12])
        cases = [
            # (what, the programs' outputs, the whole runs left)
            ("stopped in the only run", [None], []),
            ("stopped in the second column's run", [current(), None], ["1-a.run1of1.txt"]),
        ]
        for what, outputs, whole in cases:
            tmp = self.mkdtemp()
            progs = []
            for name, text in zip("ab", outputs):
                # A program stopped halfway: part of its output, then it waits.
                progs.append(standin(tmp, name, [text or half], extra="" if text else
                                     "touch '%s'; sleep 60" % os.path.join(tmp, name + ".printed")))
            saved = os.path.join(tmp, "saved")
            rc, out, err = self.interrupt(progs, saved, progs[-1])
            self.assertEqual(rc, 130, what + "\n" + err)
            self.assertIn("korvel-compare: interrupted", err, what)
            stopped = "%d-%s.run1of1" % (len(progs), "ab"[len(progs) - 1])
            self.assertEqual(sorted(os.listdir(saved)),
                             sorted([stopped + ".failed.txt", stopped + ".context.json"]
                                    + [w for x in whole for w in
                                       (x, x[: -len(".txt")] + ".context.json")]), what)
            ctx = json.loads(read(os.path.join(saved, stopped + ".context.json")))
            self.assertIn("sha256", ctx, what)
            if whole:
                self.assertIn("(--from %s/* compares them again)" % saved, err, what)
                rc, again, err2 = compare("--from", *glob.glob(os.path.join(saved, "*")))
                self.assertEqual(rc, 1, err2)
                self.assertIn("| runtzcnt |", again, what)
            else:
                self.assertNotIn("--from", err, what)
                self.assertIn("no run ended whole, nothing to compare again", err, what)

    def test_save_onto_a_file(self):
        prog = standin(self.tmp, "prog", [current()])
        path = os.path.join(self.tmp, "afile")
        with open(path, "w") as f:
            f.write("x\n")
        rc, out, err = compare(prog, "--save", path)
        self.assertEqual((rc, out), (2, ""), err)
        self.assertIn("--save %s: is a file, not a directory" % path, err)
        self.assertEqual((starts(prog), read(path)), (0, "x\n"))


class Missing(Case):
    """A saved sitting read back with a run's output or context gone, or a run failed:
    said on standard error with exit status 1, and every remaining run kept at its round.
    b's runs are a's times 1.10 round by round (a's figure moves from round to round), so
    that paired by round every ratio is 1.10 and the interval has no width, while a run
    paired with another round's gives another ratio."""

    A = [2.00, 3.00, 4.00, 5.00]
    B = [2.20, 3.30, 4.40, 5.50]

    def sitting(self):
        tmp = self.mkdtemp()
        a = standin(tmp, "a", noisy({"runtzcnt": self.A}))
        b = standin(tmp, "b", noisy({"runtzcnt": self.B}))
        saved = os.path.join(tmp, "saved")
        rc, _, err = compare(a, b, "--runs", "4", "--seed", "7", "--save", saved)
        self.assertEqual(rc, 0, err)
        return tmp, saved

    def test_missing_runs_are_told_and_the_rest_keep_their_rounds(self):
        out_of = "its cells are of the runs there, each at its own round (exit status 1)"
        cases = [
            # (what, files removed, renamed (old, new), status, b's runs, b's pairs, said)
            ("none missing", [], [], 0, [1, 2, 3, 4], 4, None),
            ("an output removed", ["2-b.run2of4.txt", "2-b.run2of4.context.json"], [], 1,
             [1, 3, 4], 3, "b: run 2 of 4 is missing (no {saved}/2-b.run2of4.txt): " + out_of),
            ("an output and the last run's removed",
             ["2-b.run4of4.txt", "2-b.run4of4.context.json", "2-b.run2of4.txt"], [], 1,
             [1, 3], 2, "b: run 4 of 4 is missing (no {saved}/2-b.run4of4.txt)"),
            ("a context removed", ["2-b.run3of4.context.json"], [], 1, [1, 2, 3, 4], 4,
             "b: run 3 has no context (no {saved}/2-b.run3of4.context.json, where its other "
             "runs have theirs)"),
            # Run 3 without its context, after a run gone: still round 3, as its name says,
            # not the second of the runs read.
            ("an output removed, a later run's context too",
             ["2-b.run2of4.txt", "2-b.run2of4.context.json", "2-b.run3of4.context.json"], [],
             1, [1, 3, 4], 3, "b: run 3 has no context (no {saved}/2-b.run3of4.context.json, "
             "where its other runs have theirs)"),
            ("a run failed", [], [("2-b.run2of4.txt", "2-b.run2of4.failed.txt")], 1,
             [1, 3, 4], 3, "b: run 2 failed ({saved}/2-b.run2of4.failed.txt): its cells are "
             "of its 3 whole runs (exit status 1)"),
        ]
        for what, removed, renamed, status, runs, pairs, said in cases:
            with self.subTest(what):
                tmp, saved = self.sitting()
                for name in removed:
                    os.unlink(os.path.join(saved, name))
                for old, new in renamed:
                    os.replace(os.path.join(saved, old), os.path.join(saved, new))
                out_json = os.path.join(tmp, "o.json")
                rc, out, err = compare("--from", *sorted(glob.glob(os.path.join(saved, "*"))),
                                       "--baseline", "a", "--json", out_json)
                self.assertEqual(rc, status, err)
                if said:
                    self.assertIn("korvel-compare: warning: " + said.format(saved=saved), err)
                else:
                    self.assertIsNone(re.search(r"is missing|has no context|failed \(", err),
                                      err)
                data = json.loads(read(out_json))
                self.assertEqual([(g["seed"], g["runs"]) for g in data["sittings"]],
                                 [(7, [["a", [1, 2, 3, 4]], ["b", runs]])])
                cell = {r["kernel"]: r for r in data["rows"]}["runtzcnt"]["cells"]["b"]
                self.assertEqual(cell["ratio_pairs"], pairs)
                # Paired by round every ratio is 2.20/2.00 = 3.30/3.00 = ... = 1.10, and
                # the interval is 1.10 widened by the ticks' rounding alone: each ratio's
                # logarithm off by at most d = ln((1 + 0.005/2.20) / (1 - 0.005/2.00)) =
                # 0.0047733 (the lowest figures, run 1's, are in every case), the ends by
                # d (1 + t / sqrt(n - 1)) with t the 97.5 % point of Student's t at n - 1
                # degrees of freedom (the printed table's 3.182446, 4.302653, 12.706205).
                # A run paired with another round's would move the centre off 1.10.
                t = {4: 3.182446, 3: 4.302653, 2: 12.706205}[pairs]
                grow = 0.0047733 * (1 + t / math.sqrt(pairs - 1))
                # The table's t and d are to 6 and 5 significant digits: 1e-6 of a ratio.
                self.assertAlmostEqual(cell["ratio_low"], 1.10 * math.exp(-grow), delta=1e-6)
                self.assertAlmostEqual(cell["ratio_high"], 1.10 * math.exp(grow), delta=1e-6)
                self.assertAlmostEqual(math.sqrt(cell["ratio_low"] * cell["ratio_high"]),
                                       1.10, delta=1e-9)
                self.assertEqual(cell["verdict"], "slower")


class Decide(Case):
    """--decide adds rounds while stats.undecided names cells, up to --max-runs, through
    the loop --agree uses, and names the cells that never got there. The verdicts'
    arithmetic is held elsewhere: here undecided is replaced by a rule of the check's own
    (column b undecided until it has `rounds` runs), so that the rounds are known."""

    def run_main(self, args, rounds):
        from korvellib import compare as tool
        calls = []

        def undecided(data, width):
            calls.append(width)
            return [(r["kernel"], "b", "interval 4.0 %% wide, wider than %g %%" % width)
                    for r in data["rows"] if r["kernel"] == "runtzcnt"
                    and r["cells"].get("b", {}).get("runs", 0) < rounds]
        try:
            from korvellib.judge import stats
            patch = unittest.mock.patch.object(stats, "undecided", undecided)
        except ImportError:
            patch = unittest.mock.patch.dict(sys.modules, {"korvellib.judge.stats": types.SimpleNamespace(
                undecided=undecided)})
        err = io.StringIO()
        out = io.StringIO()
        old = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = compare_test.SCRATCH
        try:
            with patch, contextlib.redirect_stderr(err), contextlib.redirect_stdout(out):
                rc = tool.main(args)
        finally:
            os.environ["TMPDIR"] = old
        return rc, out.getvalue(), err.getvalue(), calls

    def test_rounds_until_every_cell_is_decided(self):
        # At 95 % over the rounds --max-runs 10 allows, the first look is at round 8: the
        # error split over rounds 8, 9 and 10, 1.67 % each, which the lowest to the
        # highest of 8 pairs gives (2 / 2^8 = 0.78 %) and of 7 over 4 looks (1.25 % each)
        # does not (1.56 %). With --max-runs 6, one look at round 6 (3.1 % < 5 %). --runs
        # 9 beyond the first look: the first look at round 9, the error over rounds 9 and
        # 10, 2.5 % each.
        cases = [
            # (what, rounds the cell needs, --max-runs, rounds run, left undecided,
            #  --runs, the first look)
            ("decided at the first look", 3, "10", 8, [], None, 8),
            ("decided in round 9", 9, "10", 9, [], None, 8),
            ("never decided in 10", 11, "10", 10, [("runtzcnt", "b")], None, 8),
            ("one look", 9, "6", 6, [("runtzcnt", "b")], None, 6),
            ("--runs 9, past the first possible look", 3, "10", 9, [], "9", 9),
        ]
        for what, needs, most, rounds, left, runs, first in cases:
            tmp = self.mkdtemp()
            a = standin(tmp, "a", [current()])
            b = standin(tmp, "b", [current()])
            json_path = os.path.join(tmp, "d.json")
            page = os.path.join(tmp, "d.html")
            rc, out, err, calls = self.run_main(
                [a, b, "--baseline", "a", "--decide", "2.5", "--max-runs", most,
                 "--json", json_path, "--html", page, "--seed", "1"]
                + (["--runs", runs] if runs else []), needs)
            self.assertEqual(rc, 0, what + "\n" + err)
            self.assertEqual((starts(a), starts(b)), (rounds, rounds), what)
            self.assertEqual(set(calls), {2.5}, what)
            for k in range(first + 1, rounds + 1):
                self.assertIn("round %d of at most %s (--max-runs %s) added for 1 cell: b "
                              "runtzcnt (interval 4.0 %% wide, wider than 2.5 %%)"
                              % (k, most, most), err, what)
            self.assertNotIn("round %d " % (rounds + 1), err, what)
            self.assertNotIn("round %d " % first, err, what)
            data = json.loads(read(json_path))
            got = data["decided"]
            self.assertEqual((got["width"], got["rounds"]), (2.5, rounds), what)
            self.assertEqual([(x["kernel"], x["column"]) for x in got["undecided"]], left, what)
            looks = int(most) - first + 1
            self.assertEqual(data["verdicts"]["looks"], looks, what)
            self.assertAlmostEqual(data["verdicts"]["each"], 100 - 5.0 / looks, places=9,
                                   msg=what)
            note = ("1 cell never got faster, slower or alike, nor an interval narrower than "
                    "2.5 %% in %d rounds: b runtzcnt (interval 4.0 %% wide, wider than "
                    "2.5 %%)." % rounds if left else
                    "Every cell is faster, slower or alike within the threshold, or its "
                    "interval narrower than 2.5 %% (%d rounds)." % rounds)
            self.assertIn(note, out, what)
            self.assertIn('<p class="note sitting">%s</p>' % html.escape(note),
                          read(page), what)
            # The chart's whiskers name the confidence each interval holds.
            self.assertIn(html.escape("whiskers: the ratio's %g %% interval"
                                      % (100 - 5.0 / looks)), read(page), what)

    def test_too_few_rounds_for_a_verdict_are_refused(self):
        # Five rounds' order statistics hold 93.75 % at most: --max-runs 5 leaves --decide
        # no round at 95 %; at 90 % it has one (5 rounds, one look).
        prog = standin(self.tmp, "prog", [current()])
        rc, out, err = compare(prog, "--baseline", "prog", "--decide", "2", "--max-runs", "5")
        self.assertEqual((rc, out), (2, ""), err)
        self.assertIn("--decide at 95 % confidence: --max-runs 5 leaves no round at which a "
                      "verdict at that confidence is possible (give --max-runs 6 or more)", err)
        self.assertEqual(starts(prog), 0)

    def test_with_the_verdicts_of_the_runs(self):
        # The baseline a and b, twice a's runtzcnt in every round, decide at the first
        # look: --max-runs 8 puts it at round 7, each of the two looks at 97.5 %. c's
        # runtzcnt goes 0.8 to 1.3 times a's from round to round: no verdict and an
        # interval wider than 2 % in any of the 8 rounds. Every other kernel prints
        # alike in every column and every round.
        cases = [("decided at the first look", ("b",), 7, []),
                 ("one cell never decided", ("b", "c"), 8, [("runtzcnt", "c")])]
        ticks = {"a": [1.00] * 8, "b": [2.00] * 8,
                 "c": [1.00, 1.30, 0.80, 1.20, 0.90, 1.25, 0.85, 1.10]}
        for what, others, rounds, left in cases:
            tmp = self.mkdtemp()
            progs = [standin(tmp, n, noisy({"runtzcnt": ticks[n]})) for n in ("a",) + others]
            json_path = os.path.join(tmp, "d.json")
            rc, out, err = compare(*progs, "--baseline", "a", "--decide", "2", "--max-runs",
                                   "8", "--json", json_path)
            self.assertEqual(rc, 0, what + "\n" + err)
            self.assertEqual([starts(p) for p in progs], [rounds] * len(progs), what)
            data = json.loads(read(json_path))
            got = data["decided"]
            self.assertEqual([(x["kernel"], x["column"]) for x in got["undecided"]], left,
                             what)
            self.assertEqual(self.cell_of(data, "runtzcnt", "b")["verdict"], "slower", what)
            for k in range(8, rounds + 1):
                self.assertIn("round %d of at most 8 (--max-runs 8) added for 1 cell: c "
                              "runtzcnt (" % k, err, what)

    def test_agree_with_a_baseline_splits_the_verdicts_confidence(self):
        # --agree may stop at any round from --runs 3 to --max-runs 5: three looks, each
        # interval at 100 - 5 / 3 = 98.333 %; without a baseline there are no verdicts
        # to split, and without a rule one look at 95 %.
        for args, each in ((["--agree", "2", "--runs", "3", "--max-runs", "5"], 100 - 5 / 3),
                           (["--runs", "3"], 95.0)):
            tmp = self.mkdtemp()
            a = standin(tmp, "a", [current()])
            b = standin(tmp, "b", [current()])
            json_path = os.path.join(tmp, "g.json")
            rc, out, err = compare(a, b, "--baseline", "a", "--json", json_path, *args)
            self.assertEqual(rc, 0, err)
            v = json.loads(read(json_path))["verdicts"]
            self.assertAlmostEqual(v["each"], each, places=9, msg=args)
            self.assertAlmostEqual(self.cell_of(json.loads(read(json_path)), "runlin",
                                                "b")["ratio_confidence"], each, places=9)

    def cell_of(self, data, kernel, name):
        return next(r for r in data["rows"] if r["kernel"] == kernel)["cells"][name]


class Control(Case):
    """--control runs a copy of the baseline's program, made by the tool, every round as
    a column of its own, and removes the copy when the sitting ends."""

    def test_a_copy_of_the_baseline_runs_every_round(self):
        tmp = self.mkdtemp()
        a = standin(tmp, "a", noisy({"runtzcnt": [1.00, 1.02, 0.99, 1.01, 1.00, 1.03]}))
        b = standin(tmp, "b", [current()])
        json_path = os.path.join(tmp, "c.json")
        saved = os.path.join(tmp, "saved")
        before = set(os.listdir(compare_test.SCRATCH))
        rc, out, err = compare(a, b, "--baseline", "a", "--runs", "3", "--control",
                               "--json", json_path, "--save", saved)
        self.assertEqual(rc, 0, err)
        # The copy is the same script: its starts are counted with a's.
        self.assertEqual((starts(a), starts(b)), (6, 3))
        data = json.loads(read(json_path))
        self.assertEqual([c["name"] for c in data["columns"]], ["a", "b", "a-control"])
        self.assertEqual(data["verdicts"]["control"]["column"], "a-control")
        self.assertEqual(len(glob.glob(os.path.join(saved, "3-a-control.run*of3.txt"))), 3)
        self.assertIn("Measured noise (the A/A control a-control, a copy of the baseline)", out)
        # The copy is gone, and nothing else was left behind.
        self.assertEqual(set(os.listdir(compare_test.SCRATCH)) - before, set())

    def test_a_control_needs_a_baseline(self):
        prog = standin(self.tmp, "prog", [current()])
        rc, out, err = compare(prog, "--control")
        self.assertEqual((rc, out), (2, ""), err)
        self.assertIn("--control needs --baseline NAME", err)
        self.assertEqual(starts(prog), 0)


if __name__ == "__main__":
    slot.pin_to_slot()
    unittest.main()
