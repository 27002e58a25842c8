"""The set pass and the read pass of a bit-array kernel in its machine code.

Every innermost loop that touches the kernel's container is measured: how many elements
one trip covers (the step of the loop's counter) and how many elements its stores and its
loads of the container cover in that trip. A pass touches memory once per element when
the two agree. tests/common/expect.py (PASSES) says, per kernel and compiler, which instructions
set and read an element and which other shapes are the compiler's own and still a pass.
"""

import re
import subprocess

import expect
import flow
from att import operands, reg_family

# A memory operand in AT&T syntax: displacement(base,index,scale).
MEM = re.compile(r"^(?:%[a-z]s:)?(-?(?:0x)?[0-9a-f]+)?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\)$")

# Argument registers and what a call may change, per object format.
ARGS = {"elf": ("di", "si", "dx"), "pe": ("cx", "dx", "r8")}
CLOBBERED = {"elf": {"ax", "cx", "dx", "si", "di", "r8", "r9", "r10", "r11"},
             "pe": {"ax", "cx", "dx", "r8", "r9", "r10", "r11"}}


def memory(op):
    """(base, index) of a memory operand, None for anything else."""
    m = MEM.match(op.strip())
    return (m.group(2), m.group(3)) if m else None


def in_container(op):
    """Whether a memory operand can address the kernel's container: not a constant
    (RIP-relative) and not a local of the frame (the stack or frame pointer with no
    index). The std::bitset lives on the stack, but always indexed by the bit's word."""
    m = memory(op)
    if m is None:
        return False
    base, index = m
    if base == "%rip":
        return False
    return not (index is None and base in ("%rsp", "%rbp", "%esp", "%ebp"))


def reg_bytes(op):
    """The width of a register operand in bytes, None for anything else."""
    op = op.strip()
    if op.startswith("%ymm"):
        return 32
    if op.startswith("%xmm"):
        return 16
    m = re.match(r"^%r(\d+)([dwb]?)$", op)
    if m:
        return {"": 8, "d": 4, "w": 2, "b": 1}[m.group(2)]
    if re.match(r"^%r[a-z]{2}$", op):
        return 8
    if re.match(r"^%e[a-z]{2}$", op):
        return 4
    if re.match(r"^%[a-d]l$|^%[a-d]h$|^%(sil|dil|bpl|spl)$", op):
        return 1
    if re.match(r"^%[a-z]{2}$", op):
        return 2
    return None


SUFFIX = {"b": 1, "w": 2, "l": 4, "q": 8}
# Loads that widen their source: the source's element size from the mnemonic.
WIDEN = re.compile(r"^v?pmov[sz]x([bwd])([wdq])$")
ELEMENT = {"b": 1, "w": 2, "d": 4, "q": 8}
FIXED = {"movd": 4, "vmovd": 4, "movq": 8, "vmovq": 8, "movss": 4, "vmovss": 4,
         "vbroadcastss": 4, "vpbroadcastd": 4, "vpbroadcastb": 1, "vpbroadcastw": 2,
         "vpbroadcastq": 8, "vbroadcastsd": 8}


def width(mnem, ops):
    """How many bytes the memory operand of one instruction covers."""
    o = operands(ops)
    regs = [x for x in o if x.startswith("%")]
    m = WIDEN.match(mnem)
    if m:
        dest = reg_bytes(regs[-1]) if regs else 16
        return dest // ELEMENT[m.group(2)] * ELEMENT[m.group(1)]
    if mnem in FIXED:
        return FIXED[mnem]
    m = re.match(r"^mov[sz]([bwl])[wlq]$", mnem)
    if m:
        return SUFFIX[m.group(1)]
    sizes = [reg_bytes(x) for x in regs if reg_bytes(x)]
    if sizes:
        return max(sizes)
    return SUFFIX.get(mnem[-1], 1)


def is_bt(mnem):
    return mnem in ("bt", "btw", "btl", "btq")


def accesses(mnem, ops):
    """(stores, loads): the container operands the instruction writes and reads."""
    if mnem.startswith(("lea", "nop", "prefetch", "j", "call")):
        return [], []
    o = operands(ops)
    mems = [x for x in o if in_container(x)]
    if not mems:
        return [], []
    last = o[-1]
    if last in mems and not (mnem.startswith(("cmp", "test")) or is_bt(mnem)):
        # A store, or a read-modify-write (OR, BTS) of memory.
        return [last], [x for x in mems if x != last]
    return [], mems


