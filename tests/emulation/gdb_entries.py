# Run inside gdb by the `entries` check (entries.py): a breakpoint on each address of
# KORVEL_BREAK records the hit and lets the program go on; the program runs with the
# arguments KORVEL_ARGS (a JSON list), its standard output goes to KORVEL_OUT, the
# addresses hit, in order, to KORVEL_HITS. The addresses are
# those of the file; tests/emulation/gdbload.py says where they are at run time.
import json
import os
import shlex

import gdb

from gdbload import load_bias

hits = []


class Entry(gdb.Breakpoint):
    def stop(self):
        hits.append(self.adr)
        return False


# starti's words replace the arguments given with --args: the redirection alone would run
# the program with none.
args = json.loads(os.environ.get("KORVEL_ARGS", "[]"))
gdb.execute("starti " + " ".join(shlex.quote(a) for a in args) + " > "
            + shlex.quote(os.environ["KORVEL_OUT"]))
offset = load_bias(gdb.current_progspace().filename)
for a in os.environ["KORVEL_BREAK"].split(","):
    Entry("*0x%x" % (int(a, 16) + offset), internal=True).adr = int(a, 16)
gdb.execute("continue")
with open(os.environ["KORVEL_HITS"], "w") as f:
    f.write("\n".join("%x" % h for h in hits) + "\n")
