"""What each korvel program must print, written out independently of the sources.

The checks in tests/programs/ run the built programs and compare their whole output with
what this module derives from the documented behaviour of each deliverable.
"""

BANNER = "Benchprogramm bitmanipulation Velmiro"
WARMUP = "Kern fuer Turbo Mode ein paar s hochfahren"
START = "ok, Messung startet"
# Calls of each kernel on the benchmark path.
REPETITIONS = 100
# Iterations of the warm-up, in every program that warms up (revisions 1 and 3).
WARMUP_ITERATIONS = 3300000000

# The scheduling of the benchmark path, which revisions 1 and 3 take: on Linux the nice
# value the program gives itself; on Windows the priority class of the current process
# and, after the last measurement, the current thread's priority, each passed with the
# pseudo-handle GetCurrentProcess() or GetCurrentThread() returns.
RAISED_NICE = -10
HIGH_PRIORITY_CLASS = 0x80
THREAD_PRIORITY_NORMAL = 0
CURRENT_PROCESS = -1
CURRENT_THREAD = -2

# Every deliverable: revision, compiler role, debug, static run-time, TBM method,
# element count, extra first run of runstdsetandget, AVX code generation.
DELIVERABLES = {
    "korvel-MSAVX": dict(rev=3, role="ms", debug=False, static=True, tbm=True, count=1 << 24, extra=False, avx=True),
    "korvel-IntelAVX": dict(rev=3, role="intel", debug=False, static=True, tbm=False, count=1 << 24, extra=False, avx=True),
    "korvel-Intel": dict(rev=3, role="intel", debug=True, static=False, tbm=False, count=1 << 20, extra=True, avx=False),
    "korvel-MS": dict(rev=2, role="ms", debug=True, static=False, tbm=True, count=1 << 24, extra=False, avx=False),
    "r1-ms-avx": dict(rev=1, role="ms", debug=False, static=True, tbm=True, count=1 << 24, extra=False, avx=True),
    "r1-ms": dict(rev=1, role="ms", debug=False, static=True, tbm=True, count=1 << 24, extra=False, avx=False),
    "r1-intel": dict(rev=1, role="intel", debug=False, static=True, tbm=False, count=1 << 24, extra=False, avx=False),
    "r1-intel-avx": dict(rev=1, role="intel", debug=False, static=False, tbm=False, count=1 << 24, extra=False, avx=True),
}

# What a processor model of QEMU user mode reports: ABM, BMI, TBM, POPCNT, AVX.
QEMU_MODELS = {
    # QEMU's Nehalem lacks RDTSCP, which every real Nehalem has.
    "Nehalem,+rdtscp": dict(ABM=False, BMI=False, TBM=False, POPCNT=True, AVX=False),
    "Nehalem,+bmi1,+rdtscp": dict(ABM=False, BMI=True, TBM=False, POPCNT=True, AVX=False),
    "Opteron_G5": dict(ABM=True, BMI=False, TBM=False, POPCNT=True, AVX=True),
    "Haswell,-abm": dict(ABM=False, BMI=True, TBM=False, POPCNT=True, AVX=True),
    "Haswell": dict(ABM=True, BMI=True, TBM=False, POPCNT=True, AVX=True),
}

# The bit-array kernels: their checksum is the element count.
BITARRAY = ["runboolsetandget", "runucharsetandget", "runintrinsicsetandget",
            "runboostsetandget", "runstdsetandget"]


def label(name):
    return name.ljust(21) + ": default   :"