def touches(kind, mnem, ops):
    """(elements set, elements read) by one instruction, for a kernel whose PASSES
    entry is `kind`."""
    stores, loads = accesses(mnem, ops)
    o = operands(ops)
    if kind["unit"] == "byte":
        w = width(mnem, ops)
        # A constant stored is the value of true, 1; a store of 0 sets nothing.
        if stores and o[0].startswith("$") and int(o[0][1:], 0) != 1:
            stores = []
        return len(stores) * w, len(loads) * w
    s = r = 0
    if stores and re.sub(r"[bwlq]$", "", mnem) in kind["set"]:
        # The bit index in a register: `bts $3,(%rdi)` would set one fixed bit.
        if kind["set"] != {"bts"} or reg_family(o[0]):
            s = 1
    if loads:
        base = "bt" if is_bt(mnem) else "load"
        if base in kind["read"] and (base != "bt" or reg_family(o[0])):
            r = 1
    return s, r


def extractions(mnem, ops):
    """Bits one instruction takes out of a register by a variable position: BT of a
    register, a shift by CL, a vector shift by a register count (one lane each; a
    per-lane shift counts its lanes)."""
    o = operands(ops)
    if is_bt(mnem) and len(o) == 2 and reg_family(o[0]) and reg_family(o[1]):
        return 1
    if re.match(r"^(sh[lr]|sa[lr])[bwlq]?$", mnem) and len(o) == 2 and o[0] == "%cl":
        return 1
    if re.match(r"^v?ps[rl][la][wdq]$", mnem) and o and o[0].startswith("%xmm"):
        return 1
    m = re.match(r"^vps[rl][la]v([dq])$", mnem)
    if m and o:
        return (reg_bytes(o[-1]) or 16) // ELEMENT[m.group(1)]
    return 0


def writes(mnem, ops):
    """The register families an instruction writes."""
    if mnem.startswith(("cmp", "test", "j", "push", "nop", "call", "ret")) or is_bt(mnem):
        return set()
    if mnem in ("cltq", "cwtl"):
        return {"ax"}
    if mnem in ("cqto", "cltd"):
        return {"dx"}
    o = operands(ops)
    out = set()
    if o and reg_family(o[-1]):
        out.add(reg_family(o[-1]))
    if mnem.startswith("xchg") and o and reg_family(o[0]):
        out.add(reg_family(o[0]))
    if re.match(r"^i?(mul|div)[bwlq]?$", mnem) and len(o) == 1:
        out |= {"ax", "dx"}
    return out


def increment(mnem, ops, fam):
    """The constant an instruction adds to register family `fam`, or None."""
    o = operands(ops)
    if mnem.startswith("inc") and len(o) == 1:
        return 1
    if mnem.startswith("dec") and len(o) == 1:
        return -1
    if mnem.startswith(("add", "sub")) and len(o) == 2:
        m = re.match(r"^\$(-?0x[0-9a-f]+|-?\d+)$", o[0])
        if m:
            # objdump prints a negative immediate in the operand's width: 0xfffffff8.
            v, bits = int(m.group(1), 0), 8 * (reg_bytes(o[1]) or 8)
            if v >= 1 << (bits - 1):
                v -= 1 << bits
            return v if mnem.startswith("add") else -v
    if mnem.startswith("lea") and len(o) == 2:
        m = memory(o[0])
        disp = re.match(r"^(-?(?:0x)?[0-9a-f]+)?\(", o[0])
        if m and m[1] is None and reg_family(m[0]) == fam:
            return int(disp.group(1), 16) if disp.group(1) else 0
    return None


def copy_source(mnem, ops):
    """The register family a plain copy reads (`mov %edx,%ecx`, `movslq %ecx,%rax`,
    `lea 0x1(%rdx),%rcx` with its offset), as (family, offset), or None."""
    o = operands(ops)
    if len(o) != 2:
        return None
    if re.match(r"^mov(l|q|slq|zbl|zwl)?$", mnem) and reg_family(o[0]):
        return reg_family(o[0]), 0
    if mnem.startswith("lea"):
        m = memory(o[0])
        disp = re.match(r"^(-?(?:0x)?[0-9a-f]+)?\(", o[0])
        if m and m[1] is None and reg_family(m[0]):
            return reg_family(m[0]), int(disp.group(1), 16) if disp.group(1) else 0
    return None


