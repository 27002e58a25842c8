#!/usr/bin/env python3
"""bench/mca.py picks LLVM's model of the processor's own core from /proc/cpuinfo, and
none for a processor whose core LLVM does not model: a model of another core would be
no bound for this one. Family and model numbers from AMD's published CPUID values."""

import os
import sys
import tempfile

import mca
from verdict import check, finish

# (vendor, family, model, what the processor is, the model wanted)
CASES = [
    ("AuthenticAMD", 23, 0x01, "EPYC 7001, Zen", "znver1"),
    ("AuthenticAMD", 23, 0x31, "EPYC 7002, Zen 2", "znver2"),
    ("AuthenticAMD", 25, 0x01, "EPYC 7003, Zen 3", "znver3"),
    ("AuthenticAMD", 25, 0x21, "Ryzen 5000, Zen 3", "znver3"),
    ("AuthenticAMD", 25, 0x11, "EPYC 9004, Zen 4", "znver4"),
    ("AuthenticAMD", 25, 0x61, "Ryzen 7000, Zen 4", "znver4"),
    ("AuthenticAMD", 25, 0xa0, "EPYC 97x4, Zen 4c", "znver4"),
    ("AuthenticAMD", 26, 0x02, "EPYC 9005, Zen 5", "znver5"),
    ("AuthenticAMD", 21, 0x02, "Opteron 6300, Piledriver", None),
    ("GenuineIntel", 6, 0x8f, "Xeon, Sapphire Rapids", None),
]

CPUINFO = """processor\t: 0
vendor_id\t: {vendor}
cpu family\t: {family}
model\t\t: {model}
model name\t: a processor
stepping\t: 1

processor\t: 1
vendor_id\t: SomeoneElse
cpu family\t: 99
model\t\t: 99
"""


def main():
    with tempfile.TemporaryDirectory(prefix="korvel-mca-") as tmp:
        path = os.path.join(tmp, "cpuinfo")
        for vendor, family, model, what, want in CASES:
            with open(path, "w") as f:
                f.write(CPUINFO.format(vendor=vendor, family=family, model=model))
            got = mca.processor_mcpu(path)
            check(got == want, "%s (family %d, model 0x%x): model %s, want %s"
                  % (what, family, model, got, want))
        check(mca.processor_mcpu(os.path.join(tmp, "none")) is None,
              "no /proc/cpuinfo: a model was guessed")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