def run_list(d, flags):
    """The kernel names a deliverable runs, in order, on a processor with `flags`. Each
    revision's list is written out on its own: revision 1's is the output of a program
    of the past, and a kernel added to revision 3 does not join it."""
    names = []
    if d["rev"] == 3:
        if d["extra"]:
            names.append("runstdsetandget")
        names += ["runboolsetandget", "runucharsetandget", "runintrinsicsetandget",
                  "runboostsetandget", "runstdsetandget",
                  "runfloat", "rundouble", "runpopcnt", "runlin", "runbsf", "runbsf0",
                  "rundebruijn", "runboost"]
        if flags["ABM"] or flags["BMI"]:
            names.append("runlzcnt")
        if flags["BMI"]:
            names += ["runtzcnt", "rundebruijn_bmi", "runfloat_bmi", "runpopcnt_bmi"]
    elif d["rev"] == 1:
        names += ["runboolsetandget", "runucharsetandget", "runintrinsicsetandget",
                  "runboostsetandget", "runstdsetandget",
                  "runfloat", "rundouble", "runpopcnt", "runlin", "runbsf", "rundebruj",
                  "runboost"]
        if flags["BMI"]:
            names += ["rundebruj_bmi", "runfloat_bmi"]
    if d["rev"] != 2 and flags["TBM"] and d["tbm"]:
        names.append("runpopcnt_tbm")
    return names


# Revision 1 printed two methods under other names: its runbsf is BSF with the zero test
# (revision 3's runbsf0), its rundebruj and rundebruj_bmi the de Bruijn methods.
R1_METHODS = {"runbsf": "runbsf0", "rundebruj": "rundebruijn", "rundebruj_bmi": "rundebruijn_bmi"}


def kernel_of(d, name):
    """The kernel function a printed name stands for in deliverable `d`."""
    return R1_METHODS.get(name, name) if d["rev"] == 1 else name


def checksum(name, count):
    if name in BITARRAY:
        return count
    return count // 64 * 2016


def feature_lines(d, flags):
    def line(name):
        return name + (" supported" if flags[name] else " not supported ")
    if d["rev"] == 1:
        return [line("BMI"), line("TBM")]
    return [line("ABM"), line("BMI"), line("TBM")]


def config_line(d, windows):
    return ("Windows 64" if windows else "Linux 64") + ", target: x86_64" + \
        (" debug, " if d["debug"] else " Release, ") + \
        ("RTL embedded., " if d["static"] else "RTL-DLL, ") + "Multi Threaded, "


def words():
    return [1 << i for i in range(64)] + [0, 0x5555555555555550, 0xAAAAAAAAAAAAAAA0, 0xFFFFFFFFFFFFFFF0]


def selftest_rows(d, flags):
    """The 68 rows. Row 64's BSF column: the processor defines no index for a zero word,
    and korvel's BSF starts from the word itself (0) in every branch, so 0 is what a
    build must show; an index left unset shows anything."""
    bmi = flags["BMI"]
    tbm = flags["TBM"] and d["tbm"]
    older = d["rev"] == 2
    rows = []
    for i, w in enumerate(words()):
        if w == 0:
            all_, b, t = [64, 0, 0, -127, 64], [64, 0, -127, 63], 64
        else:
            p = (w & -w).bit_length() - 1
            all_, b, t = [p] * 5, [p] * 4, p
        rows.append((i, w, all_, b if bmi else None, t if tbm else None, older))
    return rows


def format_row(row):
    i, w, all_, b, t, older = row
    s = "%3d,%16x, " % (i, w) + ("" if older else "all: ") + ",".join("%3d" % v for v in all_)
    if b is not None:
        s += ("%3d,%3d,%3d" % tuple(b[1:])) if older else (" bmi: %3d,%3d,%3d,%3d" % tuple(b))
    if t is not None:
        s += ("%3d" % t) if older else (" tbm: %3d" % t)
    return s


# --- what each kernel computes and what its code must show -------------------------------
#
# Written from what each label promises, apart from registry/kernels.def: the tests hold the
# registry's rows, the methods and the kernels' machine code against these, so that a row
# naming the wrong method, or a method computing the wrong thing, cannot vouch for itself.

def lowest(w):
    """The position of the lowest set bit of w, None for zero."""
    return (w & -w).bit_length() - 1 if w else None


