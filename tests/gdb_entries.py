# Run inside gdb by programs.py's `entries` check: a breakpoint on each address of
# KORVEL_BREAK records the hit and lets the program go on; the program's standard output
# goes to KORVEL_OUT, the addresses hit, in order, to KORVEL_HITS. The addresses are
# those of the file; KORVEL_MAIN, main's, gives the offset a position-independent program
# is loaded at.
import os

import gdb

hits = []


class Entry(gdb.Breakpoint):
    def stop(self):
        hits.append(self.adr)
        return False


gdb.execute("starti > " + os.environ["KORVEL_OUT"])
offset = int(gdb.parse_and_eval("(long)&main")) - int(os.environ["KORVEL_MAIN"], 16)
for a in os.environ["KORVEL_BREAK"].split(","):
    Entry("*0x%x" % (int(a, 16) + offset), internal=True).adr = int(a, 16)
gdb.execute("continue")
with open(os.environ["KORVEL_HITS"], "w") as f:
    f.write("\n".join("%x" % h for h in hits) + "\n")
