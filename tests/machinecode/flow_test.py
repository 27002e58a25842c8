"""Loop depths from flow.py on small hand-written functions, in the layouts the compilers
produce: a loop entered at its condition, a self-loop, nested loops, and a block placed
after the return that jumps back into the loop (not a loop of its own)."""

import unittest

import flow


def fn(text):
    """'ADDR: mnemonic operands' lines; a jump's operand is its target address."""
    code = []
    for line in text.strip().split("\n"):
        adr, rest = line.split(":", 1)
        parts = rest.split(None, 1)
        ops = parts[1] if len(parts) > 1 else ""
        if parts[0].startswith("j") and not ops.startswith("*"):
            ops = "%s <f+0x0>" % ops
        code.append((int(adr, 16), parts[0], ops))
    return flow.Function(code)


class Depths(unittest.TestCase):
    def test_layouts(self):
        cases = [
            # name, code, {address: depth}
            ("straight", """
                0: mov $1,%eax
                1: ret""", {0x0: 0, 0x1: 0}),
            ("self-loop", """
                0: xor %eax,%eax
                1: add $1,%eax
                2: cmp $9,%eax
                3: jne 1
                4: ret""", {0x0: 0, 0x1: 1, 0x3: 1, 0x4: 0}),
            ("entered at its condition", """
                0: jmp 3
                1: add $1,%eax
                2: bsf %rcx,%rcx
                3: cmp $9,%eax
                4: jne 1
                5: ret""", {0x0: 0, 0x2: 1, 0x3: 1, 0x5: 0}),
            ("nested", """
                0: xor %eax,%eax
                1: xor %ecx,%ecx
                2: tzcnt %rdx,%rdx
                3: add $1,%ecx
                4: jne 2
                5: add $1,%eax
                6: jne 1
                7: ret""", {0x0: 0, 0x1: 1, 0x2: 2, 0x4: 2, 0x5: 1, 0x7: 0}),
            ("out-of-line block jumping back", """
                0: xor %eax,%eax
                1: test %rdx,%rdx
                2: js 8
                3: cvtsi2ss %rdx,%xmm0
                4: add $1,%eax
                5: cmp $9,%eax
                6: jne 1
                7: ret
                8: shr %rdx
                9: jmp 4""", {0x0: 0, 0x3: 1, 0x4: 1, 0x7: 0, 0x8: 1}),
            ("bottom-tested loop after the return", """
                0: jmp 4
                1: ret
                4: lzcnt %rdx,%rdx
                5: sub $1,%eax
                6: jne 4
                7: jmp 1""", {0x0: 0, 0x1: 0, 0x4: 1, 0x6: 1, 0x7: 0}),
        ]
        for name, text, want in cases:
            with self.subTest(name):
                f = fn(text)
                self.assertEqual({a: f.depth(a) for a in want}, want)

    def test_depth_through_calls(self):
        # A debug build's kernel calls its pass function, which calls the method per word.
        outer = fn("""
            10: call 20 <passes>
            11: ret""")
        passes = fn("""
            20: xor %eax,%eax
            21: xor %ecx,%ecx
            22: call 30 <scan>
            23: add $1,%ecx
            24: jne 22
            25: add $1,%eax
            26: jne 21
            27: ret""")
        scan = fn("""
            30: bsf %rdi,%rdi
            31: ret""")
        funcs = {0x10: outer, 0x20: passes, 0x30: scan}
        depths = {adr: d for _, _, adr, _, _, d in flow.walk(funcs, 0x10, lambda n, a: True)}
        self.assertEqual(depths[0x30], 2)
        self.assertEqual(depths[0x10], 0)
        # A call after the pass loop runs the method once per call, not once per word:
        # the callee walked from there shows at that depth, though the loop reached it first.
        after = fn("""
            40: call 20 <passes>
            41: call 30 <scan>
            42: ret""")
        funcs[0x40] = after
        hits = sorted(d for _, _, adr, _, _, d in flow.walk(funcs, 0x40, lambda n, a: True)
                      if adr == 0x30)
        self.assertEqual(hits, [0, 2])
        # A tail jump is followed like a call.
        funcs[0x50] = fn("""
            50: jmp 20 <passes>""")
        self.assertIn(0x30, {adr for _, _, adr, _, _, _ in
                             flow.walk(funcs, 0x50, lambda n, a: True)})
        # A callee that is not followed contributes nothing.
        self.assertNotIn(0x30, {adr for _, _, adr, _, _, _ in
                                flow.walk(funcs, 0x10, lambda n, a: n != "scan")})


if __name__ == "__main__":
    unittest.main()
