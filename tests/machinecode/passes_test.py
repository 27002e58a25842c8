"""The set-pass and read-pass analysis of passes.py on small hand-written kernels in
the shapes the compilers produce, and in the shapes of kernels that lost an element or a
pass: each must be told apart by what one trip of each loop touches."""

import unittest

import flow
import passes


def code(text):
    """'ADDR: mnemonic operands' lines; a jump's operand is its target address."""
    out = []
    for line in text.strip().split("\n"):
        if not line.strip():
            continue
        adr, rest = line.split(":", 1)
        parts = rest.split(None, 1)
        ops = parts[1] if len(parts) > 1 else ""
        if parts[0].startswith("j") and not ops.startswith("*"):
            ops = "%s <f+0x0>" % ops
        out.append((int(adr, 16), parts[0], ops))
    return out


def failures(kernel, text, build="gcc", fmt="elf"):
    seen = []

    def check(ok, what):
        if not ok:
            seen.append(what)
        return ok
    funcs = flow.Functions({0: code(text)})
    passes.check_passes(check, "t", kernel, funcs, 0, fmt, {}, build)
    return seen


# The start of GCC's byte kernels: the array from kernel_calloc, then memset(array, 1, vn).
FILL = """
    0: movslq %edi,%rbx
    1: mov %rbx,%rdi
    2: call 100 <kernel_calloc(unsigned long, unsigned long, char const*)>
    3: mov %rax,%rdi
    4: mov %ebx,%edx
    6: mov $0x1,%esi
    7: call 200 <memset@plt>
    8: mov %rax,%rdx
"""
BYTE_READ = """
    10: movzbl (%rdx),%ecx
    11: add $0x1,%rdx
    12: add %ecx,%eax
    13: cmp %rdx,%rsi
    14: jne 10
    15: ret
"""
# Clang's: four PMOVZXBD of four bytes each for 16 elements.
VECTOR_READ = """
    10: vpmovzxbd (%rbx,%rcx,1),%xmm4
    11: vpmovzxbd 0x4(%rbx,%rcx,1),%xmm5
    12: vpmovzxbd 0x8(%rbx,%rcx,1),%xmm6
    13: vpmovzxbd 0xc(%rbx,%rcx,1),%xmm7
    14: add $0x10,%rcx
    15: cmp %rcx,%rax
    16: jne 10
    17: ret
"""
BTS_SET = """
    0: xor %edx,%edx
    1: bts %rdx,(%rdi)
    2: mov %rdx,%rcx
    3: lea 0x1(%rdx),%rdx
    4: cmp %rdx,%rbx
    5: jne 1
"""
BT_READ = """
    10: xor %esi,%esi
    11: bt %rdx,(%rdi)
    13: setb %sil
    13: add %esi,%eax
    14: mov %rdx,%rsi
    15: add $0x1,%rdx
    16: cmp %rsi,%rcx
    17: jne 10
    18: ret
"""
BLOCK_SET = """
    0: mov %edx,%ecx
    1: mov %esi,%edi
    2: add $0x1,%edx
    3: movslq %ecx,%rax
    4: shl %cl,%edi
    5: shr $0x5,%rax
    6: or %edi,(%r12,%rax,4)
    7: cmp %edx,%ebp
    8: jne 0
"""


def block_read(step):
    """GCC's read of one bit of a 32-bit block per trip, the counter advancing by `step`."""
    return """
    10: mov %%rcx,%%rsi
    11: mov %%r8d,%%edx
    12: shr $0x5,%%rsi
    13: shl %%cl,%%edx
    14: and (%%rdi,%%rsi,4),%%edx
    15: cmp $0x1,%%edx
    16: sbb $0xffffffff,%%eax
    17: add $0x%x,%%rcx
    18: cmp %%rcx,%%rbx
    19: jne 10
    20: ret
""" % step


# Clang's read of two bits of one block per load, each taken out by its own BT.
TWO_PER_LOAD = """
    10: mov %edx,%r9d
    11: shr $0x5,%r9d
    12: mov %edx,%r10d
    13: and $0x1e,%r10d
    14: mov (%rcx,%r9,4),%r9d
    15: xor %r11d,%r11d
    16: bt %r10d,%r9d
    17: setb %r11b
    18: inc %r10d
    19: bt %r10d,%r9d
    20: adc %r11d,%eax
    21: add $0x2,%edx
    22: cmp %edx,%r8d
    23: jne 10
    24: ret
"""


