"""disasm.chains on small hand-written word loops, in the forms the compilers emit: which
instructions wait for the previous word through their destination register."""

import unittest

from disasm import chains
from flow_test import fn


class Chains(unittest.TestCase):
    def test_word_loops(self):
        cases = [
            # name, code, addresses that chains() must report
            # GCC's de Bruijn loop with BLSI's output left free: BLSI folds the load and
            # writes %rdx, which the previous word's IMUL and SHR wrote last.
            ("blsi, load folded", """
                0: blsi (%rax),%rdx
                1: imul %r10,%rdx
                2: add $0x8,%rax
                3: shr $0x3a,%rdx
                4: add (%r11,%rdx,4),%esi
                5: cmp %rdi,%rax
                6: jne 0""", [0x0]),
            ("blsi over its source", """
                0: mov (%rax),%rdx
                1: blsi %rdx,%rdx
                2: imul %r10,%rdx
                3: add $0x8,%rax
                4: shr $0x3a,%rdx
                5: add (%r11,%rdx,4),%esi
                6: cmp %rdi,%rax
                7: jne 0""", []),
            ("blsmsk into the register its popcnt left", """
                0: blsmsk (%rax),%rdx
                1: popcnt %rdx,%rdx
                2: add $0x8,%rax
                3: lea -0x1(%rsi,%rdx,1),%esi
                4: cmp %rdi,%rax
                5: jne 0""", [0x0]),
            ("blsfill from another register", """
                0: mov (%rax),%rcx
                1: blsfill %rcx,%rdx
                2: xor %rcx,%rdx
                3: popcnt %rdx,%rdx
                4: add %edx,%esi
                5: add $0x8,%rax
                6: cmp %rdi,%rax
                7: jne 0""", [0x1]),
            # One word's BLSI writes the register the next word's BLSI writes over.
            ("blsi after blsi, unrolled", """
                0: mov (%rax),%rcx
                1: blsi %rcx,%rdx
                2: add %edx,%esi
                3: mov 0x8(%rax),%rcx
                4: blsi %rcx,%rdx
                5: add %edx,%esi
                6: add $0x10,%rax
                7: cmp %rdi,%rax
                8: jne 0""", [0x1, 0x4]),
            ("zeroed first", """
                0: xor %edx,%edx
                1: blsi (%rax),%rdx
                2: add %edx,%esi
                3: add $0x8,%rax
                4: cmp %rdi,%rax
                5: jne 0""", []),
            # ANDN writes its destination from its sources alone.
            ("andn writes afresh", """
                0: mov (%rax),%rcx
                1: andn %r9,%rcx,%rdx
                2: tzcnt (%rax),%rdx
                3: add %edx,%esi
                4: add $0x8,%rax
                5: cmp %rdi,%rax
                6: jne 0""", []),
            # A LEA or MOV that reads the register carries its old value on.
            ("lea of the register itself", """
                0: lea 0x1(%rdx),%rdx
                1: tzcnt (%rax),%rdx
                2: add %edx,%esi
                3: add $0x8,%rax
                4: cmp %rdi,%rax
                5: jne 0""", [0x1]),
            ("load addressed by the register", """
                0: mov (%r11,%rdx,8),%rdx
                1: bsf (%rax),%rdx
                2: add %edx,%esi
                3: add $0x8,%rax
                4: cmp %rdi,%rax
                5: jne 0""", [0x1]),
            ("bsf, load folded", """
                0: bsf (%rax),%r8
                1: add %r8d,%esi
                2: add $0x8,%rax
                3: cmp %rdi,%rax
                4: jne 0""", [0x0]),
        ]
        for name, text, want in cases:
            with self.subTest(name):
                got = [int(b.split(":")[0], 16) for b in chains(fn(text))]
                self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
