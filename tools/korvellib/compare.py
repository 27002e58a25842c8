"""Compare korvel runs side by side: techniques, compilers and processors.

  korvel-compare PROGRAM...          run each program (a *.exe under Wine) and compare
  korvel-compare --all               every deliverable under build/deliverables/
  korvel-compare --from FILE...      compare saved outputs (runs from other machines)

One row per kernel, in run-list order: revision 1's lines sit in the row of the kernel
with the same method (its runbsf with runbsf0, rundebruj with rundebruijn), the printed
label beside the kernel's. One column per program or file, named by the shortest tail of
its path that no other input shares (--label NAME=FILE names one); each cell the TSC
ticks per element (the fastest of its --runs, as the program takes the fastest of its
calls; --figure median for their median; with the spread max/min - 1 beside it when
there is more than one run; with one run the noise is unknown, and the output says so).
A row's one winner by the verdicts below is in bold (with no interval, the strictly
lowest figure). A kernel a column did not run has no figure, and its cell says why.
--baseline NAME (a column's name or its path) adds to every cell its ratio to that
column's (xR). With two rounds or more, each ratio has an interval at --confidence PCT
(95) from the per-round ratios (each run over the baseline's run of the same round),
taken by --interval t (Student's t on their logarithms, the default) or order (their
order statistics: with too few rounds for the confidence asked, the cell keeps the
interval they give and has no verdict), widened by the printed figures' rounding, and a
verdict: "slower" where the whole interval lies above 1 + --threshold PCT (1), "faster"
where it lies below 1 / (1 + PCT), "no difference found" where it holds 1 (alike within
the threshold, or too noisy to tell), else "within the threshold"; the cell's words and
its field `finding` say which. A line heads the outputs with the count of each column's
verdicts, and the heading says how many intervals may miss; --whole-table makes the
confidence hold for all of them at once (Bonferroni). --control runs a copy of the
baseline, made by the tool, every round: its widest interval is the sitting's measured
noise, said beside the threshold. A row's bold
is its one winner by those verdicts: never a tie, never a cell within the noise.
Columns that share no round (runs of two sittings, or of two machines) get an interval
of their runs unpaired: the bootstrap of the ratio of their fastest runs, widened by
--between PCT (0.3), how far sittings differ; where a column's runs come from several
sittings or machines, the sitting or the machine is the unit (Welch's t on each one's
fastest run). Each cell says which (ratio_paired, ratio_covers). --gate makes the exit
status 4 when any verdict against the baseline is "slower". Ratios
are of TSC ticks where every column's ticks run at one rate (one machine, or the same
stated TSC frequency), of the same lines' nanoseconds where those are the ticks at one
rate (six decimals against two); else of core cycles (--cycles) or of nanoseconds, and
the table says which and why.

--runs N runs N rounds, each round every program once, in an order shuffled per round
from a seed that is printed and recorded in each run's context (--seed S gives the same
order again; --order sequential runs every run of one program, then the next one's), so
that a stretch of slow machine falls on every column alike. --agree PCT adds rounds
until each cell's two fastest runs are within PCT per cent of each other, up to
--max-runs (10), and names the cells that never were. --decide PCT (with --baseline)
adds rounds until every cell is faster, slower or alike within the threshold, or its
interval narrower than PCT per cent, up to --max-runs, and names the cells that never
got there; it splits the error of --confidence over the rounds it may stop at, from the
first at which a verdict at that share is possible (8 of at most 10 at 95 %), so that
its verdicts keep their confidence however it stops. Under either, --runs defaults to 2
rounds; progress counts the rounds that may still be
added, and each added round is announced with the cells that asked for it. Runs read
back from several sittings (--from s1/* s2/*) list each sitting's seed and its runs.
Every number option refuses nan, inf and negatives (exit status 2).

--probe runs korvel-cycles --probe right before and right after each run, on the run's
processor: independent additions per TSC tick, whose rate falls when something else
shares the core (another task on that processor, or the core's other thread given to
another machine, which /proc/stat does not show). A run whose lower reading is below 85 %
of the best of all the runs compared (their probes' fastest repetitions counted) is
disturbed: a warning beside the load warnings, marked on the page, its figures kept. So
is a run whose processor other work took more than 5 % of, whatever the probe read; a
sitting whose every run is disturbed is said to be. --cycles probes too.

--cycles runs korvel-cycles (built beside the programs; --calibration names another)
right before and right after each run, on the processor the program runs on, and adds
a table in core cycles per element: ticks over the mean of the two readings, with half
their difference as the uncertainty; readings more than 3 % apart are a warning (the
core clock moved during the run).

--csv, --json, --chart (.png or .svg) and --html (one page with the chart, the tables,
the columns' builds and machines) write the same data.

The raw output of every run is kept as it comes, with what Linux said about the machine
then (processor, caches, TSC frequency, load average before and after, the program's
SHA-256, what else ran on the measured processor) beside it: in --save DIR, one file per
program and run, named .running.txt until the run ends and .failed.txt when it failed
(--from DIR/* compares them again, their machines, calibrations and run lists included),
or else in a new directory that is named when anything fails and removed when all went
well. Each run's context records the run list its program followed, so that a later
tree, with other kernels, still reads the run as whole; a kernel a column's build does
not have says "not in this build" in its cell, one its processor left out says which
feature line did. The priority and processors the program had while it ran are read
from /proc and recorded: one not raised or not pinned is a warning. Another task's
share of the measured processor above 5 % of a run's time (from that processor's
counters in /proc/stat, less the run's own time) is a warning on its column: its
figures are suspect.

Every korvel program pins itself to the lowest processor it may use, and that is the
processor measured: run this tool as `taskset -c N tools/korvel-compare ...` with N a
processor that no build, test or other work uses while it runs.

An output that stops before its program's run list does (the list its saved run
recorded, else that of its revision on a processor with the features it printed), or in
its header, is cut short: an error naming the file and the first kernel missing, unless
--allow-partial, which compares it as a column marked partial in every output.

Each table's bold is of its own figure (none in the ticks table where the columns'
ticks do not run at one rate). A checksum that does not fit its column's element count
marks its cell with the checksum found and expected, and no ratio is taken of it; a
figure printed as 0.00 shows as below the line's resolution (<0.005), never as zero.

Everything but --chart needs only Python's own library.

--chart needs matplotlib in the Python that runs this tool. Debian's python3-matplotlib
serves /usr/bin/python3: run `/usr/bin/python3 tools/korvel-compare ...` when the
python3 first on PATH is another one.

Exit status: 0 when every program ran and every input was read and every file was
written; 1 when a program failed or its output was cut short (the others are still
compared) or an output could not be written (the others are); 2 for a wrong command
line, a missing dependency, an output directory that is not there, an input that
cannot be read, is not a korvel output or is cut short, or inputs that hold no output
to compare (nothing is run or written then); 3 when a run computed something else: a
checksum that does not fit its column's element count (its cells are marked in every
output, and no ratio is taken of them; 3 wins over 1); 4 with --gate when any verdict
against the baseline is "slower" (4 wins over 1, 3 over 4); 130 when interrupted (Ctrl-C),
143 when terminated (SIGTERM): the run it stopped is saved as .failed.txt with its
context beside it, and the runs that ended are kept. With --from, a saved run that
failed, or one of a sitting's runs (or its context) missing, is status 1: the column is
compared from the runs there, each at its round, and a warning names what is missing.
An option that would have no effect with the others given is refused (status 2).
"""
import argparse
import datetime
import math
import os
import shlex
import shutil
import signal
import sys
import tempfile

