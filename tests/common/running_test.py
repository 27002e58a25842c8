"""running.run and korvellib.facts.wine.boot under a stand-in for wine that fails to start as
Wine's loader now and then does: the run is made again in a new prefix, and only then;
every prefix goes."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import running
from korvellib.facts import wine as korvel_wine

# Wine itself, where the suite was configured with its checks.
REAL_WINE = os.environ.get("KORVEL_WINE")
LOADER = ("wine: created the configuration directory '$WINEPREFIX'\n"
          "wine: could not load kernel32.dll, status c0000135\n")
# What Wine says on a new prefix before the program starts (docs/windows.md).
SETTING_UP = ("wine: created the configuration directory '/tmp/tmp.mhthgMhLBV/prefix'\n"
              "wine: failed to open L\"C:\\\\windows\\\\syswow64\\\\rundll32.exe\": "
              "c0000135\n"
              "wine: configuration in L\"/tmp/tmp.mhthgMhLBV/prefix\" has been updated.\n")


class WineStarts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="running-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.log = os.path.join(self.tmp, "starts")
        self.program = os.path.join(self.tmp, "prog.exe")
        self.script(self.program, 'echo "ran $*"\r\n')
        for name in ("WINE", "WINESERVER"):
            self.addCleanup(setattr, korvel_wine, name, getattr(korvel_wine, name))
        korvel_wine.WINESERVER = shutil.which("true")

    def script(self, path, body):
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def wine(self, fail_first, message=LOADER, status=53):
        """A wine that fails its first `fail_first` starts (printing `message`, exiting
        `status`), then runs the program (and makes a prefix as one that has nothing to
        do); each start logs its prefix."""
        path = os.path.join(self.tmp, "wine")
        said = os.path.join(self.tmp, "message")
        with open(said, "w") as f:
            f.write(message)
        self.script(path, 'echo "$WINEPREFIX" >> %s\n'
                          'n=$(wc -l < %s)\n'
                          'if [ "$n" -le %d ]; then cat %s >&2; exit %d; fi\n'
                          '[ "$1" = wineboot ] && exit 0\n'
                          'exec "$@"\n' % (self.log, self.log, fail_first, said, status))
        korvel_wine.WINE = path

    def starts(self):
        with open(self.log) as f:
            return f.read().split()

    def test_when_a_run_is_made_again(self):
        # (failed starts of the stand-in, its message and status, want: status, output,
        # starts)
        cases = [
            ("starts at once", 0, LOADER, 53, 0, "ran -n\n", 1),
            ("the loader fails once", 1, LOADER, 53, 0, "ran -n\n", 2),
            ("the loader fails twice", 2, LOADER, 53, 0, "ran -n\n", 3),
            ("the loader fails every time", 9, LOADER, 53, 53, "", korvel_wine.STARTS),
            # Nothing at all on either stream (seen: exit status 1, '' ''), or only what
            # Wine says while it makes a prefix: a korvel program always says something.
            ("nothing printed once", 1, "", 1, 0, "ran -n\n", 2),
            ("only the prefix's set-up said, once", 1, SETTING_UP, 1, 0, "ran -n\n", 2),
            ("nothing printed every time", 9, "", 1, 1, "", korvel_wine.STARTS),
            # The program's own failures are its result, however they end.
            ("another failure", 9, "korvel: cannot write\n", 53, 53, "", 1),
            ("another status", 9, "korvel: cannot write\n", 1, 1, "", 1),
            ("the set-up, then the program's own", 9, SETTING_UP + "korvel: no memory\n",
             1, 1, "", 1),
            # Standard output sent to a file: whether it printed is not known here.
            ("nothing on standard error, the output to a file", 1, "", 1, 1, None, 1),
        ]
        for what, fail_first, message, status, rc, out, starts in cases:
            with self.subTest(what):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.wine(fail_first, message, status)
                with tempfile.TemporaryFile() as f:
                    got_rc, got_out, got_err = running.run(
                        self.program, ["-n"], wine=True, stdout=f if out is None else None)
                self.assertEqual(got_rc, rc, got_err)
                self.assertEqual(got_out, out or "")
                prefixes = self.starts()
                self.assertEqual(len(prefixes), starts)
                self.assertEqual(len(set(prefixes)), starts, "a prefix used twice")
                for p in prefixes:
                    self.assertFalse(os.path.exists(os.path.dirname(p)), p)
                if rc:
                    self.assertIn(message.strip().split("\n")[-1], got_err)

    def test_a_prefix_made_for_several_runs(self):
        # No program of korvel's runs in wineboot: every failure of it is Wine's, the
        # loader's and one that says nothing alike (seen: wineboot -i, status 1, nothing
        # on standard error). (failed starts, message, status, want: starts, what the
        # error names when boot gives up)
        for what, fail_first, message, status, starts, gives_up in (
                ("made at once", 0, LOADER, 53, 1, None),
                ("the loader fails once", 1, LOADER, 53, 2, None),
                ("status 1, nothing said, once", 1, "", 1, 2, None),
                ("status 1, nothing said, twice", 2, "", 1, 3, None),
                ("the loader fails every time", 9, LOADER, 53, korvel_wine.STARTS,
                 "kernel32.dll"),
                ("status 1 every time", 9, "", 1, korvel_wine.STARTS, "exit status 1")):
            with self.subTest(what):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.wine(fail_first, message, status)
                env = korvel_wine.environment()
                first = env["WINEPREFIX"]
                try:
                    if gives_up:
                        with self.assertRaisesRegex(RuntimeError, gives_up):
                            korvel_wine.boot(env)
                    else:
                        korvel_wine.boot(env)
                    prefixes = self.starts()
                    self.assertEqual(len(prefixes), starts)
                    self.assertEqual(prefixes[0], first)
                    # The runs after it go to the prefix that was made; those given up
                    # on are gone.
                    self.assertEqual(env["WINEPREFIX"], prefixes[-1])
                    self.assertEqual(len(set(prefixes)), starts, "a prefix used twice")
                    for p in prefixes[:-1]:
                        self.assertFalse(os.path.exists(os.path.dirname(p)), p)
                finally:
                    korvel_wine.cleanup(env)
                self.assertFalse(os.path.exists(os.path.dirname(env["WINEPREFIX"])))

    @unittest.skipUnless(REAL_WINE, "configured without the Wine checks")
    def test_wines_own_failure_to_start_is_known(self):
        # Wine told not to load kernel32.dll fails as it now and then does by itself:
        # what it prints then is what is looked for.
        env = korvel_wine.environment()
        env["WINEDLLOVERRIDES"] = "kernel32=d"
        try:
            p = subprocess.run([REAL_WINE, "cmd", "/c", "exit"], env=env, capture_output=True,
                               timeout=300)
        finally:
            korvel_wine.cleanup(env)
        self.assertTrue(korvel_wine.loader_failed(p.returncode, p.stderr),
                        "exit status %d, stderr %r" % (p.returncode, p.stderr))
        self.assertEqual(p.returncode, 53)

    @unittest.skipUnless(REAL_WINE, "configured without the Wine checks")
    def test_a_prefix_made_by_wine_itself(self):
        # The processes wineboot leaves with the server must not hold boot up: it returns
        # once the prefix is made.
        made = ("import os, sys\n"
                "from korvellib.facts import wine\n"
                "env = wine.environment()\n"
                "try:\n"
                "    wine.boot(env)\n"
                "    print(os.path.exists(os.path.join(env['WINEPREFIX'], 'drive_c', 'windows')))\n"
                "finally:\n"
                "    wine.cleanup(env)\n")
        p = subprocess.run([sys.executable, "-c", made], capture_output=True, text=True,
                           timeout=150)
        self.assertEqual((p.returncode, p.stdout), (0, "True\n"), p.stderr)

    def test_a_run_under_the_emulation_is_made_again_likewise(self):
        loader = {"report": '{"exit": 53, "errors": []}', "err": LOADER}
        own = {"report": '{"exit": 53, "errors": []}', "err": "korvel: cannot write\n"}
        ran = {"report": '{"exit": 0, "errors": []}', "err": "", "out": "ran\r\n"}
        silent = {"report": '{"exit": 1, "errors": []}', "err": "", "out": ""}
        # (what each start leaves, want: status, output, starts)
        for what, runs, rc, out, starts in (
                ("the loader fails once", [loader, ran], 0, "ran\n", 2),
                ("nothing printed once", [silent, ran], 0, "ran\n", 2),
                ("the loader fails every time", [loader] * 9, 53, "", korvel_wine.STARTS),
                ("the program's own failure", [own, ran], 53, "", 1)):
            with self.subTest(what):
                left = list(runs)

                def once(*args):
                    return None, left.pop(0)
                self.addCleanup(setattr, running, "emulated_once", running.emulated_once)
                running.emulated_once = once
                got_rc, got_out, _, _ = running.run_emulated(self.program, [], {}, "objdump",
                                                             wine=True)
                self.assertEqual((got_rc, got_out, len(runs) - len(left)), (rc, out, starts))

    def test_a_native_run_is_made_once(self):
        self.script(self.program, 'echo x >> %s\nexit 53\n' % self.log)
        rc, _, _ = running.run(self.program, [])
        self.assertEqual((rc, len(self.starts())), (53, 1))


if __name__ == "__main__":
    unittest.main()
