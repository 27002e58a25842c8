#!/usr/bin/env python3
"""korvel built as its users build it.

- A Windows-user preset under a multi-configuration generator (Ninja Multi-Config, as
  close to Visual Studio's generator as this machine comes), clang-cl standing in for
  both roles' compilers and tests/windows/msvcabi/toolchain.cmake supplying Wine's run time,
  with Boost's headers only in a copy that BOOST_ROOT names: the eight programs land in
  the folder the docs name, whichever configuration is built, and korvel-MSAVX.exe -t
  from there prints its whole table under Wine.
- Boost's headers out of reach: the configure step stops and says what to install; a
  copy named by BOOST_ROOT is found instead of the system's.

    build_test.py SOURCE_DIR

Environment: KORVEL_NINJA, the ninja to build with; KORVEL_SKIP_WINE=1 leaves out the run
under Wine (the suite configured with KORVEL_SKIP_CHECKS=wine).
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else \
    os.path.dirname(os.path.dirname(HERE))
import slot

TOOLCHAIN = os.path.join(SOURCE, "tests", "windows", "msvcabi", "toolchain.cmake")
NINJA = os.environ.get("KORVEL_NINJA") or shutil.which("ninja") or "ninja"
# The compiler the MSVC-ABI programs' report names (the checks of tests/windows/ say
# the same): Clang in Microsoft mode.
MSVC_CXX = "clang++-19 --target=x86_64-pc-windows-msvc"

# Where the docs say each program lands, below the preset's folder build/<preset>/, with
# either generator and in every configuration.
PROGRAMS = {
    "korvel-MSAVX": "korvel-MSAVX.exe", "korvel-IntelAVX": "korvel-IntelAVX.exe",
    "korvel-Intel": "korvel-Intel.exe", "korvel-MS": "korvel-MS.exe",
    "r1-ms-avx": "r1-ms-avx/korvel.exe", "r1-ms": "r1-ms/korvel.exe",
    "r1-intel": "r1-intel/korvel.exe", "r1-intel-avx": "r1-intel-avx/korvel.exe",
}
CONFIGURATIONS = ("Debug", "Release", "RelWithDebInfo")
WINDOWS_GUIDE = os.path.join(SOURCE, "docs", "windows.md")


def docs_folders():
    """What the Windows guide says of the folders: the path below build/<preset>/ of each
    program in its table "Where each program lands"; each program its commands run, as
    (the folder below build/ it runs it from, its path below that folder); and the folders
    below build/ that its commands make themselves (-B)."""
    with open(WINDOWS_GUIDE) as f:
        text = f.read()
    section = text.split("### Where each program lands", 1)[1].split("\n### ", 1)[0]
    table = re.findall(r"^\| [^|]+ \| `([^`]+)` \|", section, re.M)
    runs = re.findall(r"build[\\/]([\w.-]+)[\\/](\S+\.exe)", text)
    made = re.findall(r"-B\s+build[\\/]([\w.-]+)", text)
    return ([t.replace("\\", "/") for t in table],
            [(tree, c.replace("\\", "/")) for tree, c in runs], made)


def preset_folders():
    """The folder below build/ of each configure preset."""
    with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
        presets = json.load(f)["configurePresets"]
    prefix = "${sourceDir}/build/"
    return {p["binaryDir"][len(prefix):] for p in presets
            if p.get("binaryDir", "").startswith(prefix)}


def cmake(args, env=None):
    # Two jobs at most, the sub-builds' too: the build shares the check's processor.
    env = dict(os.environ if env is None else env, CMAKE_BUILD_PARALLEL_LEVEL="2")
    return subprocess.run(["cmake"] + args, cwd=SOURCE, capture_output=True, text=True, env=env)


def tail(p):
    return (p.stdout + p.stderr)[-3000:]


def cache_value(tree, name):
    with open(os.path.join(tree, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def copy_boost(dest):
    """Boost's headers in a folder of their own, laid out as an installed Boost is."""
    root = os.path.join(dest, "boost-copy")
    shutil.copytree("/usr/include/boost", os.path.join(root, "include", "boost"), symlinks=True)
    return root


