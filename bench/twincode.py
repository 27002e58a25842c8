#!/usr/bin/env python3
"""Whether twins time the code their program times: for every function of the kernel
objects given, its size, its address modulo 64 (where its loops fall against the fetch
boundaries) and its instructions in the program and in each twin. An instruction that
reaches outside the function (a call, a RIP-relative operand) is compared by what it
names, since its displacement depends on where the linker put the rest; every other
instruction by its bytes.

  bench/twincode.py PROGRAM TWIN... --objects KERNELS.o...

Prints one line per twin; exit status 1 when a function differs, naming it.
"""

import argparse
import re
import subprocess
import sys

# An operand that names a place outside the instruction: "call 401a2c <f>",
# "lea 0x2c1a(%rip),%rax  # 4c3f80 <t>": the address and displacement are the linker's.
OUTSIDE = re.compile(r"(0x[0-9a-f]+)?\(%rip\)|\b[0-9a-f]+ <[^>]*>|# [0-9a-f]+")


def functions(path):
    """{name: (address, size)} of the functions defined in `path`, sized."""
    out = subprocess.run(["nm", "-S", "--defined-only", path], capture_output=True,
                         text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4 and f[2] in "Tt":
            found[f[3]] = (int(f[0], 16), int(f[1], 16))
    return found


def code(path, address, size):
    """The function's instructions, each as its bytes or, where it reaches outside, its
    text with the linker's addresses taken out."""
    out = subprocess.run(["objdump", "-d", "--start-address=%d" % address,
                          "--stop-address=%d" % (address + size), path],
                         capture_output=True, text=True, check=True).stdout
    body = []
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t([0-9a-f ]+)\t?(.*)$", line)
        if not m:
            continue
        raw, text = m.group(2).strip(), m.group(3).strip()
        if not text:
            body[-1] = (body[-1][0], body[-1][1] + " " + raw)  # a long instruction's tail
            continue
        if OUTSIDE.search(text):
            # Jumps inside the function keep their bytes: only targets outside it differ.
            target = re.search(r"\b([0-9a-f]+) <", text)
            if target and address <= int(target.group(1), 16) < address + size:
                body.append(("bytes", raw))
            else:
                body.append(("names", OUTSIDE.sub(lambda x: re.sub(r"[0-9a-fx]+ ?", "", x.group(0)), text)))
        else:
            body.append(("bytes", raw))
    return body


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("program")
    p.add_argument("twins", nargs="+")
    p.add_argument("--objects", nargs="+", required=True)
    a = p.parse_args()
    names = sorted({n for o in a.objects for n in functions(o)})
    base = functions(a.program)
    failed = False
    for twin in a.twins:
        theirs = functions(twin)
        bad = []
        for n in names:
            if n not in base or n not in theirs:
                bad.append("%s: not in both" % n)
                continue
            (pa, ps), (ta, ts) = base[n], theirs[n]
            if ps != ts:
                bad.append("%s: %d bytes, the program's %d" % (n, ts, ps))
            elif pa % 64 != ta % 64:
                bad.append("%s: at %d mod 64, the program's at %d" % (n, ta % 64, pa % 64))
            elif code(a.program, pa, ps) != code(twin, ta, ts):
                bad.append("%s: other instructions" % n)
        if bad:
            failed = True
            print("%s: differs from %s in %d of %d functions: %s"
                  % (twin, a.program, len(bad), len(names), "; ".join(bad)))
        else:
            print("%s: the %d functions of the kernel objects as in %s: same size, same "
                  "address mod 64, same instructions" % (twin, len(names), a.program))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