from . import rounds
from .facts import files
from .facts.cycles import PROBE
from .facts.problems import BadInput, warn
from .judge import comparison, figures, gate, stats, unpaired
from .read import column, inputs
from .run import context, cycles, running
from .write import chart, csvfile, jsonfile, markdown, page

# The exit status of a comparison in which a run computed something else than its
# method must (a checksum that does not fit its element count).
WRONG = 3


def main(argv=None):
    """One comparison, step by step: the command line, the columns it names, a place for
    the raw outputs, then every column run or read, judged and written."""
    argv = sys.argv[1:] if argv is None else list(argv)
    p = parser()
    a = p.parse_args(argv)
    settle_options(p, a)
    if only_contexts(a.files):
        return 2
    labels = label_pairs(p, a.label)
    programs, columns, baseline, status = named_columns(a, labels, argv)
    if status is not None:
        return status
    # Before anything is made: from here on a SIGTERM (timeout, a CI runner) stops the
    # tool as Ctrl-C does, with every run named as it ended.
    signal.signal(signal.SIGTERM, terminated)
    try:
        status = control_column(a, programs, columns, baseline)
        if status is not None:
            return status
        store, status = raw_store(a.save, programs)
        if status is not None:
            return status
        return sitting(a, columns, baseline, store)
    finally:
        if getattr(a, "control_dir", None):
            shutil.rmtree(a.control_dir, ignore_errors=True)


