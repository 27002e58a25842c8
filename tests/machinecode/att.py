"""AT&T operand syntax as objdump prints it: operands, and the register family a
register operand belongs to."""

import re


def reg_family(op):
    """%rax, %eax, %ax, %al -> ax; %r8, %r8d -> r8; None for a memory operand."""
    op = op.strip()
    if not op.startswith("%"):
        return None
    r = op[1:]
    m = re.match(r"^r(\d+)[dwb]?$", r)
    if m:
        return "r" + m.group(1)
    if len(r) == 3 and r[0] in "re":
        r = r[1:]
    if r in ("al", "bl", "cl", "dl"):
        r = r[0] + "x"
    if r in ("sil", "dil", "bpl", "spl"):
        r = r[:2]
    return r


def operands(ops):
    """AT&T operands split at the commas outside brackets."""
    out, level, cur = [], 0, ""
    for ch in ops:
        if ch == "(":
            level += 1
        elif ch == ")":
            level -= 1
        if ch == "," and level == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    if cur:
        out.append(cur)
    return [o.strip() for o in out]