class windows_multiconfig(unittest.TestCase):
    """windows-clang-cl, configured and built as a Developer Command Prompt would, with the
    generator that puts every configuration into a folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="korvel-multiconfig-")
        cls.boost = copy_boost(cls.tmp)
        cls.tree = os.path.join(cls.tmp, "windows-clang-cl")
        # /usr/include out of CMake's reach: the copy is the only Boost it may find, and
        # Clang for the MSVC target never looks there by itself.
        cls.configure = cmake(["--preset", "windows-clang-cl", "-B", cls.tree,
                               "-G", "Ninja Multi-Config", "-DCMAKE_MAKE_PROGRAM=" + NINJA,
                               "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN,
                               "-DKORVEL_INTEL_ROLE_TOOLCHAIN=" + TOOLCHAIN,
                               "-DBOOST_ROOT=" + cls.boost, "-DCMAKE_IGNORE_PATH=/usr/include"])
        cls.build = None
        if cls.configure.returncode == 0:
            # What the preset's build step does: no configuration named, so the
            # generator's first, Debug.
            cls.build = cmake(["--build", cls.tree, "-j", "2"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def built(self):
        self.assertEqual(self.configure.returncode, 0, "configure: " + tail(self.configure))
        self.assertEqual(self.build.returncode, 0, "build: " + tail(self.build))

    def test_preset_folders(self):
        # The docs name build/<preset>/ as the folder of each Windows-user preset.
        with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
            presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
        for name in ("windows-msvc", "windows-clang-cl"):
            self.assertEqual(presets[name].get("binaryDir"), "${sourceDir}/build/" + name)

    def test_docs_name_these_folders(self):
        # PROGRAMS, which the build is held to below, is what the guide says; and each
        # program its commands run is in a folder a preset or one of its commands makes.
        table, commands, made = docs_folders()
        self.assertEqual(sorted(table), sorted(PROGRAMS.values()),
                         "the table of %s" % WINDOWS_GUIDE)
        self.assertTrue(commands, "no command of %s runs a program" % WINDOWS_GUIDE)
        trees = preset_folders() | set(made)
        for tree, path in commands:
            with self.subTest(command="build/%s/%s" % (tree, path)):
                self.assertIn(tree, trees, "a command of %s runs a program from build/%s/, "
                              "which neither a preset nor a command there makes"
                              % (WINDOWS_GUIDE, tree))
                self.assertIn(path, PROGRAMS.values(), "a command of %s" % WINDOWS_GUIDE)

    def test_programs_in_the_docs_folder(self):
        self.built()
        for program, path in PROGRAMS.items():
            with self.subTest(program=program):
                self.assertTrue(os.path.isfile(os.path.join(self.tree, path)),
                                "%s is not where the docs say, %s; found: %s"
                                % (program, path, self.found(os.path.basename(path))))
                for c in CONFIGURATIONS:
                    self.assertFalse(os.path.exists(os.path.join(self.tree, c, path)),
                                     "%s in the %s folder" % (program, c))

    def found(self, name):
        hits = []
        for d, _, files in os.walk(self.tree):
            hits += [os.path.relpath(os.path.join(d, f), self.tree) for f in files if f == name]
        return ", ".join(sorted(hits)) or "nowhere"

    def test_release_lands_in_the_same_folder(self):
        # Another configuration builds the same program into the same place.
        self.built()
        exe = os.path.join(self.tree, PROGRAMS["korvel-MSAVX"])
        self.assertTrue(os.path.isfile(exe), "no %s; found: %s"
                        % (PROGRAMS["korvel-MSAVX"], self.found("korvel-MSAVX.exe")))
        before = os.stat(exe).st_mtime_ns
        p = cmake(["--build", self.tree, "--config", "Release", "--target", "korvel-MSAVX",
                   "-j", "2"])
        self.assertEqual(p.returncode, 0, tail(p))
        self.assertGreater(os.stat(exe).st_mtime_ns, before,
                           "the Release build did not write %s; found: %s"
                           % (PROGRAMS["korvel-MSAVX"], self.found("korvel-MSAVX.exe")))
        self.assertFalse(os.path.exists(os.path.join(self.tree, "Release", "korvel-MSAVX.exe")))

    def test_boost_from_boost_root(self):
        # Both trees, the main one and the Intel role's, compile against the copy.
        self.built()
        want = os.path.join(self.boost, "include")
        for tree in (self.tree, os.path.join(self.tree, "intel-role-tree")):
            with self.subTest(tree=os.path.basename(tree)):
                self.assertEqual(cache_value(tree, "KORVEL_BOOST_ROOT"), want)

    def test_selftest_under_wine(self):
        # The whole -t output of the program the docs' command runs, as the checks of the
        # MSVC-ABI builds compare it (Wine has the shared run time only).
        if os.environ.get("KORVEL_SKIP_WINE") == "1":
            self.skipTest("configured with KORVEL_SKIP_CHECKS=wine")
        self.built()
        # This process already runs on the check's processor, and the program inherits it:
        # without ctest's slot, output.py leaves its pinning as it is.
        env = {k: v for k, v in os.environ.items() if not k.startswith("CTEST_RESOURCE_GROUP")}
        p = subprocess.run(
            [sys.executable, os.path.join(os.path.dirname(HERE), "programs", "output.py"),
             os.path.join(self.tree, PROGRAMS["korvel-MSAVX"]), "--id", "korvel-MSAVX",
             "--cxx", MSVC_CXX, "--windows", "--wine", "--shared-runtime", "--arg=-t"],
            capture_output=True, text=True, timeout=600, env=env)
        self.assertEqual(p.returncode, 0, p.stdout[-3000:] + p.stderr[-1500:])


class boost_search(unittest.TestCase):
    """The release preset configured with the system's Boost out of reach."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="korvel-boost-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def configure(self, extra=(), env=None):
        tree = os.path.join(self.tmp, "tree")
        shutil.rmtree(tree, ignore_errors=True)
        p = cmake(["--preset", "release", "-B", tree, "-DCMAKE_IGNORE_PATH=/usr/include",
                   "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"] + list(extra), env=env)
        return tree, p

    def test_missing_says_what_to_install(self):
        tree, p = self.configure()
        self.assertNotEqual(p.returncode, 0, "configured without Boost's headers")
        text = " ".join(p.stderr.split())
        self.assertIn("boost/dynamic_bitset.hpp not found", text)
        # This machine is Debian: its package, and the other way.
        self.assertIn("libboost-dev", text)
        self.assertIn("-DBOOST_ROOT=", text)

    def test_boost_root_as_variable_and_in_environment(self):
        root = copy_boost(self.tmp)
        cases = [("variable", ["-DBOOST_ROOT=" + root], None),
                 ("environment", [], dict(os.environ, BOOST_ROOT=root))]
        for how, args, env in cases:
            with self.subTest(how=how):
                tree, p = self.configure(args, env)
                self.assertEqual(p.returncode, 0, tail(p))
                self.assertEqual(cache_value(tree, "KORVEL_BOOST_ROOT"),
                                 os.path.join(root, "include"))
                with open(os.path.join(tree, "compile_commands.json")) as f:
                    lines = [shlex.split(e["command"]) for e in json.load(f)]
                self.assertTrue(lines)
                for line in lines:
                    self.assertIn(os.path.join(root, "include"), line)

    def test_vcpkg_root_chooses_vcpkgs_toolchain(self):
        # vcpkg itself cannot be had here: a stand-in at VCPKG_ROOT does what its
        # toolchain does for korvel, putting its installed tree on CMAKE_PREFIX_PATH (here
        # a copy of Boost), and chain-loads the configure-only clang-cl stand-in.
        root = copy_boost(self.tmp)
        vcpkg = os.path.join(self.tmp, "vcpkg")
        toolchain = os.path.join(vcpkg, "scripts", "buildsystems", "vcpkg.cmake")
        os.makedirs(os.path.dirname(toolchain))
        with open(toolchain, "w") as f:
            f.write('list(APPEND CMAKE_PREFIX_PATH "%s")\ninclude("%s")\n'
                    % (root, os.path.join(SOURCE, "cmake", "clang-cl-configure-only.cmake")))
        env = dict(os.environ, VCPKG_ROOT=vcpkg)
        for preset, uses in (("windows-msvc", True), ("windows-clang-cl", True),
                             ("release", False)):
            with self.subTest(preset=preset):
                tree = os.path.join(self.tmp, "tree")
                shutil.rmtree(tree, ignore_errors=True)
                args = ["-DCMAKE_IGNORE_PATH=/usr/include"]
                if not uses:
                    args.append("-DBOOST_ROOT=" + root)
                p = cmake(["--preset", preset, "-B", tree] + args, env=env)
                self.assertEqual(p.returncode, 0, tail(p))
                self.assertEqual(cache_value(tree, "CMAKE_TOOLCHAIN_FILE"),
                                 toolchain if uses else None)
                self.assertEqual(cache_value(tree, "KORVEL_BOOST_ROOT"),
                                 os.path.join(root, "include"))


if __name__ == "__main__":
    slot.pin_to_slot()
    unittest.main()
