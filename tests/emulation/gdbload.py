"""Where a program's file addresses are at run time, for the gdb scripts of the suite
(tbmgdb.py, gdb_entries.py): one way for both, from the entry point the kernel reports
(AT_ENTRY) against the one in the file. 0 unless the program is
position-independent. Call it once the process exists (after `starti`)."""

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
    auxv = gdb.execute("info auxv", to_string=True)
    m = re.search(r"AT_ENTRY\s+.*?(0x[0-9a-f]+)", auxv)
    return int(m.group(1), 16) - elf_entry(program)
