# Run inside gdb by tests/priority.py: stops the program at every write to standard output,
# at every setpriority and at its exit, and records there, from /proc, the nice value and
# the processors its main thread may run on. The program's arguments come as a JSON list
# in KORVEL_ARGS (a `run` with a redirection replaces those given with --args), its
# standard output goes to KORVEL_OUT, and the record, as JSON, to KORVEL_EVENTS:
#   {"at": bytes of standard output written before, "what": "write" | "exit",
#    "nice": N, "allowed": "3"}, with "status" for the exit
#   {"at": ..., "what": "setpriority", "args": [which, who, prio], "ret": R}
# A stop at a system call holds the whole (single-threaded) program, so what /proc says
# there is its state at that point of the run, however slowly the checks go.
import json
import os
import shlex

import gdb

WRITE, SETPRIORITY, EXIT_GROUP = 1, 141, 231


def reg(name):
    return int(gdb.selected_frame().read_register(name)) & ((1 << 64) - 1)


def signed(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def state(pid):
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    # Field 19, counted after the command name, which may hold blanks and parentheses.
    nice = int(stat[stat.rindex(")") + 2:].split()[16])
    allowed = None
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        for line in f:
            if line.startswith("Cpus_allowed_list:"):
                allowed = line.split(":", 1)[1].strip()
    return nice, allowed


gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("catch syscall write setpriority exit_group", to_string=True)
args = [shlex.quote(a) for a in json.loads(os.environ["KORVEL_ARGS"])]
gdb.execute("run %s > %s" % (" ".join(args), shlex.quote(os.environ["KORVEL_OUT"])),
            to_string=True)
events = []
written = 0
while gdb.selected_inferior().pid:
    pid = gdb.selected_inferior().pid
    nr = reg("orig_rax")
    nice, allowed = state(pid)
    if nr == WRITE:
        if reg("rdi") == 1:
            events.append(dict(at=written, what="write", nice=nice, allowed=allowed))
            written += reg("rdx")
        gdb.execute("continue", to_string=True)  # to the call's return
    elif nr == SETPRIORITY:
        args = [signed(reg("rdi"), 32), signed(reg("rsi"), 32), signed(reg("rdx"), 32)]
        gdb.execute("continue", to_string=True)
        events.append(dict(at=written, what="setpriority", args=args,
                           ret=signed(reg("rax"), 64)))
    elif nr == EXIT_GROUP:
        events.append(dict(at=written, what="exit", nice=nice, allowed=allowed,
                           status=signed(reg("rdi"), 32)))
    gdb.execute("continue", to_string=True)
with open(os.environ["KORVEL_EVENTS"], "w") as f:
    json.dump(events, f)
