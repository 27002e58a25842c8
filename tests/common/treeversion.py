"""The version of a tree as git itself describes it, for the checks that hold the tool's
`version` to git's word: None where the tree is no checkout, where git is not installed
(a tree copied with its .git onto a machine without git), or where git cannot describe
it. The tool says "korvel version unknown" in each of these cases, and so must the
check's expectation."""

import os
import shutil
import subprocess


def described(root):
    if not os.path.exists(os.path.join(root, ".git")) or shutil.which("git") is None:
        return None
    try:
        p = subprocess.run(["git", "-C", root, "describe", "--always", "--dirty"],
                           capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return p.stdout.strip() or None if p.returncode == 0 else None
