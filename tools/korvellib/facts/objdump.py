"""objdump's listing of a program, read once for every tool: functions, their
instructions and their names."""

import os
import re
import shutil
import subprocess

# A call's or jump's target as objdump names it: `140006100 <?f@@YAXXZ>`.
MANGLED = re.compile(r"(<)(\?[^>+]+)>")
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


def undecorate(names):
    """Microsoft-mangled names (?runtzcnt@@YA_JH@Z) as the GNU tools print a demangled
    one: `runtzcnt(int)`, without return type, calling convention or access; other names
    as they are. Needs llvm-undname (Debian's llvm-19) only where such names occur."""
    ms = sorted({n for n in names if n.startswith("?")})
    if not ms:
        return {}
    tool = shutil.which("llvm-undname-19") or shutil.which("llvm-undname")
    if not tool:
        raise SystemExit("llvm-undname not found: install llvm-19")
    # Each name comes back as itself, its meaning (or an error) and an empty line; the
    # status is 1 when any name was not understood, and those keep their mangled form.
    out = subprocess.run([tool], input="\n".join(ms) + "\n", capture_output=True,
                         text=True).stdout
    plain = {}
    for group in out.split("\n\n"):
        lines = group.strip("\n").split("\n")
        if len(lines) == 2 and not lines[1].startswith("error:"):
            plain[lines[0]] = short_name(lines[1])
    return plain


def short_name(text):
    """`public: __int64 __cdecl ns::f<&int __cdecl g(int)>(int)` -> `ns::f<&int __cdecl
    g(int)>(int)`: what follows the outermost calling convention."""
    depth, k = 0, 0
    while k < len(text):
        ch = text[k]
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif depth == 0:
            for cc in ("__cdecl ", "__stdcall ", "__fastcall ", "__vectorcall "):
                if text.startswith(cc, k):
                    return text[k + len(cc):]
        k += 1
    return text


def disassemble(objdump, program):
    """Functions of the program: start address -> list of (address, mnemonic, operands),
    and name -> start address for every text symbol (aliases of a merged function
    included, from nm)."""
    funcs, names = {}, {}
    listed = functions(listing(objdump, program))
    for start, name, code in listed:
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
    plain = undecorate(names)
    if plain:
        names = {plain.get(n, n): adr for n, adr in names.items()}
        for adr in funcs:
            funcs[adr] = [(a, m, MANGLED.sub(lambda x: x.group(1) + plain.get(x.group(2),
                                                                                x.group(2)) + ">", ops))
                          for a, m, ops in funcs[adr]]
    return funcs, names
