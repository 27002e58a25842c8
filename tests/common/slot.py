"""The processors ctest gave this check (resource "cpus", see tests/CMakeLists.txt)."""

import os
import re


def pin_to_slot():
    """Runs this process, and every program it starts, on the check's own processors.
    Slot k is the k-th processor from the top of those this process may use, so that
    the checks fill the processors from the highest down and the first, which the
    system's own work favours, comes last. Without ctest's resource allocation (a plain
    `ctest`, or the script run by hand) nothing changes.

    The configure step writes one slot per processor it was allowed to use. Run on fewer
    (under taskset after configuring without it), two slots would land on one processor
    and two pinned programs share it: the check stops here and says so instead."""
    ids = []
    for g in range(int(os.environ.get("CTEST_RESOURCE_GROUP_COUNT", "0"))):
        ids += [int(i) for i in re.findall(r"id:(\d+)",
                                          os.environ.get("CTEST_RESOURCE_GROUP_%d_CPUS" % g, ""))]
    if not ids:
        return None
    allowed = sorted(os.sched_getaffinity(0), reverse=True)
    if max(ids) >= len(allowed):
        raise SystemExit(
            "slot %s of the processors the suite was configured with, but this check may "
            "run on %d processor(s) only (%s): two checks would share a processor. Configure "
            "again on the processors the suite is to run on (cmake --preset test, which ./test "
            "does), or run it on as many as it was configured with."
            % (",".join(map(str, sorted(ids))), len(allowed),
               ",".join(map(str, sorted(allowed)))))
    cpus = {allowed[i] for i in ids}
    os.sched_setaffinity(0, cpus)
    return cpus
