"""Checks of what a built korvel program's machine code executes: each kernel's
instructions against what tests/common/expect.py says its label promises, no value parked
on the stack, no chain through a destination register, the method inside the pass loop,
the range tests of runstdsetandget, the bit-array kernels' set and read passes
(passes.py), the timed region.

    disasm.py PROGRAM --id ID --cxx CXX [--count N] [--intrinsics] [--allow-spills K,...]
              [--objdump P]

The expectations come from tests/common/expect.py, never from registry/kernels.def: a
row that names the wrong method must not bring the machine code it is checked against along
with it.
"""

import argparse
import re
import sys

import expect
import flow
import passes
import slot
from att import operands, reg_family
from verdict import check, finish
from korvellib.facts.objdump import disassemble

NOEXT = {"lzcnt", "tzcnt", "blsi", "blsr", "blsmsk", "andn", "bextr", "blcfill", "blci",
         "blcic", "blcmsk", "blcs", "blsfill", "blsic", "t1mskc", "tzmsk", "shlx", "shrx",
         "sarx", "rorx", "bzhi", "pdep", "pext", "mulx"}
# A load from the 32-bit entries of debruijn_index, indexed by the product's top six bits.
TABLE_LOAD = re.compile(r"\((%r\w+)?,%r\w+,4\)")



def forbidden(k):
    """What kernel k's code must not contain: the extension instructions it is not named
    after, and the other methods' instructions (tests/common/expect.py)."""
    return (NOEXT - expect.named_insns(k)) | expect.forbidden_insns(k)


def base(mnem):
    """Mnemonic without AT&T's operand-size suffix."""
    m = mnem
    for known in ("popcnt", "lzcnt", "tzcnt", "blsi", "blsmsk", "blsr", "blsfill", "bsf",
                  "bsr", "imul", "shr", "bts", "bt", "cvtsi2ss", "vcvtsi2ss", "cvtsi2sd",
                  "vcvtsi2sd", "subpd", "vsubpd"):
        if m == known or (m.startswith(known) and m[len(known):] in ("q", "l", "w", "b", "x")):
            return known
    return m


def own(name):
    return not re.match(r"(std::|boost::|__|operator |_|\.|@)", name) and "@plt" not in name


def body(funcs, start):
    """The instructions of the function at `start` and of the functions of korvel's own
    it reaches (an unoptimised build calls its helpers instead of inlining them), as
    (mnemonic without its size suffix, operands): flow.walk's instructions."""
    return [(base(m), ops) for _, _, _, m, ops, _ in flow.walk(funcs, start, lambda n, a: own(n))]


def kernel_start(names, kernel):
    """The entry of the function `kernel`, not of a part the compiler split off from it
    (`runboostsetandget(int) [clone .cold]`)."""
    for n, adr in names.items():
        if n.split("(")[0] == kernel and "[clone" not in n:
            return adr
    return None


# --- what the code executes: timed region, register chains, loops ---------------------

# The instructions each lowest-set-bit kernel is named after, or that do its method's
# work; every one of them must run inside the loop that repeats per pass.
METHOD = {k: expect.named_insns(k) for k, e in expect.KERNELS.items()
          if e["method"] and expect.named_insns(k)}
# Instructions whose destination the processor may wait for: BSF keeps it for a zero
# source; LZCNT, TZCNT and POPCNT have a false dependency on several Intel cores; BSF,
# BLSI, BLSMSK and BLSR wait for it on AMD's Zen 5 (measured on one; ANDN does not).
# BLSFILL, of their family, cannot be measured here and is taken to wait as they do.
DEST_READ = {"bsf", "lzcnt", "tzcnt", "popcnt", "blsi", "blsmsk", "blsr", "blsfill"}


def fresh_write(mnem, ops, reg):
    """Whether the instruction writes `reg` without reading it, ending any chain through it."""
    o = operands(ops)
    if not o or reg_family(o[-1]) != reg:
        return False
    if mnem.startswith(("xor", "sub")) and len(o) == 2 and reg_family(o[0]) == reg:
        return True
    if mnem.startswith(("mov", "lea", "andn")):
        # Not where a source or an address names the register: `lea 0x1(%rdx),%rdx`
        # carries the old value on.
        read = {reg_family("%" + r) for r in re.findall(r"%(\w+)", ",".join(o[:-1]))}
        return reg not in read
    return False


