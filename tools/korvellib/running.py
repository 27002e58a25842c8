"""Running the programs: each one (a *.exe under Wine) as korvel-compare runs it, its
standard output saved as it comes, progress on standard error."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import urllib.parse

from . import context, files, inputs, output
from . import wine as korvel_wine
from .problems import BadInput
from .output import RESULT

def command(program):
    args = [] if os.path.basename(program) in ("korvel", "korvel.exe") else ["-n"]
    if program.lower().endswith(".exe"):
        return [korvel_wine.WINE, program] + args, True
    return [program] + args, False


def saved_name(pos, width, name, run, runs, failed):
    # Zero-padded places, so that the shell's sorted DIR/* lists the columns in order.
    return "%0*d-%s.run%dof%d%s.txt" % (width, pos, urllib.parse.quote(name, safe=""),
                                        run, runs, ".failed" if failed else "")


def run_program(program, label, progress, raw):
    """Runs one program; `raw` (a binary file) gets its standard output as it comes, so
    that a run is on disk even when this tool is stopped halfway."""
    cmd, under_wine = command(os.path.abspath(program) if os.path.exists(program) else program)
    env = korvel_wine.environment() if under_wine else None
    out = []
    count = 0
    try:
        # Standard error to a file: a pipe nobody reads while the output streams could
        # fill up and stall the program.
        errfile = tempfile.TemporaryFile()
        try:
            p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=errfile, env=env)
        except OSError as e:
            return None, "cannot run: %s" % e.strerror
        progress(label, count)
        for data in p.stdout:
            raw.write(data)
            raw.flush()
            line = data.decode("latin-1")
            out.append(line)
            if RESULT.match(line.rstrip("\r\n")):
                count += 1
                progress(label, count)
        status = p.wait()
        errfile.seek(0)
        err = errfile.read().decode("latin-1", "replace")
    finally:
        korvel_wine.cleanup(env)
    if status < 0:
        name = signal.Signals(-status).name if -status in signal.valid_signals() else "?"
        return None, "killed by signal %d (%s)" % (-status, name)
    if status != 0:
        tail = err.strip().split("\n")[-1] if err.strip() else ""
        return None, "exited with status %d%s" % (status, ": " + tail if tail else "")
    return "".join(out), None


class Progress:
    """One updating line on a terminal, plain lines otherwise, on standard error."""

    def __init__(self, total):
        self.tty = sys.stderr.isatty()
        self.total = total
        self.index = 0
        self.last = None

    def start(self, index):
        self.index = index

    def __call__(self, label, count):
        text = "[%d/%d] %s: %d result lines" % (self.index, self.total, label, count)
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


# --- the comparison ---------------------------------------------------------------------


def run_all(columns, runs, store):
    failed = False
    width = len(str(len(columns)))
    prog = Progress(len(columns) * runs)
    k = 0
    for pos, c in enumerate(columns, 1):
        program, name = c.path, c.name
        for i in range(runs):
            k += 1
            prog.start(k)
            label = name + (" (run %d/%d)" % (i + 1, runs) if runs > 1 else "")
            # Named as failed until the program has ended well: a run cut short by a
            # stop of this tool says so.
            part = os.path.join(store, saved_name(pos, width, name, i + 1, runs, True))
            done = os.path.join(store, saved_name(pos, width, name, i + 1, runs, False))
            ctx = context.machine(program, korvel_wine.WINE if command(program)[1] else None)
            try:
                with open(part, "wb") as raw:
                    out, status = run_program(program, label, prog, raw)
                context.finish(ctx)
                # What is compared is what was saved, so that --from gives the same.
                text = json.dumps(ctx, indent=1) + "\n"
                files.write_atomic(inputs.context_path(done), text)
            except OSError as e:
                prog.done()
                raise BadInput("%s: %s" % (e.filename or part, e.strerror or e))
            if status is not None:
                prog.done()
                print("korvel-compare: %s: %s" % (program, status), file=sys.stderr)
                c.status = status
                failed = True
                break
            os.replace(part, done)
            run = output.parse(out, program)
            run.context = json.loads(text)
            c.runs.append(run)
            c.where.append("%s (run %d)" % (program, i + 1))
    prog.done()
    return failed

