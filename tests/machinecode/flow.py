"""The control flow of a function as objdump shows it: basic blocks, natural loops, and
how deep in loops each instruction runs, through the calls of korvel's own functions.

A loop is found from the code's structure, not from its layout: a back edge is a jump to
a block that dominates the jumping block, and the loop is every block that reaches the
back edge without passing its header. A rotated, peeled or out-of-line-branched loop is
the same loop wherever the compiler placed its blocks.
"""

import re

TARGET = re.compile(r"^([0-9a-f]+) <([^>]+)>")


def is_jump(mnem):
    return mnem.startswith("j")


def jump_target(ops):
    m = TARGET.match(ops)
    return int(m.group(1), 16) if m else None


class Function:
    """`code`: list of (address, mnemonic, operands) in address order."""

    def __init__(self, code):
        self.code = code
        self.index = {adr: k for k, (adr, _, _) in enumerate(code)}
        self._blocks()
        self._loops()

    def _blocks(self):
        code = self.code
        starts = {code[0][0]} if code else set()
        for k, (adr, mnem, ops) in enumerate(code):
            if is_jump(mnem) or mnem.startswith("ret"):
                if k + 1 < len(code):
                    starts.add(code[k + 1][0])
                t = jump_target(ops) if is_jump(mnem) else None
                if t in self.index:
                    starts.add(t)
        self.starts = sorted(starts)
        self.block_of = {}
        b = None
        for adr, _, _ in code:
            if adr in starts:
                b = adr
            self.block_of[adr] = b
        self.succ = {s: set() for s in self.starts}
        for k, (adr, mnem, ops) in enumerate(code):
            last = k + 1 == len(code) or code[k + 1][0] in starts
            if not last:
                continue
            b = self.block_of[adr]
            nxt = code[k + 1][0] if k + 1 < len(code) else None
            if is_jump(mnem):
                t = jump_target(ops)
                if t in self.index:
                    self.succ[b].add(t)
                if mnem != "jmp" and nxt is not None:
                    self.succ[b].add(nxt)
            elif not mnem.startswith(("ret", "ud2", "hlt")) and nxt is not None:
                self.succ[b].add(nxt)

    def _dominators(self):
        entry = self.starts[0]
        reach, todo = {entry}, [entry]
        while todo:
            for s in self.succ[todo.pop()]:
                if s not in reach:
                    reach.add(s)
                    todo.append(s)
        pred = {b: set() for b in reach}
        for b in reach:
            for s in self.succ[b]:
                pred[s].add(b)
        dom = {b: set(reach) for b in reach}
        dom[entry] = {entry}
        changed = True
        while changed:
            changed = False
            for b in sorted(reach):
                if b == entry:
                    continue
                new = set.intersection(*(dom[p] for p in pred[b])) | {b} if pred[b] else {b}
                if new != dom[b]:
                    dom[b], changed = new, True
        return dom, pred

    def _loops(self):
        """self.loops: header -> set of blocks of its natural loop."""
        self.loops = {}
        if not self.starts:
            return
        dom, pred = self._dominators()
        for b in dom:
            for h in self.succ[b]:
                if h in dom and h in dom[b]:
                    # The header's own predecessors lie outside, unless they reach it
                    # through the back edge: the walk never starts from the header.
                    body, todo = {h, b}, [b] if b != h else []
                    while todo:
                        for p in pred[todo.pop()]:
                            if p not in body:
                                body.add(p)
                                todo.append(p)
                    self.loops.setdefault(h, set()).update(body)

    def depth(self, adr):
        """How many loops the instruction at `adr` lies in."""
        b = self.block_of[adr]
        return sum(1 for body in self.loops.values() if b in body)

    def loops_of(self, adr):
        """The headers of the loops the instruction at `adr` lies in."""
        b = self.block_of[adr]
        return {h for h, body in self.loops.items() if b in body}


class Functions:
    """Address -> Function, each analysed when first asked for."""

    def __init__(self, raw):
        self.raw, self.done = raw, {}

    def __contains__(self, adr):
        return adr in self.raw

    def __getitem__(self, adr):
        if adr not in self.done:
            self.done[adr] = Function(self.raw[adr])
        return self.done[adr]


def walk(funcs, start, follow, depth=0, limit=6, done=None, path=()):
    """Every instruction of the function at `start` and of the functions it reaches that
    `follow(name, address)` accepts, by a call or a tail jump, as (function start,
    Function, address, mnemonic, operands, loop depth counted from `start`: the callee's
    own depth plus the depth of the call).

    A function reached at several depths is walked at each of them, so that a call of the
    method after the pass loop shows as well as the one inside it; at one depth it is
    walked once (`done`). A call back into a function on the way (`path`) is not
    followed, and the walk goes at most `limit` functions deep."""
    done = set() if done is None else done
    if (start, depth) in done or start in path or start not in funcs or limit == 0:
        return
    done.add((start, depth))
    f = funcs[start]
    for adr, mnem, ops in f.code:
        d = depth + f.depth(adr)
        yield start, f, adr, mnem, ops, d
        if not mnem.startswith(("call", "jmp")):
            continue
        m = TARGET.match(ops)
        if not m:
            continue
        target = int(m.group(1), 16)
        if target in f.index or not follow(m.group(2), target):
            continue  # a jump inside the function, or a callee not followed
        yield from walk(funcs, target, follow, d, limit - 1, done, path + (start,))
