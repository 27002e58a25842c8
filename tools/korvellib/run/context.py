"""What Linux says about the machine a run is made on, read from /proc and /sys (and, for
the TSC's frequency, the kernel's own log where this user may read it), under a root
directory that is "/" but for tests. A field that cannot be read is left out: a guess
would look like a fact in a comparison."""

import datetime
import functools
import hashlib
import os
import re
import shlex
import socket
import subprocess
import sys

from ..facts.context import ranges, under
from ..facts.deliverables import ROOT

# The korvel tree this tool lies in.
TREE = ROOT


def cpuinfo(cpu, root="/"):
    """The fields of one processor's paragraph of /proc/cpuinfo, and the number of
    processors listed."""
    try:
        with open(under(root, "/proc/cpuinfo")) as f:
            text = f.read()
    except OSError:
        return {}, None
    blocks = [b for b in text.split("\n\n") if b.strip()]
    found, first, count = None, None, 0
    for b in blocks:
        fields = {}
        for line in b.split("\n"):
            if ":" in line:
                k, v = line.split(":", 1)
                fields[k.strip()] = v.strip()
        if "processor" not in fields:
            continue
        count += 1
        first = first or fields
        if fields["processor"] == str(cpu):
            found = fields
    return found or first or {}, count or None


def caches(cpu, root="/"):
    """[{level, type, size}] of the caches the processor sees, innermost first."""
    out = []
    base = under(root, "/sys/devices/system/cpu/cpu%d/cache" % cpu)
    try:
        names = sorted(n for n in os.listdir(base) if n.startswith("index"))
    except OSError:
        return None
    for n in names:
        fields = {}
        for key in ("level", "type", "size"):
            try:
                with open(os.path.join(base, n, key)) as f:
                    fields[key] = f.read().strip()
            except OSError:
                pass
        if len(fields) == 3:
            out.append(dict(level=int(fields["level"]), type=fields["type"],
                            size=fields["size"]))
    return out or None


TSC_LOG = re.compile(r"tsc: (Refined TSC clocksource calibration:|Detected) (\d+\.\d+) MHz")


# Where the TSC's frequency came from, as the context names it.
SYSFS, KERNEL_LOG = "sysfs tsc_freq_khz", "kernel log"


def kernel_log(path):
    """The lines of the kernel's log. /dev/kmsg hands out one record per read and never
    blocks when opened so; a regular file (a saved log) gives its lines the same way."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        return
    rest = b""
    try:
        for _ in range(1 << 20):
            try:
                data = os.read(fd, 8192)
            except BlockingIOError:
                break
            except OSError:
                # EPIPE: a record was overwritten while reading; go on with the next
                continue
            if not data:
                break
            lines = (rest + data).split(b"\n")
            rest = lines.pop()
            for line in lines:
                yield line.decode("utf-8", "replace")
    finally:
        os.close(fd)
    if rest:
        yield rest.decode("utf-8", "replace")


def tsc(cpu, root="/"):
    """(MHz, source) of the TSC's frequency as the kernel states it, or (None, None):
    sysfs where the kernel exports it (in kHz), else its boot log (the refined
    calibration before the first estimate)."""
    # One counter rate for the whole machine: a kernel that exports it for the first
    # processor only still states it for the one measured.
    for n in dict.fromkeys((cpu, 0)):
        try:
            with open(under(root, "/sys/devices/system/cpu/cpu%d/tsc_freq_khz" % n)) as f:
                return int(f.read().strip()) / 1000.0, SYSFS
        except (OSError, ValueError):
            pass
    found = {}
    for line in kernel_log(under(root, "/dev/kmsg")):
        m = TSC_LOG.search(line)
        if m:
            found[m.group(1)] = float(m.group(2))
    mhz = found.get("Refined TSC clocksource calibration:", found.get("Detected"))
    return (mhz, KERNEL_LOG) if mhz else (None, None)


def loadavg(root="/"):
    try:
        with open(under(root, "/proc/loadavg")) as f:
            return [float(x) for x in f.read().split()[:3]]
    except (OSError, ValueError):
        return None


def sha256(path):
    h = hashlib.sha256()
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                h.update(block)
    except OSError:
        return None
    return h.hexdigest()


def wine_version(wine):
    try:
        p = subprocess.run([wine, "--version"], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return p.stdout.strip() or None if p.returncode == 0 else None


def command(argv=None):
    """The command line of this process as a shell would take it again."""
    return shlex.join(sys.argv if argv is None else argv)


@functools.lru_cache(maxsize=None)
def version(tree=TREE):
    """`git describe --always --dirty` of the tree when it is a git checkout of its own,
    else None: a tree copied out of git has no version it can state. Read once, when
    first asked (as the first run starts): the code this process runs is the tree as it
    was then, whatever is edited during a sitting."""
    if not os.path.exists(os.path.join(tree, ".git")):
        return None
    try:
        p = subprocess.run(["git", "-C", tree, "describe", "--always", "--dirty"],
                           capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return p.stdout.strip() or None if p.returncode == 0 else None


def machine(program, wine=None, root="/"):
    """The facts before a run of `program` (under Wine when `wine` names it), read from
    the machine under `root`: the program runs on the processors this process may use,
    and pins itself to the lowest of them, whose paragraph and caches these are."""
    ctx = {}
    try:
        allowed = sorted(os.sched_getaffinity(0))
    except OSError:
        allowed = None
    cpu = allowed[0] if allowed else 0
    info, count = cpuinfo(cpu, root)
    for key, field in (("processor", "model name"), ("vendor", "vendor_id")):
        if field in info:
            ctx[key] = info[field]
    for key, field in (("family", "cpu family"), ("model", "model"),
                       ("stepping", "stepping")):
        if info.get(field, "").isdigit():
            ctx[key] = int(info[field])
    if count:
        ctx["logical_processors"] = count
    if allowed:
        ctx["allowed"] = ranges(allowed)
        ctx["allowed_count"] = len(allowed)
        ctx["pinned_to"] = cpu
    c = caches(cpu, root)
    if c:
        ctx["caches"] = c
    mhz, source = tsc(cpu, root)
    if mhz:
        ctx["tsc_mhz"] = mhz
        ctx["tsc_source"] = source
    u = os.uname()
    ctx["kernel"] = u.release
    ctx["host"] = socket.gethostname() or u.nodename
    ctx["program"] = os.path.abspath(program)
    if ctx["program"].startswith(TREE + os.sep):
        ctx["program_in_tree"] = os.path.relpath(ctx["program"], TREE)
    s = sha256(program)
    if s:
        ctx["sha256"] = s
    if wine:
        v = wine_version(wine)
        if v:
            ctx["wine"] = v
    ctx["date"] = datetime.datetime.now().astimezone().isoformat(timespec="seconds")
    # What made the run, so that a page made later from the saved runs can say it.
    ctx["command"] = command()
    v = version()
    if v:
        ctx["version"] = v
    la = loadavg(root)
    if la:
        ctx["load_before"] = la
    return ctx


def finish(ctx, root="/"):
    """The facts after the run."""
    la = loadavg(root)
    if la:
        ctx["load_after"] = la
    return ctx