def inductions(code):
    """Register family -> what it advances by per trip: a register only ever advanced by
    constants, or a copy, written once, of such a register."""
    w = {}
    for _, mnem, ops in code:
        for fam in writes(mnem, ops):
            w.setdefault(fam, []).append((mnem, ops))
    step = {}
    for fam, ws in w.items():
        incs = [increment(m, ops, fam) for m, ops in ws]
        if all(i is not None for i in incs) and sum(incs):
            step[fam] = sum(incs)
    changed = True
    while changed:
        changed = False
        for fam, ws in w.items():
            if fam in step or len(ws) != 1:
                continue
            src = copy_source(*ws[0])
            if src and src[0] in step and src[0] != fam:
                step[fam] = step[src[0]]
                changed = True
    return step


def counter_step(code):
    """How many elements one trip of the loop covers: how far its fastest counter
    advances. A loop may also count its trips (Clang counts down the iterations it has
    left); the index that addresses the elements advances at least as fast, and faster
    when the loop skips elements."""
    steps = {abs(s) for s in inductions(code).values()}
    return max(steps) if steps else None


def innermost(f):
    """The instructions of each innermost loop of Function f: {header: code}."""
    out = {}
    for h, body in f.loops.items():
        if any(h2 != h and f.loops[h2] < body for h2 in f.loops):
            continue
        out[h] = [c for c in f.code if f.block_of[c[0]] in body]
    return out


def same_element(mnem, ops, written):
    """Whether an access of the container reaches the same element on every trip: no
    register of its address, nor the bit index of a BT or BTS of memory, is one the loop
    changes. A read pass whose index was computed once before its loop still loads once
    per trip, but always the same word."""
    o = operands(ops)
    regs = set()
    if (is_bt(mnem) or re.match(r"^bts[wlq]?$", mnem)) and o and reg_family(o[0]):
        regs.add(reg_family(o[0]))
    for x in o:
        if in_container(x):
            regs |= {reg_family(r) for r in memory(x) if r}
    return not regs & written


def measure_loop(kind, code):
    """What one trip of a loop does to the container: elements set, elements read,
    container loads, bits taken out of registers, the elements it covers, and the
    accesses that set or read the same element on every trip."""
    s = r = loads = bits = 0
    fixed = []
    written = set()
    for _, mnem, ops in code:
        written |= writes(mnem, ops)
    for adr, mnem, ops in code:
        ds, dr = touches(kind, mnem, ops)
        s, r = s + ds, r + dr
        if (ds or dr) and same_element(mnem, ops, written):
            fixed.append("%x: %s %s" % (adr, mnem, ops))
        loads += len(accesses(mnem, ops)[1])
        bits += extractions(mnem, ops)
    return dict(set=s, read=r, loads=loads, bits=bits, step=counter_step(code), fixed=fixed)


# --- the fill: a call of memset ----------------------------------------------------------

def static_plt(program, readelf, nm):
    """PLT slot address -> name, for a static ELF program whose library calls go through
    IRELATIVE slots (objdump names them `_init+0x90`): the slot's resolver, named by nm
    (`i memset`). Empty for anything else."""
    rel = subprocess.run([readelf, "-rW", program], capture_output=True, text=True,
                         check=True).stdout
    slots = {}
    for line in rel.split("\n"):
        p = line.split()
        if len(p) >= 4 and p[2] == "R_X86_64_IRELATIVE":
            slots[int(p[0], 16)] = int(p[3], 16)
    if not slots:
        return {}
    syms = subprocess.run([nm, program], capture_output=True, text=True).stdout
    by_adr = {}
    # The indirect function's own name before its resolver's (memset, memset_ifunc).
    for types in ("i", "TtW"):
        for line in syms.split("\n"):
            p = line.split()
            if len(p) == 3 and p[1] in types:
                by_adr.setdefault(int(p[0], 16), p[2])
    return {slot: by_adr.get(resolver) for slot, resolver in slots.items()}


def plt_names(raw, slots):
    """Stub address -> the function its slot holds, from the stubs' `jmp *d(%rip)`."""
    out = {}
    if not slots:
        return out
    for code in raw.values():
        for k, (adr, mnem, ops) in enumerate(code[:-1]):
            m = re.match(r"^\*(0x[0-9a-f]+)\(%rip\)$", ops)
            if mnem == "jmp" and m:
                name = slots.get(code[k + 1][0] + int(m.group(1), 16))
                if name:
                    out[adr] = name
    return out


def callee(ops, plt):
    """The name a call goes to, without @plt or a Microsoft decoration's tail."""
    t = flow.TARGET.match(ops)
    if not t:
        return None
    adr, name = int(t.group(1), 16), t.group(2)
    name = plt.get(adr, name)
    return name.split("@plt")[0]