class Passes(unittest.TestCase):
    def test_kernels(self):
        cases = [
            # name, kernel, code, build, what a failure must say (None: no failure)
            ("memset and a byte loop", "runboolsetandget", FILL + BYTE_READ, "gcc", None),
            ("memset and a vector loop", "runucharsetandget", FILL + VECTOR_READ, "clang",
             None),
            ("one element read, no read loop", "runboolsetandget", FILL + """
                10: movzbl (%rdi),%eax
                11: ret""", "gcc", "no read pass"),
            ("no set pass", "runucharsetandget", """
                0: call 100 <kernel_calloc(unsigned long, unsigned long, char const*)>
                1: mov %rax,%rdx""" + BYTE_READ, "gcc", "no set pass"),
            ("memset of half the array", "runboolsetandget", FILL.replace(
                "4: mov %ebx,%edx", "4: mov %ebx,%edx\n    5: shr %edx") + BYTE_READ, "gcc",
             "fills None bytes"),
            ("memset with 0: a clear", "runboolsetandget",
             FILL.replace("mov $0x1,%esi", "xor %esi,%esi") + BYTE_READ, "gcc",
             "no set pass"),
            ("vector loop reading every other block", "runboolsetandget",
             FILL + VECTOR_READ.replace("add $0x10,%rcx", "add $0x20,%rcx"), "clang",
             "reads 16 elements per trip of 32"),
            ("BTS and BT of memory", "runintrinsicsetandget", BTS_SET + BT_READ, "gcc", None),
            ("BT of a register", "runintrinsicsetandget", BTS_SET + BT_READ.replace(
                "11: bt %rdx,(%rdi)", "11: mov (%rdi,%rsi,8),%r8\n    12: bt %rdx,%r8"),
             "gcc", "no read pass"),
            ("BTS of every other bit", "runintrinsicsetandget",
             BTS_SET.replace("lea 0x1(%rdx),%rdx", "lea 0x2(%rdx),%rdx") + BT_READ, "gcc",
             "set pass at 1 touches memory for 1 elements per trip of 2"),
            ("an OR into the block and a load of it", "runboostsetandget",
             BLOCK_SET + block_read(1), "gcc", None),
            ("every other bit read", "runboostsetandget", BLOCK_SET + block_read(2), "gcc",
             "reads 1 elements per trip of 2"),
            # GCC's code for a read pass indexed by a constant: the word and the mask
            # computed once, a load every trip, always of the same word.
            ("the same bit read on every trip", "runboostsetandget", BLOCK_SET + """
                10: mov %rsp,%rax
                11: xor %edx,%edx
                12: mov $0x1,%r8d
                13: mov (%rsp),%rdi
                14: xor %eax,%eax
                15: mov %edx,%ecx
                16: movslq %ecx,%r9
                17: shl %cl,%r8d
                18: shr $0x5,%r9
                20: mov (%rdi,%r9,4),%ecx
                21: and %r8d,%ecx
                22: cmp $0x1,%ecx
                23: mov %edx,%ecx
                24: sbb $0xffffffff,%eax
                25: add $0x1,%edx
                26: cmp %esi,%ecx
                27: jne 20
                28: ret""", "gcc", "reads the same element on every trip: 20: mov"),
            ("the same bit set on every trip", "runintrinsicsetandget",
             BTS_SET.replace("bts %rdx,(%rdi)", "bts %r8,(%rdi)") + BT_READ, "gcc",
             "sets or reads the same element on every trip: 1: bts"),
            ("a byte loop reading its first byte", "runboolsetandget", FILL + """
                10: movzbl (%rdi),%ecx
                11: add $0x1,%rdx
                12: add %ecx,%eax
                13: cmp %rdx,%rsi
                14: jne 10
                15: ret""", "gcc", "reads the same element on every trip"),
            ("every other bit read, Clang", "runboostsetandget", BLOCK_SET + block_read(2),
             "clang", "reads 1 elements per trip of 2"),
            ("two bits per load, Clang's intrinsics build", "runboostsetandget",
             BLOCK_SET + TWO_PER_LOAD, "clang-intrinsics", None),
            ("two bits per load, Clang with the read index concealed", "runboostsetandget",
             BLOCK_SET + TWO_PER_LOAD, "clang", "reads 1 elements per trip of 2"),
            ("two bits of every other pair, counted in trips", "runboostsetandget",
             BLOCK_SET + TWO_PER_LOAD.replace("add $0x2,%edx", "add $0x4,%edx").replace(
                 "22: cmp %edx,%r8d", "22: add $0xfffffffe,%r12d"), "clang-intrinsics",
             "reads 1 elements per trip of 4"),
            ("two bits per load, GCC", "runboostsetandget", BLOCK_SET + TWO_PER_LOAD, "gcc",
             "reads 1 elements per trip of 2"),
            ("two bits per load, std::bitset in the concealed build", "runstdsetandget",
             BLOCK_SET + TWO_PER_LOAD, "clang", "reads 1 elements per trip of 2"),
            ("set and read in one loop", "runboostsetandget", """
                0: mov %edx,%ecx
                1: mov %esi,%edi
                2: add $0x1,%edx
                3: movslq %ecx,%rax
                4: shl %cl,%edi
                5: shr $0x5,%rax
                6: or %edi,(%r12,%rax,4)
                7: mov (%r12,%rax,4),%r9d
                8: cmp %edx,%ebp
                9: jne 0
                a: ret""", "gcc", "sets and reads in one loop"),
            ("zeros stored", "runucharsetandget", """
                0: call 100 <kernel_calloc(unsigned long, unsigned long, char const*)>
                1: mov %rax,%rdx
                2: movb $0x0,(%rdx,%rcx,1)
                3: add $0x1,%rcx
                4: cmp %rcx,%rbx
                5: jne 2""" + BYTE_READ, "gcc", "no set pass"),
            ("a store loop of ones", "runucharsetandget", """
                0: call 100 <kernel_calloc(unsigned long, unsigned long, char const*)>
                1: mov %rax,%rdx
                2: movb $0x1,(%rdx,%rcx,1)
                3: add $0x1,%rcx
                4: cmp %rcx,%rbx
                5: jne 2""" + BYTE_READ, "gcc", None),
            ("a whole word stored at a time", "runstdsetandget", """
                0: movq $0xffffffffffffffff,(%rsp,%rax,8)
                1: add $0x1,%rax
                2: cmp $0x40000,%rax
                3: jne 0""" + block_read(1), "gcc", "no set pass"),
        ]
        for name, kernel, text, build, want in cases:
            with self.subTest(name):
                got = failures(kernel, text, build)
                if want is None:
                    self.assertEqual(got, [])
                else:
                    self.assertTrue(any(want in g for g in got), got)

    def test_windows_fill(self):
        # The arguments in RCX, RDX and R8; RDI and RSI survive the call of kernel_calloc.
        fill = """
            0: movslq %ecx,%rbx
            1: mov %rbx,%rcx
            2: call 100 <kernel_calloc(unsigned long long, unsigned long long, char const*)>
            3: mov %rax,%rcx
            4: mov %rbx,%r8
            5: mov $0x1,%edx
            6: call 200 <memset>
            7: mov %rax,%rdx"""
        self.assertEqual(failures("runboolsetandget", fill + BYTE_READ, fmt="pe"), [])
        # The same code read as System V: RCX is no argument there, and the call of
        # kernel_calloc may change it.
        got = failures("runboolsetandget", fill + BYTE_READ, fmt="elf")
        self.assertTrue(any("no set pass" in g for g in got), got)

    def test_widths(self):
        # Bytes one load or store covers, by its mnemonic and register.
        cases = [("movzbl", "(%rdx),%ecx", 1), ("vpmovzxbd", "(%rbx),%xmm4", 4),
                 ("vpmovzxbd", "(%rbx),%ymm4", 8), ("pmovzxbw", "(%rbx),%xmm1", 8),
                 ("movd", "(%rbx),%xmm3", 4), ("vmovdqu", "%ymm0,(%rax)", 32),
                 ("movb", "$0x1,(%rax)", 1), ("mov", "%rcx,(%rax)", 8),
                 ("vbroadcastss", "(%rdi,%rdx,4),%xmm12", 4)]
        for mnem, ops, want in cases:
            with self.subTest(mnem + " " + ops):
                self.assertEqual(passes.width(mnem, ops), want)

    def test_container(self):
        # A local of the frame or a constant is not the container; the stack indexed by
        # the bit's word is (std::bitset lives there).
        cases = [("(%rdi)", True), ("0x8(%rsp,%rdx,8)", True), ("-0x60(%rbp)", False),
                 ("0x10(%rsp)", False), ("0x8d1b8(%rip)", False), ("%rax", False)]
        for op, want in cases:
            with self.subTest(op):
                self.assertEqual(passes.in_container(op), want)


if __name__ == "__main__":
    unittest.main()