def zero_is(value):
    """A method that gives the lowest set bit's position, and `value` for the zero word
    (None: the method defines no result for it)."""
    return lambda w: lowest(w) if w else value


# Each per-word method: what it gives for a word, computed from the word itself.
METHODS = {
    "scan_lin": zero_is(64),
    "scan_debruijn": zero_is(0),
    # The processor defines no BSF index for zero; korvel's BSF starts from the word
    # itself, 0, in every branch, and an index left unset would show anything.
    "scan_bsf": zero_is(0),
    "scan_bsf0": zero_is(64),
    "scan_float": zero_is(-127),
    "scan_double": zero_is(-1023),
    "scan_popcnt": zero_is(64),
    # Zeros above the highest set bit.
    "scan_lzcnt": lambda w: 64 - w.bit_length(),
    "scan_tzcnt": zero_is(64),
    "scan_debruijn_bmi": zero_is(0),
    "scan_float_bmi": zero_is(-127),
    "scan_popcnt_bmi": zero_is(63),
    "scan_popcnt_tbm": zero_is(64),
    # runboost: the library's find_first, its size_t "none" (all ones) cut to 32 bits.
    "find_first": zero_is(-1),
}

# The instructions that do one method's work and that no other method has any business
# with; a kernel contains those of its own method and none of the others'.
METHOD_INSNS = {"bsf", "bsr", "popcnt", "lzcnt", "tzcnt", "blsi", "blsmsk", "blsfill"}


def kernel(method, named, shape=()):
    """A kernel's method; the instructions it is named after, each a set of alternatives
    (one instruction in two encodings, with and without AVX); and what else its code must
    show:
      zero_test     BSF's zero flag read right after it (CMOVcc, SETcc or a branch on ZF)
      no_zero_test  none of that
      table_load    a load from a table of 32-bit entries indexed by the product's top six
                    bits
      shift_loop    a loop inside the word loop
      bit_memory    BTS and BT on a bit of memory, not of a register
    """
    return dict(method=method, named=[set(n.split()) for n in named], shape=set(shape))


KERNELS = {
    "runboolsetandget": kernel(None, []),
    "runucharsetandget": kernel(None, []),
    "runintrinsicsetandget": kernel(None, ["bts", "bt"], shape=["bit_memory"]),
    "runboostsetandget": kernel(None, []),
    "runstdsetandget": kernel(None, []),
    "runfloat": kernel("scan_float", ["cvtsi2ss vcvtsi2ss"]),
    # Clang vectorises the double kernel: the conversion is then the exact packed form
    # (the word's halves merged into two magic doubles and subtracted), not CVTSI2SD.
    "rundouble": kernel("scan_double", ["cvtsi2sd vcvtsi2sd subpd vsubpd"]),
    "runpopcnt": kernel("scan_popcnt", ["popcnt"]),
    "runlin": kernel("scan_lin", ["shr"], shape=["shift_loop"]),
    "runbsf": kernel("scan_bsf", ["bsf"], shape=["no_zero_test"]),
    "runbsf0": kernel("scan_bsf0", ["bsf"], shape=["zero_test"]),
    "rundebruijn": kernel("scan_debruijn", ["imul"], shape=["table_load"]),
    "runboost": kernel("find_first", []),
    "runlzcnt": kernel("scan_lzcnt", ["lzcnt"]),
    "runtzcnt": kernel("scan_tzcnt", ["tzcnt"]),
    "rundebruijn_bmi": kernel("scan_debruijn_bmi", ["blsi", "imul"], shape=["table_load"]),
    # runfloat's method under another label: no BMI instruction.
    "runfloat_bmi": kernel("scan_float", ["cvtsi2ss vcvtsi2ss"]),
    "runpopcnt_bmi": kernel("scan_popcnt_bmi", ["blsmsk", "popcnt"]),
    "runpopcnt_tbm": kernel("scan_popcnt_tbm", ["blsfill", "popcnt"]),
}

