"""One korvel output read: its header (compiler, configuration, feature lines), its
result lines by row, the self-test table's rows; what is not a line of a korvel output
is an error naming the file and the line."""

import re

from . import registry, results
from .problems import BadInput

BANNER = "Benchprogramm bitmanipulation Velmiro"
WARMUP = "Kern fuer Turbo Mode ein paar s hochfahren"
START = "ok, Messung startet"
FEATURE = re.compile(r"^(ABM|BMI|TBM) (supported|not supported )$")
RESULT = results.RESULT
RESULT_START = results.RESULT_START
TABLE_ROW = re.compile(r"^ *\d+, *[0-9a-f]+, ")

# Rows in run-list order, one per kernel, from the registry; labels not in it follow in
# the order met.
ORDER = [k.name for k in registry.kernels()]
BITARRAY = {k.name for k in registry.kernels() if k.family == "bit_array"}
# Revision 1 prints some kernels under other labels: its runbsf is the method of
# runbsf0 (BSF with the zero test), its rundebruj that of rundebruijn.
R1_LABELS = {k.r1_name: k.name for k in registry.kernels() if k.r1_name}
# Labels only revision 1 prints: an output with one of them is revision 1's.
R1_ONLY = set(R1_LABELS) - set(ORDER)
EARLIER = " (earlier run)"


# --- reading one output -----------------------------------------------------------------

class Run:
    """What one output says: header facts and result lines (label -> figures)."""

    def __init__(self):
        self.compiler = None
        self.config = None
        self.features = []
        self.results = {}   # row -> (ticks, ns, checksum, line number)
        self.printed = {}   # row -> the label the output printed for it
        self.table_rows = 0
        self.context = None


def parse(text, where):
    run = Run()
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    seen = {}
    header = 0
    for n, line in enumerate(lines, 1):
        if line == BANNER:
            header = 1
            continue
        if header == 1 and line == "Compilerinfo:":
            header = 2
            continue
        if header == 2:
            if line == "":
                if run.compiler is not None:
                    header = 3
                continue
            if run.compiler is None:
                run.compiler = line
            elif run.config is None:
                run.config = line.rstrip()
            continue
        if FEATURE.match(line):
            run.features.append(line.rstrip())
            continue
        if line in ("", WARMUP, START):
            continue
        m = RESULT.match(line)
        if m:
            name = m.group("name")
            seen.setdefault(name, []).append((float(m.group("clocks")), float(m.group("ns")),
                                              float(m.group("sum")), n))
            continue
        if RESULT_START.match(line):
            raise BadInput("%s:%d: malformed result line: %r" % (where, n, line))
        if TABLE_ROW.match(line):
            run.table_rows += 1
            continue
        raise BadInput("%s:%d: not a line of a korvel output: %r" % (where, n, line[:80]))
    if header == 0 and run.table_rows == 0:
        raise BadInput("%s: not a korvel output (no banner, no result line)" % where)
    # Revision 1 always prints rundebruj, a label of its own.
    r1 = any(name in R1_ONLY for name in seen)
    for name, hits in seen.items():
        row = R1_LABELS.get(name, name) if r1 else name
        # A label printed twice (korvel-Intel's extra first run): the last is the run in
        # its place, the others get a row of their own.
        for h in hits[:-1]:
            run.results[row + EARLIER] = h
            run.printed[row + EARLIER] = name
        run.results[row] = hits[-1]
        run.printed[row] = name
    return run


