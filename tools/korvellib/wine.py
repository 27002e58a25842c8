"""How korvel's Windows programs are run under Wine: each run in a prefix of its own,
Wine's own messages off, and no WINEPATH, so that a shared-run-time program finds its
DLLs beside it, as on Windows (the build copies them there: cmake/rundlls.cmake)."""

import os
import shutil
import tempfile

WINE = shutil.which("wine") or "wine"


def environment(base=None):
    """A copy of `base` (default: this process's environment) for one run; `cleanup`
    removes its prefix afterwards."""
    env = dict(os.environ if base is None else base)
    # A fresh prefix per run: runs that share one now and then end empty with status 0.
    env["WINEPREFIX"] = tempfile.mkdtemp(prefix="korvel-wine-")
    env["WINEDEBUG"] = "-all"
    env.pop("WINEPATH", None)
    return env


def cleanup(env):
    if env and env.get("WINEPREFIX"):
        shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
