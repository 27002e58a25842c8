"""Running the programs: each one (a *.exe under Wine) as korvel-compare runs it, its
standard output saved as it comes, with the machine's facts, what else ran on the
measured processor and, with --cycles, the core clock's rate before and after it;
progress on standard error. Which runs come in what order, and whether another round
follows, is rounds.py's business."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

from . import context, cycles, load, proc
from ..facts import files, runlist
from ..facts import wine as korvel_wine
from ..facts.problems import BadInput
from ..read import inputs, output
from ..read.output import RESULT


def command(program):
    args = [] if os.path.basename(program) in ("korvel", "korvel.exe") else ["-n"]
    if program.lower().endswith(".exe"):
        return [korvel_wine.WINE, program] + args, True
    return [program] + args, False


def saved_name(pos, width, name, run, runs, state=""):
    """`state`: "running" while the program runs, "failed", or "" for a whole run."""
    # Zero-padded places, so that the shell's sorted DIR/* lists the columns in order.
    return "%0*d-%s.run%dof%d%s.txt" % (width, pos, urllib.parse.quote(name, safe=""),
                                        run, runs, "." + state if state else "")


def stream(p, raw, out, features, labels, progress, label, ctx):
    """The program's standard output as it comes: into `raw` and `out`, its feature
    lines and result labels noted, progress told. Returns how many result lines came."""
    count = 0
    for data in p.stdout:
        raw.write(data)
        raw.flush()
        line = data.decode("latin-1")
        out.append(line)
        m = RESULT.match(line.rstrip("\r\n"))
        if m:
            if not labels and ctx is not None:
                # The program pins itself and raises its priority before its first
                # kernel: what it has now is what it measured with.
                s = proc.state(p.pid)
                if s:
                    ctx["while_running"] = s
            count += 1
            labels.append(m.group("name"))
            progress(label, count, expected_lines(features, labels))
        elif output.FEATURE.match(line.rstrip("\r\n")):
            features.append(line.rstrip("\r\n"))
    return count


def run_program(program, label, progress, raw, cpu=None, ctx=None):
    """Runs one program; `raw` (a binary file) gets its standard output as it comes, so
    that a run is on disk even when this tool is stopped halfway. Returns (output, why it
    failed, what else ran on processor `cpu` meanwhile: load.finish). `ctx` gets the
    priority and processors the program had once it began to measure (`proc.state`)."""
    cmd, under_wine = command(os.path.abspath(program) if os.path.exists(program) else program)
    env = korvel_wine.environment() if under_wine else None
    out = []
    taken = None
    features = []
    labels = []
    try:
        # Standard error to a file: a pipe nobody reads while the output streams could
        # fill up and stall the program.
        errfile = tempfile.TemporaryFile()
        before = load.start(cpu) if cpu is not None else None
        try:
            p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=errfile, env=env)
        except OSError as e:
            return None, "cannot run: %s" % e.strerror, None
        progress(label, 0, None)
        try:
            stream(p, raw, out, features, labels, progress, label, ctx)
        except BaseException:
            # Stopped (an interrupt, SIGTERM, a file that cannot be written): the program
            # goes with the tool, never left measuring alone.
            p.kill()
            p.wait()
            raise
        # wait4 rather than wait: the processor time of the program and of every child
        # it waited for, which is the run's own share of the measured processor.
        _, raw_status, usage = os.wait4(p.pid, 0)
        p.returncode = status = os.waitstatus_to_exitcode(raw_status)
        if before is not None:
            taken = load.finish(before, usage.ru_utime + usage.ru_stime)
        errfile.seek(0)
        err = errfile.read().decode("latin-1", "replace")
        errfile.close()
    finally:
        korvel_wine.cleanup(env)
    if status < 0:
        name = signal.Signals(-status).name if -status in signal.valid_signals() else "?"
        return None, "killed by signal %d (%s)" % (-status, name), taken
    if status != 0:
        tail = err.strip().split("\n")[-1] if err.strip() else ""
        return None, "exited with status %d%s" % (status, ": " + tail if tail else ""), taken
    return "".join(out), None, taken


def expected_lines(features, labels):
    """How many result lines the run list of an output with these feature lines has, as
    far as its lines so far tell; None before its feature lines are complete."""
    on = runlist.flags(features)
    want = ("ABM", "BMI", "TBM") if runlist.revision(on) == 3 else ("BMI", "TBM")
    if tuple(f.split(" ")[0] for f in features) != want:
        return None
    return len(runlist.from_tree(runlist.revision(on), on, labels)[0])


def duration(seconds):
    if seconds < 90:
        return "%.0f s" % max(1, seconds)
    if seconds < 5400:
        return "%.0f min" % (seconds / 60)
    return "%.1f h" % (seconds / 3600)


class Progress:
    """One updating line on a terminal, plain lines otherwise, on standard error: the
    run, its result lines of how many, and the time left, from the runs done so far and
    this run's lines."""

    def __init__(self, total, clock=time.monotonic, most=None, max_runs=None):
        self.tty = sys.stderr.isatty()
        self.total = total
        # Where rounds may be added: the runs there are if every round up to --max-runs
        # is needed, and that bound, for the time left at most.
        self.most = most
        self.max_runs = max_runs
        self.index = 0
        self.last = None
        self.clock = clock
        self.began = None
        self.took = []     # seconds of each run that ended

    def start(self, index):
        if self.began is not None and index != self.index:
            self.took.append(self.clock() - self.began)
        self.index = index
        self.began = self.clock()

    def mean(self):
        return sum(self.took) / len(self.took) if self.took else None

    def left(self, count, expected, total=None):
        """Seconds left in all (of `total` runs, the planned ones unless given), or of
        this run alone, or None: (seconds, in all)."""
        total = self.total if total is None else total
        elapsed = self.clock() - self.began if self.began is not None else 0
        mean = self.mean()
        this = None
        if count and expected:
            this = elapsed / count * max(0, expected - count)
        elif mean is not None:
            this = max(0.0, mean - elapsed)
        if this is None:
            return None
        if mean is not None:
            return this + mean * (total - self.index), True
        return this, self.index == total

    def text(self, label, count, expected):
        text = "[%d/%d] %s: %s result lines" % (
            self.index, self.total, label,
            "%d of %d" % (count, expected) if expected else "%d" % count)
        left = self.left(count, expected)
        if left:
            text += ", about %s left%s" % (duration(left[0]), "" if left[1] else
                                           " of this run")
            if left[1] and self.most and self.most > self.total:
                most = self.left(count, expected, self.most)
                text += ", up to %s if every round up to --max-runs %d is needed" % (
                    duration(most[0]), self.max_runs)
        return text

    def __call__(self, label, count, expected=None):
        text = self.text(label, count, expected)
        if self.tty:
            sys.stderr.write("\r\033[K" + text)
            sys.stderr.flush()
        elif count == 0 or (label, count // 5) != self.last:
            print(text, file=sys.stderr, flush=True)
            self.last = (label, count // 5)

    def done(self):
        if self.tty:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def calibrate(calibration, when, program, prog, record):
    """One reading of korvel-cycles ({ticks_per_cycle, and the probe's figures where
    `record` has them}), or None after saying why."""
    value, why = cycles.read(calibration, any(key in cycles.PROBE for key in record))
    if why:
        prog.done()
        print("korvel-compare: %s %s: no %s: %s"
              % (when, program, "core-cycle calibration" if "ticks_per_cycle" in record
                 else "probe of the core", why), file=sys.stderr)
    return value


def one_run(c, pos, number, runs, width, store, calibration, record, allow_partial, prog, when):
    """The `number`-th run of column `c` (the `pos`-th); true when it failed."""
    program, name = c.path, c.name
    label = name + (" (run %d/%d)" % (number, runs) if runs > 1 else "")
    path = {state: os.path.join(store, saved_name(pos, width, name, number, runs, state))
            for state in ("running", "failed", "")}
    ctx = context.machine(program, korvel_wine.WINE if command(program)[1] else None)
    ctx["run_order"] = when
    readings = [calibrate(calibration, "before", program, prog, record)] if calibration else []
    try:
        try:
            with open(path["running"], "wb") as raw:
                out, status, taken = run_program(program, label, prog, raw,
                                                 ctx.get("pinned_to"), ctx)
            context.finish(ctx)
            if taken:
                ctx["cpu_time"] = taken
            if calibration:
                readings.append(calibrate(calibration, "after", program, prog, record))
                if None not in readings:
                    for key in record:
                        pair = [x.get(key) for x in readings]
                        if None not in pair:
                            ctx[key] = pair
            run = None
            if status is None:
                try:
                    run = output.parse(out, "its output")
                except BadInput as e:
                    status = str(e)
            if run is not None:
                # The run list it followed goes with it, so that a later tree judges the
                # saved run by it; this run is judged by it too.
                rec = runlist.record(run)
                if rec:
                    ctx[runlist.KEY] = rec
                run.context = ctx
                cut = output.cut_short(run)
                if cut and not allow_partial:
                    status = "its output is cut short: %s" % cut
                run.partial = cut
            # What is compared is what was saved, so that --from gives the same.
            text = json.dumps(ctx, indent=1) + "\n"
            files.write_atomic(inputs.context_path(path[""]), text)
            os.replace(path["running"], path["failed" if status else ""])
        except BaseException:
            # Whatever stopped it (an interrupt, a file that could not be written), the
            # run did not end well, and its name says so; the machine it ran on stays
            # beside it, as beside any failed run.
            if os.path.exists(path["running"]):
                os.replace(path["running"], path["failed"])
                keep_context(path[""], ctx)
            raise
    except OSError as e:
        prog.done()
        raise BadInput("%s: %s" % (e.filename or path["running"], e.strerror or e))
    if status is not None:
        prog.done()
        print("korvel-compare: %s: %s" % (program, status), file=sys.stderr)
        c.status = status
        return True
    run.context = json.loads(text)
    c.runs.append(run)
    c.where.append("%s (run %d)" % (program, number))
    return False


def keep_context(path, ctx):
    """The context of a run that was stopped, where none was written: what is known of it
    so far; nothing when even that cannot be written (the error that stopped it is the
    one to tell)."""
    where = inputs.context_path(path)
    if os.path.exists(where):
        return
    try:
        files.write_atomic(where, json.dumps(ctx, indent=1) + "\n")
    except (OSError, TypeError, ValueError):
        pass
