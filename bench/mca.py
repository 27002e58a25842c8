"""Each lowest-set-bit kernel's loop, as compiled, through llvm-mca (LLVM's machine-code
analyser) with one of LLVM's scheduling models: bench/bounds prints what the model
gives, bench/crosscheck holds the measured figures against it.

The loop is the innermost one of the kernel's function in the program's disassembly (the
shortest backward jump's range), handed to llvm-mca as it is. What comes back per word:
the cycles of the steady state, dependencies included, and the resource bound alone
(Block RThroughput). The models know no branch misprediction, cache miss or front-end
limit.
"""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from korvellib.facts import objdump, registry  # noqa: E402

# The lowest-set-bit kernels of the registry, those with a loop of their own first; the
# ones written out around a library call (runboost) get no model and come last.
LOWBIT = [k for k in registry.kernels() if k.family == "lowest_bit"]
KERNELS = [k.name for k in LOWBIT if k.method] + [k.name for k in LOWBIT if not k.method]
METHODS = {k.name for k in LOWBIT if k.method}
# runlin's inner loop shifts once per zero bit below the lowest set one: for the words
# 2^0 .. 2^63 that is 0 .. 63 trips, 31.5 on average per word.
TRIPS = {"runlin": 31.5}

KERNEL = re.compile(r"^(\w+)\(int\)$")
JUMP = re.compile(r"^(j\w+)\s+([0-9a-f]+) <")

# LLVM's name for the core of an AMD processor, by CPUID family and model (the Zen
# generations; LLVM 19 models Zen 5 with Zen 4's tables). Other processors get no guess.
ZEN = [(0x17, range(0x00, 0x30), "znver1"), (0x17, range(0x30, 0x100), "znver2"),
       (0x19, range(0x00, 0x10), "znver3"), (0x19, range(0x10, 0x20), "znver4"),
       (0x19, range(0x20, 0x60), "znver3"), (0x19, range(0x60, 0x80), "znver4"),
       (0x19, range(0xa0, 0x100), "znver4"), (0x1a, range(0x00, 0x100), "znver5")]


def default_mca():
    """LLVM 19's llvm-mca where it is installed (it has the models of Zen 4 and Zen 5),
    else LLVM 14's (Zen 3 at most)."""
    for name in ("llvm-mca-19", "llvm-mca-14", "llvm-mca"):
        if shutil.which(name):
            return shutil.which(name)
    return "llvm-mca-19"


def processor_mcpu(cpuinfo="/proc/cpuinfo"):
    """LLVM's -mcpu for this machine's processor, or None when it is not one of the Zen
    generations: a model of another core would be no bound for this one."""
    fields = {}
    try:
        with open(cpuinfo) as f:
            for line in f:
                if not line.strip():
                    break
                k, _, v = line.partition(":")
                fields[k.strip()] = v.strip()
    except OSError:
        return None
    if fields.get("vendor_id") != "AuthenticAMD":
        return None
    try:
        family, model = int(fields["cpu family"]), int(fields["model"])
    except (KeyError, ValueError):
        return None
    for fam, models, name in ZEN:
        if family == fam and model in models:
            return name
    return None


def functions(tool, program):
    """The code of each function of the form name(int), by name."""
    funcs = {}
    for _, name, code in objdump.functions(objdump.listing(tool, program)):
        m = KERNEL.match(name)
        if m:
            funcs[m.group(1)] = code
    return funcs


def innermost_loop(code):
    """The instructions of the shortest backward jump's range."""
    best = None
    for k, (adr, text) in enumerate(code):
        m = JUMP.match(text)
        if m:
            target = int(m.group(2), 16)
            if target <= adr and (best is None or adr - target < best[1] - best[0]):
                best = (target, adr)
    if best is None:
        return None
    return [t for a, t in code if best[0] <= a <= best[1]]


def mca_input(loop):
    lines = ["loop:"]
    for text in loop:
        m = JUMP.match(text)
        lines.append("  %s loop" % m.group(1) if m else "  " + text)
    return "\n".join(lines) + "\n"


def words_per_trip(loop):
    """A loop stepping its word pointer by 8 bytes handles one word per trip."""
    for text in loop:
        m = re.match(r"add\s+\$0x([0-9a-f]+),%(r\w+)$", text)
        if m and any("(%%%s" % m.group(2) in t for t in loop):
            return int(m.group(1), 16) // 8
    return 1


def analyse(mca, loop, mcpu):
    p = subprocess.run([mca, "-mcpu=" + mcpu, "-iterations=10000"], input=mca_input(loop),
                       capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError(p.stderr.strip())
    total = int(re.search(r"Total Cycles:\s+(\d+)", p.stdout).group(1))
    iters = int(re.search(r"Iterations:\s+(\d+)", p.stdout).group(1))
    rthr = float(re.search(r"Block RThroughput:\s+([\d.]+)", p.stdout).group(1))
    return total / iters, rthr


def model(program, tool, mca, mcpu, show=None):
    """{kernel: (model cycles per word, resource bound per word) or None} for every
    lowest-set-bit kernel of the program, in KERNELS' order; None for one without a loop
    of its own. Raises RuntimeError when llvm-mca fails on a loop; `show(text)` gets
    each loop's llvm-mca input."""
    funcs = functions(tool, program)
    out = {}
    for k in KERNELS:
        if k not in funcs:
            continue
        loop = innermost_loop(funcs[k]) if k in METHODS else None
        if not loop:
            out[k] = None
            continue
        if show:
            show(mca_input(loop))
        try:
            cyc, rthr = analyse(mca, loop, mcpu)
        except RuntimeError as e:
            raise RuntimeError("llvm-mca failed on %s: %s" % (k, e))
        per = TRIPS.get(k, 1.0 / words_per_trip(loop))
        out[k] = (cyc * per, rthr * per)
    return out
