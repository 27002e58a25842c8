"""BLSFILL, decoded from its XOP encoding and carried out, for processors without TBM.

    8F  RXB.mmmmm  W.vvvv.L.pp  01  ModRM(reg = 2) [SIB] [disp]

map 9 (mmmmm = 01001), opcode 0x01, ModRM.reg = 2; R, X, B and vvvv are stored inverted;
vvvv names the destination register, ModRM.rm (with B, and X for a SIB index) the
source, a register or memory; W = 1 for 64-bit operands, W = 0 for 32-bit ones, whose
result is zero-extended into the destination. L and pp are 0. The result is
src | (src - 1); CF is set for a zero source, ZF and SF follow the result, OF is
cleared.
"""

REGS = ["rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
        "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"]

CF, ZF, SF, OF = 1 << 0, 1 << 6, 1 << 7, 1 << 11


class NotBlsfill(Exception):
    """The bytes are not a BLSFILL this module carries out."""


class Insn:
    """One decoded BLSFILL: its length, destination register, operand width in bits,
    and its source: a register name, or memory as (base, index, scale, disp) with base
    "rip" for a RIP-relative operand (disp then counts from the next instruction)."""

    def __init__(self, length, dest, width, reg=None, mem=None):
        self.length, self.dest, self.width, self.reg, self.mem = length, dest, width, reg, mem

    def __repr__(self):
        return "Insn(%d, %s, %d, reg=%r, mem=%r)" % (self.length, self.dest, self.width,
                                                     self.reg, self.mem)


def signed(value, bits):
    return value - (1 << bits) if value & (1 << (bits - 1)) else value


MAX_LENGTH = 10  # XOP prefix 3, opcode, ModRM, SIB, disp32


def decode(code):
    """Decodes the BLSFILL at the start of `code` (bytes); raises NotBlsfill."""
    code = bytes(code)
    if len(code) < 5 or code[0] != 0x8F:
        raise NotBlsfill("no XOP prefix: %s" % code[:5].hex())
    rxb, wvlp, opcode, modrm = code[1], code[2], code[3], code[4]
    if rxb & 0x1F != 9 or opcode != 0x01 or (modrm >> 3) & 7 != 2 or wvlp & 0x07:
        raise NotBlsfill("not BLSFILL: %s" % code[:5].hex())
    x = 0 if rxb & 0x40 else 8
    b = 0 if rxb & 0x20 else 8
    width = 64 if wvlp & 0x80 else 32
    dest = REGS[(~wvlp >> 3) & 0xF]
    mod, rm = modrm >> 6, modrm & 7
    if mod == 3:
        return Insn(5, dest, width, reg=REGS[rm | b])
    at = 5
    base, index, scale = None, None, 1
    if rm == 4:
        if len(code) < 6:
            raise NotBlsfill("cut off before the SIB byte")
        sib = code[5]
        at = 6
        scale = 1 << (sib >> 6)
        if ((sib >> 3) & 7) | x != 4:
            index = REGS[((sib >> 3) & 7) | x]
        if sib & 7 == 5 and mod == 0:
            disp_size = 4
        else:
            base = REGS[(sib & 7) | b]
            disp_size = {0: 0, 1: 1, 2: 4}[mod]
    elif rm == 5 and mod == 0:
        base, disp_size = "rip", 4
    else:
        base = REGS[rm | b]
        disp_size = {0: 0, 1: 1, 2: 4}[mod]
    if len(code) < at + disp_size:
        raise NotBlsfill("cut off in the displacement")
    disp = signed(int.from_bytes(code[at:at + disp_size], "little"), 8 * disp_size) \
        if disp_size else 0
    return Insn(at + disp_size, dest, width, mem=(base, index, scale, disp))


def address(insn, reg, pc):
    """The source operand's address; reg(name) reads a 64-bit register."""
    base, index, scale, disp = insn.mem
    a = disp
    if base == "rip":
        a += pc + insn.length
    elif base is not None:
        a += reg(base)
    if index is not None:
        a += reg(index) * scale
    return a & ((1 << 64) - 1)


def result(src, width):
    mask = (1 << width) - 1
    src &= mask
    return (src | (src - 1)) & mask


def flags(eflags, src, width):
    """EFLAGS after BLSFILL of `src`, starting from `eflags`."""
    r = result(src, width)
    f = eflags & ~(CF | ZF | SF | OF)
    if src & ((1 << width) - 1) == 0:
        f |= CF
    if r == 0:
        f |= ZF
    if r >> (width - 1):
        f |= SF
    return f


def execute(code, pc, reg, load):
    """Carries out the BLSFILL at pc: returns the decoded instruction, the source value
    and the result. reg(name) reads a 64-bit register, load(address, size) reads size
    bytes of memory as an unsigned number."""
    insn = decode(code)
    if insn.reg is not None:
        src = reg(insn.reg)
    else:
        src = load(address(insn, reg, pc), insn.width // 8)
    src &= (1 << insn.width) - 1
    return insn, src, result(src, insn.width)
