"""The processors ctest gave this check (resource "cpus", see tests/CMakeLists.txt)."""

import os
import re


def pin_to_slot():
    """Runs this process, and every program it starts, on the check's own processors.
    Slot k is the k-th processor from the top of those this process may use, so that
    the checks fill the processors from the highest down and the first, which the
    system's own work favours, comes last. Without ctest's resource allocation (a plain
    `ctest`, or the script run by hand) nothing changes."""
    ids = []
    for g in range(int(os.environ.get("CTEST_RESOURCE_GROUP_COUNT", "0"))):
        ids += [int(i) for i in re.findall(r"id:(\d+)",
                                          os.environ.get("CTEST_RESOURCE_GROUP_%d_CPUS" % g, ""))]
    if not ids:
        return None
    allowed = sorted(os.sched_getaffinity(0), reverse=True)
    cpus = {allowed[i % len(allowed)] for i in ids}
    os.sched_setaffinity(0, cpus)
    return cpus