# The self-test's columns in print order, and the method each shows.
COLUMNS = {
    "all": ["scan_lin", "scan_debruijn", "scan_bsf", "scan_float", "scan_popcnt"],
    "bmi": ["scan_tzcnt", "scan_debruijn_bmi", "scan_float_bmi", "scan_popcnt_bmi"],
    "tbm": ["scan_popcnt_tbm"],
}


def named_insns(name):
    """Every instruction kernel `name` is named after, alternatives included."""
    return set().union(*KERNELS[name]["named"]) if KERNELS[name]["named"] else set()


def forbidden_insns(name):
    """What kernel `name`'s code must not contain: the methods' instructions it is not
    named after (runboost's library code is its own business)."""
    if name == "runboost" or name in BITARRAY:
        return set()
    return METHOD_INSNS - named_insns(name)


# --- the bit-array kernels' two passes ------------------------------------------------
#
# Each kernel sets every element, then reads every element back, each pass touching the
# container once per element (tests/machinecode/passes.py measures each loop of the machine code):
#   unit     what one element is in memory: a byte, or a bit of a word or block
#   set_by   the instructions that set a bit (bit kernels): BTS with the bit index in a
#            register and the array as its memory operand, or an OR of a one-bit mask
#            into the bit's block
#   read_by  what reads one: BT of memory with the index in a register ("bt"), or any
#            load of the bit's block ("load") for the bits then taken out of a register
#   fill     the set pass may be one memset(array, 1, vn): GCC turns the byte kernels'
#            store loop into that, Clang too; the bytes are then written by the library,
#            once each
#   block    bits per block, for the read shape below
#   block_read  the compilers (build_kind) whose read pass may load a block once for
#            several consecutive bits and take each bit out of the register on its own,
#            and why that is their code and not a lost element
# A loop of byte stores or loads counts the bytes its operands cover, so Clang's vector
# loop over the bytes (four PMOVZXBD of 4 bytes for 16 elements) reads each byte once.

def passes(unit, set_by=(), read_by=(), fill=False, block=None, block_read=None):
    return dict(unit=unit, set=set(set_by), read=set(read_by), block=block,
                block_read=dict(block_read or {}),
                shapes={"fill", "store loop"} if fill else {"store loop"})


# Only the intrinsics build, whose conceal does nothing (no GNU asm), lets Clang see that
# consecutive bits lie in one block: it loads a 32-bit block of runboostsetandget once
# per two bits, and a word of runstdsetandget once per two. Each bit is still read on
# its own, so it is reported on every run rather than failed. (Until the read index of
# runboostsetandget was concealed, every Clang build loaded its block once per 16 bits
# where GCC's code loads once per bit.)
CLANG_BLOCKS = ("Clang loads each block once for the consecutive bits that lie in it: "
                "the read index is not concealed from it, and GCC's code loads once per bit")
NO_CONCEAL = ("the intrinsics build has no GNU asm, so nothing conceals the index and "
              "Clang reads two bits of one word per load")

PASSES = {
    "runboolsetandget": passes("byte", fill=True),
    "runucharsetandget": passes("byte", fill=True),
    "runintrinsicsetandget": passes("bit", set_by=["bts"], read_by=["bt"], block=64),
    "runboostsetandget": passes("bit", set_by=["or"], read_by=["load"], block=32,
                                block_read={"clang-intrinsics": CLANG_BLOCKS}),
    "runstdsetandget": passes("bit", set_by=["or"], read_by=["load"], block=64,
                              block_read={"clang-intrinsics": NO_CONCEAL}),
}


def build_kind(cxx, intrinsics):
    """The compiler family of a build, as PASSES names it: gcc, clang, or clang-intrinsics
    for the MSVC-ABI build of the intrinsics branch."""
    clang = "clang" in cxx.split()[0].rsplit("/", 1)[-1]
    if intrinsics:
        return "clang-intrinsics" if clang else "intrinsics"
    return "clang" if clang else "gcc"
