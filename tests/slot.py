"""The processor ctest gave this check (resource "cpus", see tests/CMakeLists.txt)."""

import os
import re


def pin_to_slot():
    """Runs this process, and every program it starts, on the check's own processor: the
    slot's index into the processors this process may use. Without ctest's resource
    allocation (a plain `ctest`, or the script run by hand) nothing changes."""
    m = re.search(r"id:(\d+)", os.environ.get("CTEST_RESOURCE_GROUP_0_CPUS", ""))
    if not m:
        return None
    allowed = sorted(os.sched_getaffinity(0))
    cpu = allowed[int(m.group(1)) % len(allowed)]
    os.sched_setaffinity(0, {cpu})
    return cpu