def control_column(a, programs, columns, baseline):
    """--control: a copy of the baseline's program, made here and run every round as a
    column of its own, an A/A comparison whose intervals measure this sitting's noise;
    with --from, the column NAME read as one. None, or an exit status after saying why."""
    a.control_name = None
    if a.control is None:
        return None
    if baseline is None:
        print("korvel-compare: error: --control needs --baseline NAME: the control is a "
              "copy of the baseline", file=sys.stderr)
        return 2
    if a.files or not programs:
        if not a.control or a.control not in [c.name for c in columns]:
            print("korvel-compare: error: --control NAME: with --from, name the column "
                  "that was the control (columns: %s)" % ", ".join(c.name for c in columns),
                  file=sys.stderr)
            return 2
        a.control_name = a.control
        return None
    source = [c for c in columns if c.name == baseline][0].path
    a.control_dir = tempfile.mkdtemp(prefix="korvel-control-")
    name = baseline + "-control"
    copy = os.path.join(a.control_dir, name)
    shutil.copy2(source, copy)
    columns.append(column.Column(name, path=copy))
    programs.append(copy)
    a.control_name = name
    return None


class Terminated(KeyboardInterrupt):
    """SIGTERM: taken as an interrupt, so that whatever an interrupt cleans up, it does."""


# The exit statuses of a sitting stopped by SIGINT and by SIGTERM, as a shell gives them.
INTERRUPTED = 130
TERMINATED = 143


def terminated(signum, frame):
    # A second SIGTERM while the first is handled must not cut the clean-up short.
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise Terminated()