def fills(f, fmt, plt):
    """Each memset that function f calls, with what its arguments hold: the kernel's
    element count ("vn", its first argument), the array kernel_calloc returned ("array"),
    a constant, or None. Followed in address order from the entry through register
    copies, which is how these kernels' straight-line starts are laid out."""
    val = {ARGS[fmt][0]: "vn"}
    out = []
    for adr, mnem, ops in f.code:
        o = operands(ops)
        if mnem.startswith("call"):
            name = callee(ops, plt)
            if name == "memset":
                out.append((adr, tuple(val.get(r) for r in ARGS[fmt])))
            for r in CLOBBERED[fmt]:
                val.pop(r, None)
            if name and "kernel_calloc" in name:
                val["ax"] = "array"
            continue
        if len(o) == 2 and reg_family(o[1]):
            dst = reg_family(o[1])
            src = copy_source(mnem, ops)
            imm = re.match(r"^\$(0x[0-9a-f]+|\d+)$", o[0])
            if src and src[1] == 0 and not mnem.startswith("lea"):
                val[dst] = val.get(src[0])
                continue
            if mnem.startswith("mov") and imm:
                val[dst] = int(imm.group(1), 0)
                continue
            if mnem.startswith("xor") and reg_family(o[0]) == dst:
                val[dst] = 0
                continue
        for fam in writes(mnem, ops):
            val.pop(fam, None)
    return out


# --- the check ---------------------------------------------------------------------------

def describe(m):
    return "%s elements set, %s read, %d loads per trip of %s elements" % (
        m["set"], m["read"], m["loads"], m["step"])


def check_passes(check, pid, k, funcs, start, fmt, plt, build):
    """Kernel k's set pass and read pass (expect.PASSES) in the program `pid`, whose
    kernels compiler `build` made (expect.build_kind)."""
    kind = expect.PASSES[k]
    set_ok = read_ok = False
    seen = []
    # The kernel's own function: an optimised build inlines everything of korvel's into it.
    f = funcs[start]
    for h, code in sorted(innermost(f).items()):
        m = measure_loop(kind, code)
        if not (m["set"] or m["read"]):
            if m["loads"]:
                seen.append("loop at %x: %s" % (h, describe(m)))
            continue
        seen.append("loop at %x: %s" % (h, describe(m)))
        if not check(m["step"] is not None, "%s: %s: the loop at %x has no counter that "
                     "says how many elements a trip covers" % (pid, k, h)):
            continue
        check(not (m["set"] and m["read"]), "%s: %s sets and reads in one loop at %x "
              "(%s)" % (pid, k, h, describe(m)))
        if not check(not m["fixed"], "%s: %s's loop at %x sets or reads the same element on "
                     "every trip: %s" % (pid, k, h, "; ".join(m["fixed"]))):
            continue
        if m["set"]:
            ok = check(m["set"] == m["step"], "%s: %s's set pass at %x touches memory "
                       "for %s elements per trip of %s, want one store per element"
                       % (pid, k, h, m["set"], m["step"]))
            set_ok = set_ok or ok
        if m["read"]:
            if m["read"] == m["step"]:
                read_ok = True
                continue
            why = kind["block_read"].get(build)
            if why and m["bits"] == m["step"] and m["loads"] * kind["block"] >= m["step"]:
                print("%s: %s's read loop at %x makes %d load(s) for %s bits, each bit "
                      "taken out on its own: %s" % (pid, k, h, m["loads"], m["step"], why))
                read_ok = True
                continue
            check(False, "%s: %s's read pass at %x reads %s elements per trip of %s, "
                  "want one load per element (%s)" % (pid, k, h, m["read"], m["step"],
                                                       describe(m)))
    if "fill" in kind["shapes"]:
        for adr, (array, value, count) in fills(funcs[start], fmt, plt):
            if value != 1:
                continue  # a clear, not the set pass
            ok = check(array == "array" and count == "vn",
                       "%s: %s's memset at %x fills %s bytes of %s with 1, want vn bytes of "
                       "its array" % (pid, k, adr, count, array))
            set_ok = set_ok or ok
    shapes = " or ".join(sorted(kind["shapes"]))
    check(set_ok, "%s: %s has no set pass (%s): %s" % (pid, k, shapes, seen or "no loop"))
    check(read_ok, "%s: %s has no read pass: %s" % (pid, k, seen or "no loop"))
