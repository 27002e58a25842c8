"""Where a program's code is at run time, for the gdb scripts of the suite (tbmgdb.py,
gdb_entries.py, gdb_warmup.py, gdb_priority.py): the load bias of a Linux program, and
the moment a Windows program's code is in place under Wine."""

import re
import struct

import gdb


def elf_entry(program):
    with open(program, "rb") as f:
        head = f.read(32)
    if head[:4] != b"\x7fELF":
        raise SystemExit("%s is not an ELF file" % program)
    return struct.unpack_from("<Q", head, 24)[0]


def load_bias(program):
    """The file's addresses plus this are the run-time ones: the entry point the kernel
    reports (AT_ENTRY) against the one in the file, 0 unless the program is
    position-independent. Call it once the process exists (after `starti`)."""
    auxv = gdb.execute("info auxv", to_string=True)
    m = re.search(r"AT_ENTRY\s+.*?(0x[0-9a-f]+)", auxv)
    return int(m.group(1), 16) - elf_entry(program)


def wait_for_image(ready):
    """Under Wine: runs until ready(inferior) says the image's code is in place at its
    preferred base, where Wine maps an executable. Wine loads the sections itself and
    then sets their protection; each mprotect is a moment to look. False when the
    program ended first."""
    catch = gdb.execute("catch syscall mprotect", to_string=True)
    number = re.search(r"Catchpoint (\d+)", catch).group(1)
    inferior = gdb.selected_inferior()
    while inferior.pid != 0:
        gdb.execute("continue", to_string=True)
        try:
            if ready(inferior):
                gdb.execute("delete %s" % number, to_string=True)
                return True
        except gdb.MemoryError:
            pass
    return False
