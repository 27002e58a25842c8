"""A column: one program run, or one file or folder of saved runs read, with its runs as
they came, why it has none where it failed, and the machine its runs' contexts name.
What it shows and warns of is judged from these (judge/figures.py, judge/warnings.py)."""

from ..facts import context, runlist


class Column:
    def __init__(self, name, path=None, least=1):
        self.name = name
        self.runs = []
        self.status = None     # why there is no column: a failure, or measures nothing
        self.where = []        # file or program of each run, for messages
        # The path the column is named by (a program, a file, or a saved run's folder
        # and name), and how many of its last parts the name has at least.
        self.path = path
        self.least = least
        self.files = []        # (run, file, state) of saved runs, read by read_files
        # Saved runs of it that failed or were cut short ({run, file, why}): its figures
        # are of the others, and every output says which are missing.
        self.failed = []
        # Saved runs, or their contexts, that the names of its sitting's runs promise
        # and the inputs lack ({run, of, what, file}).
        self.missing = []

    def header(self):
        r = self.runs[0]
        return dict(compiler=r.compiler, configuration=r.config, features=r.features)

    def context(self):
        """The machine of the first run that has one, with the facts of each run."""
        found = [r.context for r in self.runs if r.context]
        if not found:
            return None
        # The run list is the column's own business (not_run, unknown), not the machine's.
        ctx = {k: v for k, v in found[0].items()
               if k not in context.PER_RUN and k != runlist.KEY}
        # Where some of its saved runs failed or are missing, each says its own number,
        # which its place in this list no longer is.
        numbered = bool(self.failed or self.missing)
        ctx["runs"] = [dict({k: r.context[k] for k in context.PER_RUN if k in r.context},
                            **({"run": r.saved_run} if numbered and r.saved_run else {}))
                       for r in self.runs if r.context]
        return ctx

    def partial(self):
        """Where the runs accepted as partial stop, or None."""
        cut = ["run %d: %s" % (k, r.partial) for k, r in enumerate(self.runs, 1) if r.partial]
        return "; ".join(cut) or None

    def expected(self):
        """The run list each run is judged by (runlist.expected)."""
        return [runlist.expected(r, w) for r, w in zip(self.runs, self.where)]