def chains(f):
    """The instructions of DEST_READ in function `f` whose destination still holds an
    earlier result: neither the source register itself nor written afresh before them in
    their block."""
    bad = []
    for k in range(len(f.code)):
        adr, mnem, ops = f.code[k]
        if base(mnem) not in DEST_READ:
            continue
        o = operands(ops)
        dst = reg_family(o[-1])
        if len(o) == 2 and reg_family(o[0]) == dst:
            continue
        j, ok = k - 1, False
        while j >= 0 and f.block_of[f.code[j][0]] == f.block_of[adr]:
            if fresh_write(f.code[j][1], f.code[j][2], dst):
                ok = True
                break
            j -= 1
        if not ok:
            bad.append("%x: %s %s" % (adr, mnem, ops))
    return bad


def check_measure(a, funcs, names):
    """The timed region: RDTSC, the kernel called through its pointer, RDTSCP, CPUID, in
    one straight run inside the repetition loop, with no other call between them."""
    start = kernel_start(names, "measure")
    if not check(start is not None and start in funcs, "%s: no function measure" % a.id):
        return
    f = funcs[start]
    at = [k for k, (_, m, _) in enumerate(f.code) if m == "rdtsc"]
    if not check(len(at) == 1, "%s: measure has %d RDTSC, want 1" % (a.id, len(at))):
        return
    k0 = at[0]
    ends = [k for k in range(k0, len(f.code)) if f.code[k][1] == "cpuid"]
    if not check(bool(ends), "%s: measure has no CPUID after its RDTSC" % a.id):
        return
    region = f.code[k0:ends[0] + 1]
    seq = [m for _, m, ops in region if m.startswith(("call", "rdtsc", "cpuid"))]
    check(seq == ["rdtsc", "call", "rdtscp", "cpuid"],
          "%s: measure's timed region runs %s, want rdtsc, call, rdtscp, cpuid" % (a.id, seq))
    calls = [ops for _, m, ops in region if m.startswith("call")]
    check(all(c.startswith("*") for c in calls),
          "%s: measure calls %s between RDTSC and CPUID, want the kernel's pointer only"
          % (a.id, calls))
    jumps = [m for _, m, _ in region if flow.is_jump(m)]
    check(not jumps, "%s: measure's timed region branches (%s)" % (a.id, jumps))
    check(f.depth(region[0][0]) >= 1 and f.loops_of(region[0][0]) == f.loops_of(region[-1][0]),
          "%s: measure's timed region is not inside the repetition loop" % a.id)


def check_kernel_flow(a, k, funcs, start, count, debug):
    """No chain through a destination register; the method inside the pass loop; for
    runstdsetandget, the range test in its set loop and in its read loop."""
    walked = list(flow.walk(funcs, start, lambda name, adr: own(name)))
    bad = [b for f in {w[0]: w[1] for w in walked}.values() for b in chains(f)]
    check(not bad, "%s: %s waits for the previous word through a destination register: %s"
          % (a.id, k, bad[:3]))
    if k in METHOD:
        hits = [(base(m), d, lanes(m, ops)) for _, _, _, m, ops, d in walked
                if base(m) in METHOD[k]]
        check(bool(hits), "%s: %s executes none of %s" % (a.id, k, sorted(METHOD[k])))
        for m in sorted({h[0] for h in hits}):
            depths = [d for hm, d, _ in hits if hm == m]
            # Pass loop and word loop; a word loop unrolled whole is one level less, with
            # a copy of the method per word (a packed copy per two or four words).
            words = sum(n for hm, _, n in hits if hm == m)
            word = 1 if words >= 64 else 2
            check(min(depths) >= word, "%s: %s runs %s outside the pass loop (loop depths "
                  "%s, want at least %d)" % (a.id, k, m, sorted(set(depths)), word))
            if "shift_loop" in expect.KERNELS[k]["shape"]:
                check(max(depths) > word, "%s: %s has no shift loop inside its word loop"
                      % (a.id, k))
    if k == "runstdsetandget" and not debug:
        check_range_tests(a, funcs[start], count)
    if k in ("runboostsetandget", "runstdsetandget"):
        wide = [b for f in {w[0]: w[1] for w in walked}.values() for b in wide_masks(f)]
        check(not wide, "%s: %s sets or reads several bits with one mask: %s"
              % (a.id, k, wide[:3]))


