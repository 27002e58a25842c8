"""objdump's listing of a program, read once for every tool: functions, their
instructions and their names."""

import os
import re
import shutil
import subprocess

HEAD = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSN = re.compile(r"^\s+([0-9a-f]+):\s+(.*?)\s*(#.*)?$")
PREFIXES = ("rep", "repz", "repnz", "lock", "notrack", "bnd", "data16", "cs", "ds")


def listing(objdump, program):
    return subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", "-M", "att", program],
                          check=True, capture_output=True, text=True).stdout


def functions(text):
    """[(start, name, [(address, instruction text without its comment)])] in file order."""
    out = []
    for line in text.split("\n"):
        h = HEAD.match(line)
        if h:
            out.append((int(h.group(1), 16), h.group(2), []))
            continue
        i = INSN.match(line)
        if i and out and i.group(2):
            out[-1][2].append((int(i.group(1), 16), i.group(2)))
    return out


def split(text):
    """Mnemonic and operands; a prefix with an instruction after it gives way to that."""
    parts = text.split(None, 1)
    mnem, ops = parts[0], parts[1] if len(parts) > 1 else ""
    if mnem in PREFIXES and ops:
        parts = ops.split(None, 1)
        mnem, ops = parts[0], parts[1] if len(parts) > 1 else ""
    return mnem, ops


def disassemble(objdump, program):
    """Functions of the program: start address -> list of (address, mnemonic, operands),
    and name -> start address for every text symbol (aliases of a merged function
    included, from nm)."""
    funcs, names = {}, {}
    for start, name, code in functions(listing(objdump, program)):
        funcs[start] = [(adr,) + split(text) for adr, text in code]
        names.setdefault(name, start)
    nm = shutil.which("nm") or "nm"
    if os.path.basename(objdump).endswith("objdump"):
        nm = objdump[: -len("objdump")] + "nm"
    syms = subprocess.run([nm, "-C", program], capture_output=True, text=True).stdout
    for line in syms.split("\n"):
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "tTW":
            names.setdefault(parts[2], int(parts[0], 16))
    return funcs, names
