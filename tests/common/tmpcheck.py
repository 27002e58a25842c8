#!/usr/bin/env python3
"""The suite's temporary directories: each test runs with TMPDIR set to a directory of
its own under ROOT (tests/CMakeLists.txt).

    tmpcheck.py ROOT NAMES setup   ROOT made afresh, with one empty directory per line of
                                   the file NAMES
    tmpcheck.py ROOT NAMES check   fails naming each test whose directory is not empty, and
                                   what it left; then removes ROOT, so that the run leaves
                                   the temporary directory as it found it
"""

import os
import shutil
import sys


def main():
    root, names, what = sys.argv[1:4]
    with open(names) as f:
        tests = [line.strip() for line in f if line.strip()]
    if what == "setup":
        shutil.rmtree(root, ignore_errors=True)
        for t in tests:
            os.makedirs(os.path.join(root, t))
        print("%d temporary directories under %s" % (len(tests), root))
        return 0
    left = []
    for t in tests:
        d = os.path.join(root, t)
        if not os.path.isdir(d):
            left.append("%s: its temporary directory %s is gone" % (t, d))
            continue
        entries = sorted(os.listdir(d))
        if entries:
            left.append("%s left %d in its TMPDIR: %s" % (t, len(entries), ", ".join(entries[:8])
                                                          + (", ..." if len(entries) > 8 else "")))
    stray = sorted(set(os.listdir(root)) - set(tests)) if os.path.isdir(root) else []
    if stray:
        left.append("left beside the tests' directories: %s" % ", ".join(stray))
    shutil.rmtree(root, ignore_errors=True)
    for line in left:
        print("FAIL:", line)
    if not left:
        print("ok: %d tests left their temporary directories empty" % len(tests))
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