def lanes(mnem, ops):
    """How many words one instruction works on: the packed double forms two per XMM and
    four per YMM register, every other instruction one."""
    if base(mnem) in ("subpd", "vsubpd"):
        return 4 if "%ymm" in ops else 2
    return 1


def wide_masks(f):
    """Masks of more than one bit shifted into place by the index (`mov $0x3,%r8d` then
    `shl %cl,%r8d`): two sets merged into one operation."""
    out = []
    for k, (adr, mnem, ops) in enumerate(f.code):
        o = operands(ops)
        if not (mnem.startswith("shl") and len(o) == 2 and o[0] == "%cl"):
            continue
        reg = reg_family(o[1])
        j = k - 1
        while j >= 0 and f.block_of[f.code[j][0]] == f.block_of[adr]:
            jm, jops = f.code[j][1], operands(f.code[j][2])
            if jops and reg_family(jops[-1]) == reg:
                m = re.match(r"^\$0x([0-9a-f]+)$", jops[0]) if jm.startswith("mov") else None
                if m and bin(int(m.group(1), 16)).count("1") > 1:
                    out.append("%x: %s %s" % (f.code[j][0], jm, f.code[j][2]))
                break
            j -= 1
    return out


def check_range_tests(a, f, count):
    """runstdsetandget compares the index with the bitset's size once per set and once
    per read: every innermost loop that touches a bit (a mask made by a variable shift,
    or a BT) tests the index as often as it touches one, so that neither a test hoisted
    before the loop nor one shared by two unrolled bits passes, nor a loop without any;
    and there are at least two such loops, its set loop and its read loop."""
    limits = ("$0x%x," % count, "$0x%x," % (count - 1))
    touching = 0
    for h, body in sorted(f.loops.items()):
        if any(h2 != h and f.loops[h2] < body for h2 in f.loops):
            continue  # only the innermost loops touch bits
        code = [(m, ops) for adr, m, ops in f.code if f.block_of[adr] in body]
        tests = sum(1 for m, ops in code if m.startswith("cmp") and ops.startswith(limits))
        bits = sum(1 for m, ops in code if (m.startswith("shl") and ops.startswith("%cl,"))
                   or base(m) == "bt")
        if not bits:
            continue
        touching += 1
        check(tests == bits, "%s: runstdsetandget's loop at %x touches %d bits per trip "
              "and tests the index against %d %d times" % (a.id, h, bits, count, tests))
    check(touching >= 2, "%s: runstdsetandget touches bits in %d loops, want its set loop "
          "and its read loop" % (a.id, touching))


# What reads the zero flag BSF sets, and what overwrites it first.
ZF_READERS = re.compile(r"^(cmov(n?e|n?z)|set(n?e|n?z)|j(n?e|n?z))[bwlq]?$")
FLAG_WRITERS = re.compile(r"^(add|adc|sub|sbb|cmp|test|and|or|xor|inc|dec|neg|sh[lr]|sa[lr]|"
                          r"ro[lr]|rc[lr]|i?mul|i?div|bsf|bsr|bt|popcnt|lzcnt|tzcnt|bls|andn|"
                          r"v?u?comis)")


def zero_tests(code):
    """The BSFs of `code` whose zero flag the code reads before anything overwrites it:
    the test for a zero word that scan_bsf0 makes and scan_bsf must not."""
    out = []
    for k, (m, ops) in enumerate(code):
        if m != "bsf":
            continue
        for m2, ops2 in code[k + 1:]:
            if ZF_READERS.match(m2):
                out.append("bsf %s; %s %s" % (ops, m2, ops2))
                break
            if FLAG_WRITERS.match(m2) or m2.startswith(("j", "call", "ret")):
                break
    return out


