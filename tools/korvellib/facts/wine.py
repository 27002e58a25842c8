"""How korvel's Windows programs are run under Wine: each run in a prefix of its own,
Wine's own messages off, and no WINEPATH, so that a shared-run-time program finds its
DLLs beside it, as on Windows (the build copies them there: cmake/rundlls.cmake)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

WINE = shutil.which("wine") or "wine"
WINESERVER = shutil.which("wineserver")


def environment(base=None):
    """A copy of `base` (default: this process's environment) for one run; `cleanup`
    removes what the run left. The prefix and Wine's temporary directory (where its
    server keeps a directory per prefix, which outlives the run) are both in one new
    directory, so that nothing of the run stays behind in $TMPDIR."""
    env = dict(os.environ if base is None else base)
    root = tempfile.mkdtemp(prefix="korvel-wine-")
    # A fresh prefix per run: runs that share one now and then end empty with status 0.
    env["WINEPREFIX"] = os.path.join(root, "prefix")
    env["TMPDIR"] = os.path.join(root, "tmp")
    os.mkdir(env["TMPDIR"])
    env["WINEDEBUG"] = "-all"
    env.pop("WINEPATH", None)
    return env


# Now and then Wine's loader gives up in a prefix it has only just made, before the
# program has run a single instruction: "wine: could not load kernel32.dll, status
# c0000135", exit status 53. The same program started again in a new prefix runs.
LOADER_FAILED = "could not load kernel32.dll"
# Starts in a new prefix before that is taken for the result.
STARTS = 3


# What Wine says on standard error while it sets up a new prefix, before the program
# starts (docs/windows.md): not the program's.
SETTING_UP = re.compile(r"^wine: (created the configuration directory |failed to open "
                        r"L\"C:\\\\windows\\\\syswow64\\\\rundll32\.exe\": c0000135$"
                        r"|configuration in .* has been updated\.$)")


def text(stream):
    return stream.decode("latin-1") if isinstance(stream, bytes) else stream


def loader_failed(returncode, stderr):
    """Whether a run under Wine ended because Wine could not start, not the program."""
    return returncode != 0 and LOADER_FAILED in (text(stderr) or "")


def said_nothing(stdout, stderr):
    """Whether a run printed nothing of its own on either stream: a korvel program says
    something on one or the other before any failure, so such a run never started.
    None for stdout where it went elsewhere than to the caller: then it cannot tell."""
    if stdout is None:
        return False
    lines = (text(stderr) or "").replace("\r\n", "\n").split("\n")
    return not text(stdout) and all(not l or SETTING_UP.match(l) for l in lines)


def failed_to_start(returncode, stderr, stdout=None):
    """Why a run under Wine is Wine's failure to start the program, not the program's
    result, or None."""
    if loader_failed(returncode, stderr):
        return "exit status %s, %s" % (returncode, LOADER_FAILED)
    if said_nothing(stdout, stderr):
        return "exit status %s and nothing printed on either stream" % returncode
    return None


def restarted(why, prefix):
    """Says on standard error that a start under Wine is made again in a new prefix, and
    why: the checks' logs keep it, so that how often Wine failed in a run can be counted
    (grep korvel-wine: in ctest's log)."""
    sys.stderr.write("korvel-wine: started again in a new prefix, Wine's own failure: %s "
                     "(in %s)\n" % (why, prefix))
    sys.stderr.flush()


def started(once, wine, status):
    """once(), a run in a prefix of its own, made again while Wine failed to start it, up
    to STARTS times under Wine (once natively); status(result) is that run's exit status,
    standard error and, where the caller has it, standard output. Returns the last
    result."""
    for start in range(1, (STARTS if wine else 1) + 1):
        result = once()
        why = failed_to_start(*status(result)) if wine else None
        if not why or start == STARTS:
            break
        restarted(why, "a prefix of its own")
    return result


def boot(env):
    """Makes the prefix of `env` and keeps its Wine server running until `cleanup`, so
    that the runs that follow find Wine's own processes started and come to the server
    one after another without a restart between them: a run traced with WINEDEBUG then
    holds the program's own calls only, not those of the prefix being made. No program of
    korvel's runs here: whatever makes wineboot fail is Wine's (its loader giving up, or
    wineboot ending with status 1 and nothing said), and the prefix is made again in a new
    directory, which `env` then names, up to STARTS times."""
    for start in range(STARTS):
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        quiet = dict(env, WINEDEBUG="-all")
        subprocess.run([WINESERVER or "wineserver", "-p"], env=quiet, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        # Standard error to a file, not a pipe: the processes wineboot starts stay with
        # the server and hold it open, so a pipe would never end.
        with tempfile.TemporaryFile() as err:
            p = subprocess.run([WINE, "wineboot", "-i"], env=quiet, stdout=subprocess.DEVNULL,
                               stderr=err, timeout=300)
            err.seek(0)
            said = err.read().decode("latin-1", "replace")
        if p.returncode == 0:
            return
        why = "wineboot -i in %s: exit status %d: %r" % (env["WINEPREFIX"], p.returncode,
                                                         said[-500:])
        if start == STARTS - 1:
            raise RuntimeError("%s, %d times in a new prefix" % (why, STARTS))
        restarted(why, env["WINEPREFIX"])
        # Made again in a new prefix, which `env` names from now on.
        cleanup(env)
        env.update(environment(env))


def cleanup(env):
    """Stops the run's Wine server, which would otherwise write into the prefix for a few
    seconds more, and removes the prefix and Wine's temporary directory."""
    if not (env and env.get("WINEPREFIX")):
        return
    if WINESERVER and os.path.isdir(env["WINEPREFIX"]):
        subprocess.run([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    shutil.rmtree(os.path.dirname(env["WINEPREFIX"]), ignore_errors=True)