def parser():
    p = argparse.ArgumentParser(
        prog="korvel-compare", description=__doc__.split("\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n".join(__doc__.split("\n")[2:]))
    p.add_argument("programs", nargs="*", metavar="PROGRAM")
    p.add_argument("--from", dest="files", nargs="+", metavar="FILE",
                   help="read saved korvel outputs instead of running programs")
    p.add_argument("--all", action="store_true",
                   help="run every deliverable under build/deliverables/")
    p.add_argument("--runs", type=number(int, 1), metavar="N",
                   help="N rounds, each running every program once; cells show the "
                   "fastest run (default 1; 2 with --agree or --decide)")
    p.add_argument("--order", choices=rounds.ORDERS,
                   help="interleaved (default): each round runs the programs in an order "
                   "shuffled from --seed; sequential: every run of one program, then the "
                   "next program's")
    p.add_argument("--seed", type=number(int, 0), metavar="S",
                   help="the seed of the rounds' order (default: a new one, printed)")
    p.add_argument("--figure", choices=("fastest", "median"), default="fastest",
                   help="each cell's figure: the fastest of its runs (default) or their "
                   "median")
    p.add_argument("--agree", type=number(float, 0, above=True), metavar="PCT",
                   help="add rounds until each cell's two fastest runs are within PCT "
                   "per cent of each other, up to --max-runs, starting from 2 rounds "
                   "unless --runs says more; with --from, name the cells whose are not")
    p.add_argument("--decide", type=number(float, 0, above=True), metavar="PCT",
                   help="with --baseline: add rounds until every cell is faster, slower "
                   "or alike, or its interval narrower than PCT per cent, up to "
                   "--max-runs, the confidence split over the rounds it may stop at, "
                   "from the first at which a verdict at that share is possible; name "
                   "the cells that never got there (with --from, running nothing)")
    p.add_argument("--whole-table", action="store_true",
                   help="each interval at the confidence that makes all of the table's "
                   "hold their truths at once at --confidence (Bonferroni over its cells)")
    p.add_argument("--control", nargs="?", const="", metavar="NAME",
                   help="with --baseline: run a copy of the baseline's program every round "
                   "as an A/A control, its widest interval stated as this sitting's "
                   "measured noise; with --from, NAME is the column that was the control")
    p.add_argument("--max-runs", type=number(int, 1), metavar="M",
                   help="the most rounds --agree or --decide runs (default 10)")
    p.add_argument("--ns", action="store_true", help="also nanoseconds per element")
    p.add_argument("--baseline", metavar="NAME",
                   help="add to every cell its ratio to column NAME's (its name or its path)")
    p.add_argument("--confidence", type=number(float, 0, above=True, below=100),
                   default=stats.CONFIDENCE, metavar="PCT",
                   help="the confidence of each ratio's interval (default %g)"
                   % stats.CONFIDENCE)
    p.add_argument("--interval", choices=stats.METHODS, default=stats.METHOD,
                   help="how the interval is taken from the per-round ratios: t (Student's "
                   "t on their logarithms, the default) or order (their order statistics, "
                   "the sign test's interval)")
    p.add_argument("--threshold", type=number(float, 0, below=100),
                   default=stats.THRESHOLD, metavar="PCT",
                   help="the noise threshold of the verdicts: slower or faster only where "
                   "the whole interval lies more than PCT per cent from 1 (default %g)"
                   % stats.THRESHOLD)
    p.add_argument("--between", type=number(float, 0, below=100),
                   default=unpaired.SITTING_SPREAD * 100, metavar="PCT",
                   help="how far sittings of one program differ (per cent, a standard "
                   "deviation), counted in the intervals of runs that share no round "
                   "(default %g, measured on the machine korvel is developed on)"
                   % (unpaired.SITTING_SPREAD * 100))
    p.add_argument("--gate", action="store_true",
                   help="exit status %d when any verdict against the baseline is slower "
                   "(never for no difference found)" % gate.SLOWDOWN)
    p.add_argument("--label", action="append", default=[], metavar="NAME=FILE",
                   help="name the column of FILE (a program, or a file of --from) NAME")
    p.add_argument("--csv", metavar="FILE")
    p.add_argument("--json", metavar="FILE")
    p.add_argument("--chart", metavar="FILE.png|FILE.svg")
    p.add_argument("--html", metavar="FILE",
                   help="one self-contained page: tables, columns and machines, chart")
    p.add_argument("--cycles", action="store_true",
                   help="also core cycles per element, from korvel-cycles run before and "
                   "after each run")
    p.add_argument("--probe", action="store_true",
                   help="probe the core with korvel-cycles --probe before and after each "
                   "run, and mark the runs it finds disturbed (--cycles does too)")
    p.add_argument("--calibration", metavar="PROGRAM",
                   help="the program --cycles runs (default: korvel-cycles beside the "
                   "programs)")
    p.add_argument("--allow-partial", action="store_true",
                   help="compare an output cut short as a partial column instead of "
                   "stopping")
    p.add_argument("--save", metavar="DIR",
                   help="keep each program's output of each run in DIR (new or empty)")
    return p


def settle_options(p, a):
    """The options checked against each other, and the defaults that follow from them;
    a wrong command line stops here (p.error)."""
    sources = [x for x, given in (("programs", a.programs), ("--all", a.all),
                                  ("--from", a.files)) if given]
    if len(sources) > 1:
        p.error("%s conflict: give one of programs, --all or --from FILE..."
                % " and ".join(sources))
    if not sources:
        p.error("nothing to compare: give programs, --all or --from FILE...")
    if a.save and a.files:
        p.error("--save keeps the outputs of programs run here, not with --from")
    idle = idle_option(a)
    if idle:
        p.error(idle)
    rules = [o for o, v in (("--agree", a.agree), ("--decide", a.decide)) if v is not None]
    if a.gate and a.baseline is None:
        p.error("--gate needs --baseline NAME: it fails on a verdict against the baseline")
    if a.decide is not None and a.baseline is None:
        p.error("--decide needs --baseline NAME: a verdict is of a ratio to the baseline")
    if rules and a.order == "sequential":
        p.error("%s adds rounds, and rounds are interleaved: not with --order sequential"
                % rules[0])
    a.order = a.order or "interleaved"
    a.max_runs = MAX_RUNS if a.max_runs is None else a.max_runs
    asked = a.runs or 1
    # Two fastest runs, or an interval of paired rounds, need two rounds.
    a.runs = max(asked, 2 if rules else 1)
    if rules and a.max_runs < a.runs and not a.files and asked < a.runs:
        p.error("--max-runs %d: fewer than the 2 rounds %s starts with"
                % (a.max_runs, rules[0]))
    if rules and a.max_runs < a.runs and not a.files:
        p.error("--max-runs %d: fewer than the %d rounds --runs asks for"
                % (a.max_runs, a.runs))
    settle_looks(p, a)
    if a.seed is None:
        a.seed = rounds.new_seed()
    if a.chart and not a.chart.lower().endswith((".png", ".svg")):
        p.error("--chart: the file must end in .png or .svg")


# The most rounds --agree or --decide runs when --max-runs does not say.
MAX_RUNS = 10


def idle_option(a):
    """Why an option given has no effect with the others, or None: an option that would
    be ignored is refused, so that nobody reads a table as what they asked for."""
    if a.files:
        # Saved runs are read, not run: nothing of how to run them applies.
        for option, given in (("--runs %s" % a.runs, a.runs is not None),
                              ("--seed %s" % a.seed, a.seed is not None),
                              ("--order %s" % a.order, a.order is not None),
                              ("--calibration %s" % a.calibration, a.calibration)):
            if given:
                return "%s has no effect with --from: saved runs are read, not run" % option
        # --max-runs stays: with --decide or --agree it says up to how many rounds the
        # sitting could have run, which the confidence is split over; without them it is
        # refused below.
        for option, given in (("--cycles", a.cycles), ("--probe", a.probe)):
            if given:
                # Harmless, and scripts pass it to say they want the core cycles: said,
                # not refused.
                warn("%s has no effect with --from: saved runs are read, not run; their "
                     "core cycles and probes come with them, shown wherever a column has "
                     "them" % option)
    if a.max_runs is not None and a.agree is None and a.decide is None:
        return ("--max-runs %d has no effect without --agree or --decide, the rules that "
                "add rounds (--runs N runs N rounds)" % a.max_runs)
    if a.seed is not None and a.order == "sequential":
        return ("--seed %d has no effect with --order sequential: only interleaved rounds "
                "are shuffled" % a.seed)
    if a.calibration and not (a.cycles or a.probe):
        return ("--calibration %s has no effect without --cycles or --probe"
                % a.calibration)
    return None


def settle_looks(p, a):
    """The rounds a stop rule may stop at, over which the verdicts' confidence is split
    (a.looks): --decide looks from the first round at which a verdict at that share is
    possible without assuming the runs' distribution, to --max-runs; --agree with a
    baseline from --runs on. No rule: one look."""
    a.looks = 1
    if a.decide is not None:
        first = stats.first_look(a.confidence, a.max_runs)
        if first is None:
            least = next(m for m in range(2, 64) if stats.first_look(a.confidence, m))
            if not a.files:
                p.error("--decide at %g %% confidence: --max-runs %d leaves no round at "
                        "which a verdict at that confidence is possible (give --max-runs "
                        "%d or more)" % (a.confidence, a.max_runs, least))
            return
        a.runs = max(a.runs, first[0])
    if a.decide is not None or (a.agree is not None and a.baseline is not None):
        a.looks = max(1, a.max_runs - a.runs + 1)


def only_contexts(names):
    """Whether --from names only contexts of saved runs, after saying so."""
    if names and all(f.endswith(inputs.CONTEXT) for f in names):
        # A run's context is read beside its output, never alone.
        print("korvel-compare: error: nothing to compare: %s %s only the context of a "
              "saved run, not its output (give the .txt beside it, or DIR/* for all the "
              "runs saved in DIR)" % (", ".join(names), "is" if len(names) == 1
                                      else "are"), file=sys.stderr)
        print("korvel-compare: nothing was run or written", file=sys.stderr)
        return True
    return False


def label_pairs(p, given):
    """(name, path) of each --label NAME=FILE."""
    labels = []
    for x in given:
        name, sep, path = x.partition("=")
        if not sep or not name or not path:
            p.error("--label %s: give NAME=FILE" % x)
        labels.append((name, path))
    return labels


def named_columns(a, labels, argv):
    """(programs, columns, baseline, None), or an exit status in the last place after
    saying why: everything wrong with the command line's inputs and options is said at
    once, before anything runs."""
    programs, columns = [], []
    nothing = None
    baseline = None
    problems = []
    try:
        if a.files:
            columns = inputs.file_columns(a.files)
        else:
            programs, columns = inputs.program_columns(a)
        inputs.name_columns(columns, labels)
        if a.baseline is not None and columns:
            baseline = inputs.find_baseline(a.baseline, columns)
    except inputs.NoDeliverable as e:
        nothing = e
    except BadInput as e:
        problems.append(str(e))
    problems = preflight(a, programs, columns, argv) + problems
    if problems:
        for text in problems:
            print("korvel-compare: error: " + text, file=sys.stderr)
        print("korvel-compare: nothing was run or written", file=sys.stderr)
        return programs, columns, baseline, 2
    if nothing is not None:
        print("korvel-compare: error: %s" % nothing, file=sys.stderr)
        return programs, columns, baseline, 1
    return programs, columns, baseline, None


def raw_store(save, programs):
    """(the directory the raw outputs of the runs go to, None), or (None, exit status):
    --save's, or a new one; none when nothing runs."""
    store = None
    if programs:
        try:
            if save:
                os.makedirs(save, exist_ok=True)
                store = save
            else:
                store = tempfile.mkdtemp(prefix="korvel-compare-")
        except OSError as e:
            print("korvel-compare: error: no directory for the raw outputs: %s: %s"
                  % (e.filename, e.strerror), file=sys.stderr)
            return None, 2
    return store, None


def sitting(a, columns, baseline, store):
    """Runs or reads every column and writes every output; the raw outputs are kept or
    removed as it ends, however it ends."""
    status = 1
    try:
        status = compare(a, columns, baseline, store)
    except Terminated:
        print("\nkorvel-compare: terminated (SIGTERM)", file=sys.stderr)
        status = TERMINATED
    except KeyboardInterrupt:
        print("\nkorvel-compare: interrupted", file=sys.stderr)
        status = INTERRUPTED
    finally:
        # Also on an unforeseen error: its traceback follows this message.
        if store is not None:
            settle(store, bool(a.save), status)
    return status



def compare(a, columns, baseline, store):
    """Reads or runs every column, judges them and writes every output. An input that
    cannot be taken is exit status 2, as on the command line; a run that could not be
    saved, 1."""
    try:
        if a.files:
            failed = inputs.read_files(columns, a.allow_partial)
        else:
            try:
                failed = run_columns(a, columns, baseline, store)
            except BadInput as e:
                print("korvel-compare: error: %s" % e, file=sys.stderr)
                return 1
        data = judged(a, columns, baseline)
    except BadInput as e:
        print("korvel-compare: error: %s" % e, file=sys.stderr)
        print("korvel-compare: nothing was written", file=sys.stderr)
        return 2
    failed = write_outputs(a, data) or failed
    sys.stdout.write(markdown.render(data, a.ns))
    if any(v and v.get("checksum_wrong") for r in data["rows"] for v in r["cells"].values()):
        return WRONG
    if a.gate and gated(data):
        return gate.SLOWDOWN
    return 1 if failed else 0


def gated(data):
    """--gate: true where a verdict against the baseline is slower, each named on stderr.
    It wins over 1 (a failed run or an output not written): the slowdown was found in
    what was compared, and is what the gate asks. 3 wins over it: a run that computed
    something else is the graver fault, and its cells have no ratio."""
    found = gate.slowdowns(data)
    for kernel, name, text in found:
        print("korvel-compare: gate: %s, %s: %s than %s" % (kernel, name, text,
                                                            data["baseline"]),
              file=sys.stderr)
    return bool(found)


def run_columns(a, columns, baseline, store):
    """Every program run, in the rounds asked for; true when a run failed."""
    probing = a.cycles or a.probe
    calibration = cycles.find([c.path for c in columns], a.calibration) \
        if probing else None
    record = (("ticks_per_cycle",) if a.cycles else ()) + \
        (PROBE if probing else ())
    return rounds.run_all(columns, a.runs, store, calibration, a.allow_partial, a.order,
                          a.seed, record, rounds.wanting(a, columns, baseline), a.max_runs)


def judged(a, columns, baseline):
    """The comparison's data, of the columns as they were read or ran."""
    if a.files and not any(c.runs for c in columns):
        # Nothing was read: a table of nothing would pass for a comparison.
        raise BadInput("nothing to compare: no input is an output that could be read "
                       "(%s)" % "; ".join("%s: %s" % (c.name, c.status) for c in columns))
    for c in columns:
        if c.status is None and not any(r.results for r in c.runs):
            c.status = ("measures nothing (prints its self-test table)"
                        if any(r.table_rows for r in c.runs)
                        else "measures nothing (no result lines)")
    # Saved runs bring their calibration with them: their core cycles are shown
    # without --cycles again.
    with_cycles = a.cycles or bool(a.files) and any(
        figures.calibrated(c) for c in columns if c.status is None)
    data = comparison.build(a, columns, baseline, with_cycles)
    # What made these outputs, so that a page sent alone says how to make it again.
    data["made_by"] = dict(command=context.command(), version=context.version())
    return data


def write_outputs(a, data):
    """Each output asked for, made and written on its own, each whole: one that fails
    keeps none of the others from being written. True when one failed."""
    failed = False
    made = datetime.datetime.now().astimezone().isoformat(timespec="seconds")
    outputs = []
    if a.csv:
        outputs.append((a.csv, lambda: csvfile.render(data)))
    if a.json:
        outputs.append((a.json, lambda: jsonfile.render(data)))
    if a.chart:
        outputs.append((a.chart, lambda: chart.render(data, a.chart, a.ns)))
    if a.html:
        outputs.append((a.html, lambda: page.render(data, a.ns, made)))
    for path, make in outputs:
        try:
            files.write_atomic(path, make())
        except OSError as e:
            print("korvel-compare: error: %s: %s" % (path, e.strerror or e), file=sys.stderr)
            failed = True
        except Exception as e:
            print("korvel-compare: error: %s: %s: %s" % (path, type(e).__name__, e),
                  file=sys.stderr)
            failed = True
    return failed


def matplotlib_missing(argv):
    """None when --chart can be drawn, else what to tell the user."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot  # noqa: F401
        return None
    except Exception as e:  # not installed, or installed but broken (no numpy, say)
        why = str(e) or type(e).__name__
    lines = ["--chart needs the Python module matplotlib, which the Python running this "
             "tool cannot import (%s)" % why,
             "  running: %s (Python %s)" % (sys.executable, sys.version.split()[0])]
    if sys.prefix == sys.base_prefix == "/usr":
        lines.append("  to get it for this Python: apt-get install python3-matplotlib "
                     "(Debian's package, which serves /usr/bin/python3)")
    else:
        lines += ["  to get it for this Python: %s -m pip install matplotlib"
                  % shlex.quote(sys.executable),
                  "  or run this tool with /usr/bin/python3, which Debian's package "
                  "python3-matplotlib serves (./test installs it):",
                  "    " + shlex.join(["/usr/bin/python3", sys.argv[0]] + argv)]
    return "\n".join(lines)


def number(kind, low, above=False, below=None):
    """The type of a number option, for every one of them alike: `kind` int or float, at
    least `low` (more than it with `above`), less than `below`; nan and inf are never
    a number of rounds, a seed or a per cent."""
    what = "a whole number" if kind is int else "a number"
    bound = "%s %g" % ("above" if above else "at least", low)
    if below is not None:
        bound += " and below %g" % below

    def parse(text):
        try:
            x = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%s is not %s (give %s %s)"
                                             % (text, what, what, bound))
        if not math.isfinite(x) or x < low or (above and x == low) or (
                below is not None and x >= below):
            raise argparse.ArgumentTypeError("%s: give %s %s" % (text, what, bound))
        return x
    return parse


def cannot_write(option, path):
    d = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        return "%s %s: is a directory" % (option, path)
    if path.endswith(os.sep):
        # abspath drops the slash: DIR/ would pass as a file named DIR.
        return "%s %s: names a directory, not a file" % (option, path)
    if not os.path.isdir(d):
        return "%s %s: there is no directory %s" % (option, path, d)
    if not os.access(d, os.W_OK | os.X_OK):
        return "%s %s: cannot write in %s" % (option, path, d)
    return None


def preflight(a, programs, columns, argv):
    """Everything the chosen options need, checked before the first program starts: a
    run of all deliverables takes many minutes, and must not end in a missing module."""
    problems = []
    if a.chart:
        problems.append(matplotlib_missing(argv))
    for q in programs:
        if not os.path.isfile(q):
            problems.append("%s: no such program" % q)
        elif not running.command(q)[1] and not os.access(q, os.X_OK):
            problems.append("%s: not an executable program" % q)
    windows = [q for q in programs if running.command(q)[1]]
    if windows and not shutil.which("wine"):
        problems.append("%s: a Windows program needs Wine, and there is no wine on PATH "
                        "(Debian's packages wine and wine64; ./test installs them)"
                        % windows[0])
    for option, path in (("--csv", a.csv), ("--json", a.json), ("--chart", a.chart),
                         ("--html", a.html)):
        if path:
            problems.append(cannot_write(option, path))
    for f in a.files or []:
        if not os.path.exists(f):
            problems.append("%s: no such file" % f)
    if (a.cycles or a.probe) and programs and not cycles.find(programs, a.calibration):
        problems.append("%s needs %s, which is built beside the programs (cmake "
                        "--workflow --preset deliverables); or name one with --calibration "
                        "PROGRAM" % ("--cycles" if a.cycles else "--probe", cycles.NAME))
    elif (a.cycles or a.probe) and a.calibration and not os.access(a.calibration, os.X_OK):
        problems.append("--calibration %s: not an executable program" % a.calibration)
    if a.save and os.path.exists(a.save) and not os.path.isdir(a.save):
        problems.append("--save %s: is a file, not a directory" % a.save)
    elif a.save and os.path.exists(a.save) and os.listdir(a.save):
        # Saved runs are never overwritten, nor mixed with those of another comparison.
        problems.append("--save %s: not an empty directory" % a.save)
    return [x for x in problems if x]


def settle(store, saved, status):
    """The raw outputs stay when anything went wrong; a directory of our own goes when
    all went well. --from is offered only where a whole run is left to compare."""
    names = os.listdir(store)
    if status == 0 or not names:
        if not saved:
            shutil.rmtree(store, ignore_errors=True)
        return
    whole = [n for n in names
             for m in [inputs.SAVED.match(n)] if m and not m.group("state")]
    print("korvel-compare: the raw output of every run %s in %s%s"
          % ("is" if saved else "is kept", store,
             " (--from %s/* compares them again)" % store.rstrip("/") if whole
             else ": no run ended whole, nothing to compare again"), file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