def check_shape(a, k, code):
    """What else the label's method shows in the code (expect.kernel)."""
    shape = expect.KERNELS[k]["shape"]
    if "zero_test" in shape:
        check(bool(zero_tests(code)), "%s: %s does not test BSF's zero flag" % (a.id, k))
    if "no_zero_test" in shape:
        found = zero_tests(code)
        check(not found, "%s: %s tests BSF's zero flag: %s" % (a.id, k, found[:2]))
    if "table_load" in shape:
        check(any(TABLE_LOAD.search(ops) for _, ops in code),
              "%s: %s has no indexed table load" % (a.id, k))
        check(any(m == "shr" and ops.startswith("$0x3a,") for m, ops in code),
              "%s: %s does not take the product's top six bits" % (a.id, k))
    if "bit_memory" in shape:
        for m in ("bts", "bt"):
            # The register form would test a bit of a register, not of the array.
            mem = [ops for mnem, ops in code if mnem == m and re.match(r"%\w+,.*\(", ops)]
            check(bool(mem), "%s: %s has no %s reg,(mem)" % (a.id, k, m))


def check_no_measurement(a, flows, names):
    """A program that prints the self-test table only: nothing main reaches reads the
    time-stamp counter, and main reaches neither the harness nor a kernel (the gdb check
    `entries` sees it enter none)."""
    start = kernel_start(names, "main")
    if not check(start is not None, "%s: no function main" % a.id):
        return
    walked = list(flow.walk(flows, start, lambda n, x: own(n)))
    check(len(walked) > 0, "%s: main has no code" % a.id)
    ticks = ["%x: %s" % (w[2], w[3]) for w in walked if w[3] in ("rdtsc", "rdtscp")]
    check(not ticks, "%s: main reaches %s, want no time-stamp read" % (a.id, ticks[:3]))
    timed = {kernel_start(names, k): k for k in list(expect.KERNELS) + ["measure"]}
    reached = sorted({timed[w[0]] for w in walked if w[0] in timed})
    check(not reached, "%s: main reaches %s" % (a.id, reached))
    print("%s: main reaches %d instructions, no time-stamp read, no kernel" % (a.id, len(walked)))


def kernel_code(a, flows, names, kernels):
    """(kernel, entry, its instructions, their mnemonics) for each kernel the program has;
    one it lacks is a failure."""
    for k in kernels:
        start = kernel_start(names, k)
        if not check(start is not None, "%s: no function %s" % (a.id, k)):
            continue
        code = body(flows, start)
        yield k, start, code, {m for m, _ in code}


def program_format(program):
    """pe for a Windows program, elf otherwise: the arguments' registers differ."""
    with open(program, "rb") as f:
        return "pe" if f.read(2) == b"MZ" else "elf"


def pass_checker(a, funcs):
    """check_passes for this program: its object format, the names of a static program's
    library slots, and the compiler family the kernels' shapes depend on."""
    fmt = program_format(a.program)
    plt = {}
    if fmt == "elf":
        tools = a.objdump[: -len("objdump")] if a.objdump.endswith("objdump") else ""
        plt = passes.plt_names(funcs, passes.static_plt(a.program, tools + "readelf",
                                                        tools + "nm"))
    build = expect.build_kind(a.cxx, a.intrinsics)
    return lambda k, flows, start: passes.check_passes(check, a.id, k, flows, start, fmt,
                                                       plt, build)


