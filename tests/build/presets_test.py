#!/usr/bin/env python3
"""The Windows-user presets configure, with clang-cl standing in for cl.exe, and each row's
programs get the Microsoft-style options a Visual Studio user expects: the optimised AVX
static row (korvel-MSAVX) and the debug shared row (korvel-MS), each option once on a
compile line. The expected options are written out here, apart from cmake/flags.cmake,
which makes them. A compiler a preset needs that is not on PATH stops the configure step,
saying which, for which preset, and where it comes from.

    presets_test.py SOURCE_DIR
"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else \
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The stand-in the docs give for reading the compile lines without Windows: clang-cl 19 for
# both roles, configuring only.
CONFIGURE_ONLY = os.path.join(SOURCE, "cmake", "clang-cl-configure-only.cmake")
STAND_IN = ["-DCMAKE_TOOLCHAIN_FILE=" + CONFIGURE_ONLY]

# Row: (program, source of it, options its compile lines must have, options they must not
# have, options its link line must have).
ROWS = [
    ("korvel-MSAVX", "lowbit/kernels.cpp",
     ["/O2", "/arch:AVX", "-MT", "/EHsc", "/W4", "/clang:-falign-loops=64", "-DNDEBUG",
      "-DKORVEL_STATIC_RT=1", "-DKORVEL_AVX=1"],
     ["/Od", "/Ob0", "/RTC1", "/Zi", "-Zi", "-MD", "-MTd", "-mavx", "-O2"],
     ["/STACK:268435456"]),
    ("korvel-MS", "lowbit/kernels.cpp",
     ["/Od", "/Zi", "/RTC1", "-MDd", "/EHsc", "/W4", "-DKORVEL_DEBUG=1", "-DKORVEL_STATIC_RT=0"],
     ["/O2", "/arch:AVX", "-MT", "-MD", "-O0", "-D_GLIBCXX_ASSERTIONS"],
     ["/STACK:1048576", "/DEBUG"]),
]


class presets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="korvel-presets-")
        cls.trees = {}
        for preset in ("windows-msvc", "windows-clang-cl"):
            tree = os.path.join(cls.tmp, preset)
            p = subprocess.run(["cmake", "--preset", preset, "-B", tree] + STAND_IN, cwd=SOURCE,
                               capture_output=True, text=True)
            cls.trees[preset] = (tree, p)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def entries(self, tree):
        with open(os.path.join(tree, "compile_commands.json")) as f:
            return json.load(f)

    def compile_line(self, tree, program, source):
        want = os.path.join(SOURCE, source)
        for e in self.entries(tree):
            if e["file"] == want and ("/%s-code.dir/" % program) in e["command"]:
                return shlex.split(e["command"])
        self.fail("%s: no compile line for %s" % (program, source))

    def link_line(self, tree, program):
        with open(os.path.join(tree, "CMakeFiles", program + ".dir", "link.txt")) as f:
            return shlex.split(f.read())

    def test_rows(self):
        for preset, (tree, p) in self.trees.items():
            self.assertEqual(p.returncode, 0, "%s: %s" % (preset, p.stderr[-1500:]))
            for program, source, need, never, link in ROWS:
                with self.subTest(preset=preset, program=program):
                    line = self.compile_line(tree, program, source)
                    for o in need:
                        self.assertIn(o, line, "%s %s" % (preset, program))
                    for o in never:
                        self.assertNotIn(o, line, "%s %s" % (preset, program))
                    ld = self.link_line(tree, program)
                    for o in link:
                        self.assertIn(o, ld, "%s %s link" % (preset, program))
                    # The AVX check is compiled without AVX in every row.
                    guard = [e for e in self.entries(tree) if e["file"].endswith("measure/avxguard.cpp")
                             and ("/%s-guard.dir/" % program) in e["command"]]
                    self.assertEqual(len(guard), 1, program)
                    self.assertNotIn("/arch:AVX", shlex.split(guard[0]["command"]))

    def test_each_option_once(self):
        # CMake's own defaults for the Microsoft command line carry /EHsc, which korvel
        # gives every program itself.
        for preset, (tree, p) in self.trees.items():
            self.assertEqual(p.returncode, 0, p.stderr[-1500:])
            for e in self.entries(tree):
                line = shlex.split(e["command"])
                twice = sorted({o for o in line if line.count(o) > 1})
                with self.subTest(preset=preset, file=e["file"]):
                    self.assertEqual(twice, [], "%s %s: %s" % (preset, e["file"], e["command"]))

    def test_intel_role_goes_to_its_compiler(self):
        want = {"windows-msvc": "icx-cl", "windows-clang-cl": "clang-cl"}
        for preset, (tree, p) in self.trees.items():
            self.assertEqual(p.returncode, 0, p.stderr[-1500:])
            with open(os.path.join(tree, "CMakeCache.txt")) as f:
                cache = f.read()
            self.assertIn("KORVEL_INTEL_ROLE_CXX:STRING=%s\n" % want[preset], cache)
            # The Intel role's four programs are left to that compiler's sub-build.
            programs = {e["command"].split("-code.dir/")[0].rsplit("/", 1)[-1]
                        for e in self.entries(tree) if "-code.dir/" in e["command"]}
            self.assertIn("korvel-MSAVX", programs)
            self.assertNotIn("korvel-IntelAVX", programs)

    def test_intel_role_tree_stops_after_its_compile_lines(self):
        # The Intel role's tree is configured when the build runs; with the stand-in that
        # step writes its compile lines and ends, exit status 0, instead of failing at the
        # first compile for want of Microsoft's headers.
        for preset, (tree, p) in self.trees.items():
            self.assertEqual(p.returncode, 0, p.stderr[-1500:])
            with self.subTest(preset=preset):
                b = subprocess.run(["cmake", "--build", tree, "--target", "intel-role"],
                                   capture_output=True, text=True)
                self.assertEqual(b.returncode, 0, (b.stdout + b.stderr)[-1500:])
                lines = os.path.join(tree, "intel-role-tree", "compile_commands.json")
                self.assertIn("intel-role: configured, not built (a configure-only toolchain): "
                              "its compile lines are in " + lines, b.stdout)
                line = self.compile_line(os.path.join(tree, "intel-role-tree"),
                                         "korvel-IntelAVX", "lowbit/kernels.cpp")
                for o in ("/O2", "/arch:AVX", "-MT", "-DKORVEL_REVISION=3", "-DKORVEL_TBM=0"):
                    self.assertIn(o, line, preset)


# A compiler missing from PATH: (preset, arguments, the compiler, words the message must
# have: the preset, the compiler, where it comes from).
MISSING = [
    # The Microsoft role's compiler stands in, the Intel role's is the preset's own.
    ("windows-msvc", ["-DCMAKE_TOOLCHAIN_FILE=" + CONFIGURE_ONLY, "-DKORVEL_INTEL_ROLE_TOOLCHAIN="],
     "icx-cl", ["preset windows-msvc", "icx-cl", "Intel role", "oneAPI DPC++/C++ Compiler"]),
    ("windows-clang-cl", ["-DCMAKE_TOOLCHAIN_FILE=" + CONFIGURE_ONLY, "-DKORVEL_INTEL_ROLE_TOOLCHAIN="],
     "clang-cl", ["preset windows-clang-cl", "clang-cl", "Intel role",
                  "C++ Clang Compiler for Windows"]),
    # Nothing stands in: cl.exe itself.
    ("windows-msvc", [], "cl", ["preset windows-msvc", "needs cl ", "Microsoft role",
                                "Desktop development with C++"]),
]


class missing_compiler(unittest.TestCase):
    def test_configure_stops(self):
        for preset, args, compiler, words in MISSING:
            with self.subTest(preset=preset, compiler=compiler):
                if shutil.which(compiler):
                    self.skipTest("%s is on PATH here" % compiler)
                tmp = tempfile.mkdtemp(prefix="korvel-presets-")
                try:
                    p = subprocess.run(["cmake", "--preset", preset, "-B", tmp] + args,
                                       cwd=SOURCE, capture_output=True, text=True)
                finally:
                    shutil.rmtree(tmp, ignore_errors=True)
                self.assertNotEqual(p.returncode, 0, "configured without %s" % compiler)
                text = " ".join(p.stderr.split())
                for w in words:
                    self.assertIn(w, text)


if __name__ == "__main__":
    unittest.main()
