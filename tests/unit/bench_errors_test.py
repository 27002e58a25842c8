"""The error paths of bench/sitting.py and bench/verdicts: each way a sitting or its
reading back can go wrong stops with its own message and status, before anything is
measured where it can, and leaves nothing behind in TMPDIR."""

import importlib.machinery
import importlib.util
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
import contextlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BENCH = os.path.join(ROOT, "bench")
VERDICTS = os.path.join(BENCH, "verdicts")
sys.path.insert(0, BENCH)
import sitting  # noqa: E402


def load_verdicts():
    """bench/verdicts as a module (a script without .py)."""
    loader = importlib.machinery.SourceFileLoader("verdicts_script", VERDICTS)
    made = importlib.util.spec_from_loader("verdicts_script", loader)
    module = importlib.util.module_from_spec(made)
    loader.exec_module(module)
    return module


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bench-errors-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        # The scripts' own temporary folders go here, to be seen gone.
        self.tmpdir = os.path.join(self.tmp, "tmpdir")
        os.mkdir(self.tmpdir)

    def script(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + text + "\n")
        os.chmod(path, 0o755)
        return path

    def verdicts(self, *args):
        p = subprocess.run([sys.executable, VERDICTS, *args], capture_output=True, text=True,
                           env=dict(os.environ, TMPDIR=self.tmpdir), timeout=120)
        self.assertEqual(os.listdir(self.tmpdir), [], "left in TMPDIR")
        return p.returncode, p.stdout, p.stderr


class Verdicts(Case):
    def test_each_error_path(self):
        ok = self.script("ok", "exit 0")
        missing = os.path.join(self.tmp, "nothing-here")
        empty = os.path.join(self.tmp, "empty")
        os.mkdir(empty)
        # A program whose build has the kernels' objects, garbage ones: bench/twincode.py
        # cannot read them, and the sitting stops before any run.
        built = os.path.join(self.tmp, "build")
        program = os.path.join(built, "korvel-MSAVX")
        os.makedirs(built)
        shutil.copy(ok, program)
        for o in ("lowbit/kernels.cpp.o", "bitarray/setandget.cpp.o"):
            path = os.path.join(built, "CMakeFiles", "korvel-MSAVX-code.dir", o)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("not an object\n")
        cases = [
            # (what, arguments, exit status, a part of standard error)
            ("the program not built", ["--program", missing, "--twins", ok, ok,
                                       "--calibration", ok], 2,
             "verdicts: %s: not built (cmake --workflow --preset bench)" % missing),
            ("a twin not built", ["--program", ok, "--twins", ok, missing, "--calibration",
                                  ok], 2,
             "verdicts: %s: not built (cmake --workflow --preset bench)" % missing),
            ("no calibration", ["--program", ok, "--twins", ok, ok, "--calibration",
                                missing], 2,
             "verdicts: %s: not built (cmake --workflow --preset bench)" % missing),
            ("the twins' code unreadable", ["--program", program, "--twins", ok, ok,
                                            "--calibration", ok], 2, None),
            ("a folder of no runs", ["--from", empty], 1,
             "verdicts: korvel-compare --from --baseline korvel-MSAVX"),
        ]
        for what, args, status, said in cases:
            with self.subTest(what):
                rc, out, err = self.verdicts(*args)
                self.assertEqual(rc, status, err)
                self.assertEqual(out, "", what)
                if said:
                    self.assertIn(said, err)
                # Nothing was measured: no sitting was started.
                self.assertNotIn("tools/korvel-compare ", err)
        # The last case's message names korvel-compare's own status.
        self.assertRegex(err, r"exit status 2\n?$")

    def test_a_tool_without_verdicts(self):
        # A tree whose korvel-compare predates the verdicts: the analysis says so and
        # stops with status 2, instead of failing on a missing key.
        v = load_verdicts()
        err = io.StringIO()
        with unittest.mock.patch.object(v, "from_runs", lambda *a, **k: {"columns": []}), \
                contextlib.redirect_stderr(err), self.assertRaises(SystemExit) as stop:
            v.analyse([os.path.join(self.tmp, "s1")], self.tmp, "korvel-MSAVX")
        self.assertEqual(stop.exception.code, 2)
        self.assertIn("verdicts: korvel-compare gave no verdicts", err.getvalue())

    def test_a_refusal_read_back_is_none_never_the_last_answer(self):
        # from_runs with must=False: korvel-compare refuses (no runs given), and the JSON
        # an earlier call left is not taken for this one's.
        v = load_verdicts()
        stale = os.path.join(self.tmp, "from.json")
        with open(stale, "w") as f:
            json.dump({"columns": [], "stale": True}, f)
        empty = os.path.join(self.tmp, "empty")
        os.mkdir(empty)
        with contextlib.redirect_stderr(io.StringIO()):
            self.assertIsNone(v.from_runs(empty, self.tmp, "korvel-MSAVX", must=False))
        self.assertFalse(os.path.exists(stale))


class Sitting(Case):
    def test_compare_stops_on_each_failure(self):
        json_path = os.path.join(self.tmp, "out.json")
        cases = [
            # (what, korvel-compare's status, whether it wrote its JSON, stops)
            ("a wrong command line", 2, False, True),
            ("a checksum that does not fit", 3, True, True),
            ("no JSON written", 0, False, True),
            ("a run failed, the others compared", 1, True, False),
            ("all well", 0, True, False),
        ]
        for what, status, wrote, stops in cases:
            with self.subTest(what):
                if os.path.exists(json_path):
                    os.remove(json_path)

                def run(cmd, **kw):
                    if wrote:
                        with open(json_path, "w") as f:
                            json.dump({"columns": [], "what": what}, f)
                    return subprocess.CompletedProcess(cmd, status)
                with unittest.mock.patch.object(sitting.subprocess, "run", run):
                    if stops:
                        with self.assertRaises(SystemExit) as stop:
                            sitting.compare("who", ["--from", "x"], json_path)
                        self.assertEqual(stop.exception.code,
                                         "who: korvel-compare --from x: exit status %d" % status)
                    else:
                        self.assertEqual(sitting.compare("who", ["--from", "x"], json_path),
                                         {"columns": [], "what": what})

    def test_saved_leaves_out_what_is_no_run(self):
        for name in ("2-b.run1of1.txt", "1-a.run1of1.txt", "1-a.run1of1.context.json",
                     "3-c.run1of1.running.txt", ".korvel-compare-x"):
            with open(os.path.join(self.tmp, name), "w") as f:
                f.write("x\n")
        self.assertEqual([os.path.basename(f) for f in sitting.saved(self.tmp)],
                         ["1-a.run1of1.context.json", "1-a.run1of1.txt", "2-b.run1of1.txt",
                          "tmpdir"])


if __name__ == "__main__":
    unittest.main()
