"""What each korvel program must print, written out independently of the sources.

The tests in programs.py run the built programs and compare their whole output with
what this module derives from the documented behaviour of each deliverable.
"""

BANNER = "Benchprogramm bitmanipulation Velmiro"
WARMUP = "Kern fuer Turbo Mode ein paar s hochfahren"
START = "ok, Messung startet"
# Calls of each kernel on the benchmark path.
REPETITIONS = 100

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
    "Nehalem": dict(ABM=False, BMI=False, TBM=False, POPCNT=True, AVX=False),
    "Opteron_G5": dict(ABM=True, BMI=False, TBM=False, POPCNT=True, AVX=True),
    "Haswell,-abm": dict(ABM=False, BMI=True, TBM=False, POPCNT=True, AVX=True),
    "Nehalem,+bmi1": dict(ABM=False, BMI=True, TBM=False, POPCNT=True, AVX=False),
    "Haswell": dict(ABM=True, BMI=True, TBM=False, POPCNT=True, AVX=True),
    "qemu64": dict(ABM=False, BMI=False, TBM=False, POPCNT=False, AVX=False),
}

BITARRAY = ["runboolsetandget", "runucharsetandget", "runintrinsicsetandget",
            "runboostsetandget", "runstdsetandget"]


def label(name):
    return name.ljust(21) + ": default   :"


def run_list(d, flags):
    """The kernel names a deliverable runs, in order, on a processor with `flags`."""
    names = []
    if d["rev"] == 3:
        if d["extra"]:
            names.append("runstdsetandget")
        names += BITARRAY + ["runfloat", "rundouble", "runpopcnt", "runlin", "runbsf",
                             "runbsf0", "rundebruijn", "runboost"]
        if flags["ABM"] or flags["BMI"]:
            names.append("runlzcnt")
        if flags["BMI"]:
            names += ["runtzcnt", "rundebruijn_bmi", "runfloat_bmi", "runpopcnt_bmi"]
    elif d["rev"] == 1:
        names += BITARRAY + ["runfloat", "rundouble", "runpopcnt", "runlin", "runbsf",
                             "rundebruj", "runboost"]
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


def format_row(row, bsf_of_zero="#"):
    i, w, all_, b, t, older = row
    cols = ["%3d" % v if v is not None else bsf_of_zero for v in all_]
    s = "%3d,%16x, " % (i, w) + ("" if older else "all: ") + ",".join(cols)
    if b is not None:
        s += ("%3d,%3d,%3d" % tuple(b[1:])) if older else (" bmi: %3d,%3d,%3d,%3d" % tuple(b))
    if t is not None:
        s += ("%3d" % t) if older else (" tbm: %3d" % t)
    return s
