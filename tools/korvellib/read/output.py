"""One korvel output read: its header (compiler, configuration, feature lines), its
result lines by row, the self-test table's rows; what is not a line of a korvel output
is an error naming the file and the line. An output that stops before its program's
run list does (a run killed, a file cut short) says where: `cut_short`."""

import re

from ..facts import registry, results, runlist
from ..facts.problems import BadInput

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
# The self-test table has one row per test word.
TABLE_ROWS = 68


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
        self.header = 0        # 0 no banner, 1 banner, 2 in the build lines, 3 past them
        self.started = False   # the line that starts the measurements
        self.labels = []       # the result lines' labels, in order
        self.partial = None    # where an output accepted as partial stops
        self.source = None     # the file or program it came from, for messages
        self.context_file = None   # the file its context was read from
        self.saved_run = None  # K of a saved run's runKofM: its number among its sitting's
        self.wrong = {}        # row -> (checksum found, checksum expected)


def parse(text, where):
    run = Run()
    run.source = where
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    seen = {}
    header = 0
    for n, line in enumerate(lines, 1):
        if line == BANNER:
            if header or run.labels or run.table_rows:
                # cat of two runs into one file: neither is cut short, and taking the
                # lines of both as one run would mix them.
                raise BadInput("%s:%d: a second korvel output begins here: the file holds "
                               "two outputs; give each its own file" % (where, n))
            header = run.header = 1
            continue
        if header == 1 and line == "Compilerinfo:":
            header = run.header = 2
            continue
        if header == 2:
            if line == "":
                if run.compiler is not None:
                    header = run.header = 3
                continue
            if run.compiler is None:
                run.compiler = line
            elif run.config is None:
                run.config = line.rstrip()
            continue
        if FEATURE.match(line):
            run.features.append(line.rstrip())
            continue
        if line == START:
            run.started = True
            continue
        if line in ("", WARMUP):
            continue
        m = RESULT.match(line)
        if m:
            name = m.group("name")
            run.labels.append(name)
            seen.setdefault(name, []).append((float(m.group("clocks")), float(m.group("ns")),
                                              float(m.group("sum")), n))
            continue
        if RESULT_START.match(line):
            raise BadInput("%s:%d: malformed result line: %r" % (where, n, line))
        if TABLE_ROW.match(line):
            # No program prints its self-test table after result lines or twice: a table
            # there, or a row 0 after rows, is a second output without its banner (the
            # table-only revision prints none).
            if run.labels or (run.table_rows and line.split(",")[0].strip() == "0"):
                raise BadInput("%s:%d: a second korvel output begins here: the file holds "
                               "two outputs; give each its own file" % (where, n))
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


# --- whether an output is whole ---------------------------------------------------------

def cut_short(run):
    """None for a whole output, else where it stops: before which kernel of its run list
    (the one its saved run recorded, else this tree's for its revision and the feature
    lines it printed), in its header, or inside its self-test table. An output without a
    record that prints a kernel this tree does not know comes from another tree, whose
    run list is not this one's: it is not judged by it (`runlist.expected` names the
    kernels)."""
    if run.header == 0 and run.table_rows:
        # Revision 2 prints the table and nothing else.
        return table_cut(run)
    if run.header < 3 or run.compiler is None or run.config is None:
        return "it ends in its banner, before its build lines"
    on = runlist.flags(run.features)
    want = ("ABM", "BMI", "TBM") if runlist.revision(on) == 3 else ("BMI", "TBM")
    if tuple(f.split(" ")[0] for f in run.features) != want:
        return "it ends in its header, before its feature lines are complete"
    if run.table_rows:
        return table_cut(run)
    exp = runlist.expected(run, run.source)
    if exp.unknown and not exp.recorded:
        return None
    expected = exp.lines
    # korvel-Intel prints runstdsetandget twice: each line of the list counts.
    have = {}
    for label in run.labels:
        have[label] = have.get(label, 0) + 1
    for k, label in enumerate(expected):
        have[label] = have.get(label, 0) - 1
        if have[label] < 0:
            where = ("before its first result line" if not run.labels else
                     "after %d of the %d result lines of its run list" % (k, len(expected)))
            return "it stops %s: no line for %s" % (where, label)
    return None


def table_cut(run):
    if run.table_rows < TABLE_ROWS:
        return ("its self-test table stops after %d of its %d rows"
                % (run.table_rows, TABLE_ROWS))
    return None
