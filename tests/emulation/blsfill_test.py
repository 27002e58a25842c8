#!/usr/bin/env python3
"""The BLSFILL decoder of the TBM emulation against the GNU assembler's encodings, and
its arithmetic against values worked out by hand."""

import os
import subprocess
import sys
import tempfile

import blsfill

# assembler text: (length, destination, width, register source or (base, index, scale, disp))
CASES = [
    ("blsfill %rax, %rcx", 5, "rcx", 64, "rax"),
    ("blsfill %r15, %r8", 5, "r8", 64, "r15"),
    ("blsfill %r9, %rsp", 5, "rsp", 64, "r9"),
    ("blsfill %eax, %r11d", 5, "r11", 32, "rax"),
    ("blsfill %r13d, %edx", 5, "rdx", 32, "r13"),
    ("blsfillq (%rdi), %rax", 5, "rax", 64, ("rdi", None, 1, 0)),
    ("blsfillq 0x8(%rsp), %rdx", 7, "rdx", 64, ("rsp", None, 1, 8)),
    ("blsfillq -0x80(%rbp), %r10", 6, "r10", 64, ("rbp", None, 1, -0x80)),
    ("blsfillq (%r13), %rax", 6, "rax", 64, ("r13", None, 1, 0)),
    ("blsfillq 0x1000(%r13), %rbx", 9, "rbx", 64, ("r13", None, 1, 0x1000)),
    ("blsfillq (%r12), %rax", 6, "rax", 64, ("r12", None, 1, 0)),
    ("blsfillq 0x10(%rax,%r9,8), %r14", 7, "r14", 64, ("rax", "r9", 8, 0x10)),
    ("blsfillq -0x12345678(%r8,%rcx,2), %rsi", 10, "rsi", 64, ("r8", "rcx", 2, -0x12345678)),
    ("blsfillq 0x1234(,%rcx,4), %rax", 10, "rax", 64, (None, "rcx", 4, 0x1234)),
    # SIB base 101 means no base only with mod 00.
    ("blsfillq 0x10(%rbp,%rcx,2), %rax", 7, "rax", 64, ("rbp", "rcx", 2, 0x10)),
    ("blsfillq (%r13,%rax,1), %rdx", 7, "rdx", 64, ("r13", "rax", 1, 0)),
    # Index 100 with X set is r12, not "no index".
    ("blsfillq (%rax,%r12,4), %rdx", 6, "rdx", 64, ("rax", "r12", 4, 0)),
    ("blsfillq 0x40(%rip), %r12", 9, "r12", 64, ("rip", None, 1, 0x40)),
    ("blsfilll (%rsi,%rbx,2), %edi", 6, "rdi", 32, ("rsi", "rbx", 2, 0)),
    ("blsfilll -4(%r15,%r12,1), %r9d", 7, "r9", 32, ("r15", "r12", 1, -4)),
]

# Neighbours in the encoding space that must not be taken for BLSFILL.
OTHERS = ["blcfill %rax, %rcx", "tzmsk %rax, %rcx", "blcmsk %rax, %rcx",
          "blsi %rax, %rcx", "popq (%rax)", "addr32 blsfill (%eax), %rcx"]

# source, width: result, flags set (of CF ZF SF OF)
VALUES = [
    (0, 64, (1 << 64) - 1, {"CF", "SF"}),
    (1, 64, 1, set()),
    (0x50, 64, 0x5F, set()),
    (1 << 63, 64, (1 << 64) - 1, {"SF"}),
    (0x5555555555555550, 64, 0x555555555555555F, set()),
    (0xFFFFFFFFFFFFFFF0, 64, (1 << 64) - 1, {"SF"}),
    (0, 32, 0xFFFFFFFF, {"CF", "SF"}),
    (0xABCD000100000000, 32, 0xFFFFFFFF, {"CF", "SF"}),
    (0x80000000, 32, 0xFFFFFFFF, {"SF"}),
    (0x100, 32, 0x1FF, set()),
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def assemble(lines):
    """Each line's machine code, from the GNU assembler."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "a.s")
        with open(src, "w") as f:
            for k, line in enumerate(lines):
                f.write(".section .text.c%d,\"ax\"\n%s\n" % (k, line))
        obj = os.path.join(tmp, "a.o")
        subprocess.run(["as", "--64", "-o", obj, src], check=True)
        codes = []
        for k in range(len(lines)):
            out = os.path.join(tmp, "c%d" % k)
            subprocess.run(["objcopy", "-O", "binary", "-j", ".text.c%d" % k, obj, out],
                           check=True)
            with open(out, "rb") as f:
                codes.append(f.read())
        return codes


def main():
    codes = assemble([c[0] for c in CASES] + OTHERS)
    for (text, length, dest, width, src), code in zip(CASES, codes):
        try:
            i = blsfill.decode(code + b"\x90" * 8)
        except blsfill.NotBlsfill as e:
            check(False, "%s (%s): %s" % (text, code.hex(), e))
            continue
        got = (i.length, i.dest, i.width, i.reg if i.reg else i.mem)
        check(got == (length, dest, width, src), "%s (%s): decoded %r" % (text, code.hex(), got))
    # Cut off: the last byte of a BLSFILL with a 32-bit displacement missing.
    cut = ("blsfill cut off", codes[9][:-1])
    for text, code in list(zip(OTHERS, codes[len(CASES):])) + [cut]:
        try:
            blsfill.decode(code if text == cut[0] else code + b"\x90" * 8)
            check(False, "%s (%s): taken for BLSFILL" % (text, code.hex()))
        except blsfill.NotBlsfill:
            pass

    names = {"CF": blsfill.CF, "ZF": blsfill.ZF, "SF": blsfill.SF, "OF": blsfill.OF}
    for src, width, want, want_flags in VALUES:
        got = blsfill.result(src, width)
        check(got == want, "BLSFILL %d-bit of %#x: %#x, want %#x" % (width, src, got, want))
        # Start from every flag set, so that one left standing shows.
        f = blsfill.flags(0xFFF, src, width)
        got_flags = {n for n, bit in names.items() if f & bit}
        check(got_flags == want_flags, "BLSFILL %d-bit of %#x: flags %s, want %s"
              % (width, src, sorted(got_flags), sorted(want_flags)))
        check(f & 0x014 == 0x014, "BLSFILL changed PF or AF")

    # A RIP-relative source counts from the next instruction; a 32-bit one reads 4 bytes.
    pc = 0x401000
    regs = {"r12": 0, "rcx": 3}
    memory = {pc + 9 + 0x40: (0x1234567800000040, 8), 0x1234 + 12: (0x80, 4)}

    def load(a, size):
        check(a in memory and memory[a][1] == size, "load of %d bytes at %#x" % (size, a))
        return memory.get(a, (0, 0))[0]
    code_rip, code_abs = assemble(["blsfillq 0x40(%rip), %r12", "blsfilll 0x1234(,%rcx,4), %eax"])
    for code, want in [(code_rip, ("r12", 0x1234567800000040, 0x123456780000007F)),
                       (code_abs, ("rax", 0x80, 0xFF))]:
        insn, src, value = blsfill.execute(code, pc, regs.get, load)
        check((insn.dest, src, value) == want, "%s: %r" % (insn, (insn.dest, src, value)))

    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
