"""How korvel's Windows programs are run under Wine: each run in a prefix of its own,
Wine's own messages off, and no WINEPATH, so that a shared-run-time program finds its
DLLs beside it, as on Windows (the build copies them there: cmake/rundlls.cmake)."""

import os
import shutil
import subprocess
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


def boot(env):
    """Makes the prefix of `env` and keeps its Wine server running until `cleanup`, so
    that the runs that follow find Wine's own processes started and come to the server
    one after another without a restart between them: a run traced with WINEDEBUG then
    holds the program's own calls only, not those of the prefix being made."""
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    quiet = dict(env, WINEDEBUG="-all")
    subprocess.run([WINESERVER or "wineserver", "-p"], env=quiet, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run([WINE, "wineboot", "-i"], env=quiet, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def cleanup(env):
    """Stops the run's Wine server, which would otherwise write into the prefix for a few
    seconds more, and removes the prefix and Wine's temporary directory."""
    if not (env and env.get("WINEPREFIX")):
        return
    if WINESERVER and os.path.isdir(env["WINEPREFIX"]):
        subprocess.run([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    shutil.rmtree(os.path.dirname(env["WINEPREFIX"]), ignore_errors=True)