def cmd_disasm(a):
    d = expect.DELIVERABLES[a.id]
    funcs, names = disassemble(a.objdump, a.program)
    flows = flow.Functions(funcs)
    bitarray = pass_checker(a, funcs)
    if d["rev"] == 2:
        check_no_measurement(a, flows, names)
        return finish()
    flags = dict(ABM=True, BMI=True, TBM=True)
    kernels = [k for k in dict.fromkeys(expect.kernel_of(d, n) for n in expect.run_list(d, flags))]
    check(bool(kernels), "%s: no kernel to check" % a.id)
    if a.intrinsics:
        return disasm_intrinsics(a, d, flows, names, kernels, bitarray)
    allowed = set(a.allow_spills.split(",")) if a.allow_spills else set()
    for k, start, code, mnems in kernel_code(a, flows, names, kernels):
        for alts in expect.KERNELS[k]["named"]:
            check(bool(alts & mnems), "%s: %s has no %s" % (a.id, k, " or ".join(sorted(alts))))
        bad = mnems & forbidden(k)
        check(not bad, "%s: %s contains %s" % (a.id, k, sorted(bad)))
        if not d["debug"] and k not in expect.BITARRAY and k != "runboost":
            # Nothing but the method per word: no value parked on the stack and read back,
            # in a general or a vector register. Windows keeps XMM6-XMM15 across calls: a
            # kernel that uses them saves them in its prologue, which holds nothing but
            # pushes, the stack allocation and those saves.
            callee_saved = r"%xmm([6-9]|1[0-5]),"
            prologue = 0
            for m, ops in code:
                if not (m.startswith("push") or (m.startswith("sub") and ops.endswith(",%rsp"))
                        or (m.startswith(("mov", "vmov")) and re.match(callee_saved, ops))):
                    break
                prologue += 1
            spills = [ops for i, (m, ops) in enumerate(code)
                      if m.startswith(("mov", "vmov"))
                      and re.search(r",-?(0x[0-9a-f]+)?\(%r[sb]p\)$", ops)
                      and not (i < prologue and re.match(callee_saved, ops))]
            if k in allowed and spills:
                print("%s: %s stores to the stack, a known property of this build: %s"
                      % (a.id, k, spills[:3]))
            else:
                check(not spills, "%s: %s stores to the stack: %s" % (a.id, k, spills[:3]))
        check_shape(a, k, code)
        check_kernel_flow(a, k, flows, start, d["count"] if a.count is None else a.count,
                          d["debug"])
        if k in expect.BITARRAY and not d["debug"]:
            bitarray(k, flows, start)
    check_measure(a, flows, names)
    print("%s: checked %d kernels" % (a.id, len(kernels)))
    return finish()


# --- builds of the intrinsics branch ----------------------------------------------------

# The extension instructions: whatever compiles the intrinsics, each one is what its
# intrinsic stands for.
EXTENSIONS = {"lzcnt", "tzcnt", "blsi", "blsmsk", "blsfill"}

# What Clang, compiling the intrinsics as plain operations, was seen to make of them:
# (kernel, instruction, unoptimised build) -> what it does instead. Reported, not failed:
# these are Clang's, and cl.exe emits each intrinsic as written.
CLANG_REWRITES = {
    ("rundebruijn_bmi", "blsi", True): "unoptimised Clang computes v & -v",
    ("runpopcnt_bmi", "blsmsk", True): "unoptimised Clang computes v ^ (v - 1)",
    ("runpopcnt_tbm", "blsfill", False):
        "Clang turns the popcount of BLSFILL(v) ^ v into a count of trailing zeros",
}


def disasm_intrinsics(a, d, flows, names, kernels, bitarray):
    """What holds for a build of the intrinsics branch whatever compiles it: the bit-test
    intrinsics are the memory forms of BTS and BT, the counter reads and the serialising
    CPUID are in measure's timed region, and each kernel named after an extension
    instruction has it, and each bit-array kernel sets and reads every element once.
    Clang, which stands in for cl.exe here, treats the other intrinsics as plain
    operations and may rewrite them; cl.exe's own code is not seen."""
    for k, start, code, mnems in kernel_code(a, flows, names, kernels):
        for m in sorted(expect.named_insns(k) & EXTENSIONS):
            why = CLANG_REWRITES.get((k, m, d["debug"]))
            if why and m not in mnems:
                print("%s: %s has no %s: %s" % (a.id, k, m, why))
                continue
            check(m in mnems, "%s: %s has no %s" % (a.id, k, m))
        if "bit_memory" in expect.KERNELS[k]["shape"]:
            check_shape(a, k, code)
        if k in expect.BITARRAY and not d["debug"]:
            bitarray(k, flows, start)
    check_measure(a, flows, names)
    print("%s: checked %d kernels (intrinsics)" % (a.id, len(kernels)))
    return finish()


def main():
    slot.pin_to_slot()
    s = argparse.ArgumentParser()
    s.add_argument("program")
    s.add_argument("--objdump", default="objdump")
    s.add_argument("--id", required=True)
    s.add_argument("--count", type=int, help="the element count it was built with")
    s.add_argument("--cxx", required=True, help="the compiler command that built it: the "
                   "bit-array kernels' shapes depend on its family")
    s.add_argument("--intrinsics", action="store_true",
                   help="a build of the intrinsics branch: only what holds for any compiler")
    s.add_argument("--allow-spills", help="kernels, comma-separated, whose stack stores are "
                   "reported instead of failing: a known property of the build")
    return cmd_disasm(s.parse_args())


if __name__ == "__main__":
    sys.exit(main())
