#!/usr/bin/env python3
"""./run and ./test asked for help (-h, --help, anywhere on the line) print what they do
and exit 0, and nothing is installed, built, run or tested: every tool either script
would call first is replaced by one that notes the call. ./test refuses any other
argument, before calling anything, since it would otherwise run the whole suite.

    help_test.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else \
    os.path.dirname(os.path.dirname(HERE))

# What the scripts call when they do their work: the package check and install, the
# build, the compilers, the processor count.
TOOLS = ("cmake", "ctest", "dpkg-query", "apt-get", "make", "g++", "nproc")

# (script, arguments, the start of its standard output, what the help must say): the
# options each script takes, and where to go next.
HELP = [
    ("run", ["-h"], "usage: ./run", ["./run -t", "./run -n", "ignores"]),
    ("run", ["--help"], "usage: ./run", ["./run -t", "./run -n", "ignores"]),
    ("run", ["-n", "--help"], "usage: ./run", ["./run -t", "./run -n", "ignores"]),
    ("test", ["-h"], "usage: ./test", ["build/test/", "ctest --preset quick -L 'unit|programs'",
                                       "from the repository root", "docs/tests.md", "taskset"]),
    ("test", ["--help"], "usage: ./test", ["ctest --preset quick -L windows"]),
]


class help_(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="korvel-help-")
        self.calls = os.path.join(self.tmp, "calls")
        bin_ = os.path.join(self.tmp, "bin")
        os.mkdir(bin_)
        for tool in TOOLS:
            path = os.path.join(bin_, tool)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "%s"\nexit 1\n' % (tool, self.calls))
            os.chmod(path, 0o755)
        self.env = dict(os.environ, PATH=bin_ + os.pathsep + os.environ["PATH"])

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, script, args):
        """(process, what it called) of the script started with args."""
        p = subprocess.run([os.path.join(SOURCE, script)] + args, env=self.env,
                           capture_output=True, text=True, timeout=60)
        called = ""
        if os.path.exists(self.calls):
            with open(self.calls) as f:
                called = f.read()
            os.remove(self.calls)
        return p, called

    def test_help(self):
        for script, args, head, says in HELP:
            with self.subTest(script=script, args=args):
                p, called = self.start(script, args)
                what = "./%s %s" % (script, " ".join(args))
                self.assertEqual(called, "", "%s called: %s" % (what, called))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(p.stdout.startswith(head), p.stdout[:300])
                for s in says:
                    self.assertIn(s, p.stdout, what)
                self.assertEqual(p.stderr, "")

    def test_test_refuses_other_arguments(self):
        for args in (["-L", "unit"], ["quick"], ["-x", "--help"]):
            with self.subTest(args=args):
                p, called = self.start("test", args)
                self.assertEqual(called, "", "./test %s called: %s" % (" ".join(args), called))
                self.assertEqual((p.returncode, p.stdout), (2, ""))
                self.assertIn("./test: takes no arguments but -h or --help (got '%s')"
                              % args[0], p.stderr)


if __name__ == "__main__":
    unittest.main()
