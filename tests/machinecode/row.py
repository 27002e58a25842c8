#!/usr/bin/env python3
"""A built program's machine code against the build its row names: AVX code generation
or not, optimised or not, the run time linked in or imported, and the build report's
words against what the code shows.

    row.py PROGRAM --id ID [--windows] [--wine] [--shared-runtime] [--report-from P]
           [--objdump P]

The row is tests/common/expect.py's, written apart from cmake/programs.cmake and the
flags table: a column dropped from the table, or a row's setting not reaching the
compiler or the linker, shows as code that is not what the row says.

  AVX       with AVX code generation the compiler gives the float conversions their VEX
            forms (vcvtsi2ss, ...); without it none of korvel's kernels holds a VEX
            instruction, and the conversions are the legacy SSE forms.
  debug     unoptimised code keeps every local in its stack slot: each kernel stores the
            element count it was handed (%edi, %ecx on Windows) to the stack at its
            entry, after setting up its frame (push %rbp; mov %rsp,%rbp, or sub ...,%rsp).
            Optimised, no kernel does: the count stays in a register.
  run time  linked in: a Linux program with no dynamic section; a Windows program that
            imports no run-time DLL (msvcrt.dll, Windows' own C library, which every
            mingw-w64 program imports, is no run time of the compiler's). Imported:
            libstdc++ and libc as shared libraries, or the DLLs of the compiler's run
            time (libstdc++-6, libgcc_s_seh-1, ucrtbase, vcruntime...).
  report    " Release, " or " debug, " as the code is optimised or not, "RTL embedded., "
            or "RTL-DLL, " as the run time is linked: read from the program's own output
            (revision 3 with -t; revision 1 runs its benchmark at once, so its report is
            read from its small build, of the same row, given as --report-from; revision
            2 prints none).
"""

import argparse
import re
import subprocess
import sys

import expect
import flow
import slot
from disasm import body, kernel_start
from running import run
from verdict import check, finish
from korvellib.facts.objdump import disassemble

# Kernels whose code converts integers to floating point: their conversions are where
# AVX code generation shows (nothing is vectorised in the others' loops).
FLOAT_KERNELS = ("runfloat", "rundouble")
# The same conversions in both encodings.
LEGACY_FP = re.compile(r"^(cvtsi2s[sd]|cvtsi2s[sd][lq]|cvttss2si|cvttsd2si|cvtss2sd|subpd|"
                       r"subsd|addsd|unpcklps|unpcklpd|movd|movq|movsd|movss|pxor|xorps|"
                       r"punpckldq|mulsd|divsd)$")
VEX = re.compile(r"^v(?!err|erw|mcall|mlaunch|mresume|mxoff|mxon|mread|mwrite|mptr|mclear|"
                 r"mfunc|mrun|mload|msave|mmcall)")
# The compiler's run-time DLLs, by the start of their names (lower case).
RUNTIME_DLLS = ("libstdc++", "libgcc_s", "libwinpthread", "ucrtbase", "vcruntime", "msvcp",
                "api-ms-win-crt-", "concrt")
ARGUMENT = {"linux": "%edi", "windows": "%ecx"}
STACK_SLOT = re.compile(r"\(%r[bs]p\)$")


def tools(objdump):
    return objdump[: -len("objdump")] if objdump.endswith("objdump") else ""


def linked(a):
    """(imported, what shows it)."""
    if a.windows:
        text = subprocess.run([a.objdump, "-p", a.program], capture_output=True,
                              text=True).stdout
        dlls = re.findall(r"DLL Name: (\S+)", text)
        rt = [d for d in dlls if d.lower().startswith(RUNTIME_DLLS)]
        return bool(rt), "imports %s" % ", ".join(dlls)
    readelf = tools(a.objdump) + "readelf"
    text = subprocess.run([readelf, "-d", a.program], capture_output=True, text=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", text)
    if "no dynamic section" in text:
        return False, "no dynamic section"
    return bool(needed), "needs %s" % (", ".join(needed) or "no shared library")


def unoptimised(code, arg):
    """Whether a function's code is the compiler's unoptimised code: the element count
    it was handed stored to its stack slot within its first instructions, after the
    frame is set up. Returns (whether, the instructions that show it)."""
    head = code[:10]
    frame = [i for i, (m, ops) in enumerate(head)
             if (m.startswith("mov") and ops == "%rsp,%rbp") or
             (m.startswith("sub") and ops.endswith(",%rsp"))]
    stores = [i for i, (m, ops) in enumerate(head)
              if m.startswith("mov") and ops.startswith(arg + ",") and
              STACK_SLOT.search(ops)]
    shown = ["%s %s" % head[i] for i in sorted(set(frame[:1] + stores[:1]))]
    return bool(frame and stores and stores[0] > frame[0]), shown


def report_words(a, d):
    """(optimised, linked in) as the build report says, or None when it prints none."""
    if d["rev"] == 2:
        return None
    program, args = (a.report_from, []) if d["rev"] == 1 else (a.program, ["-t"])
    if not program:
        return None
    rc, out, err = run(program, args, wine=a.wine)
    lines = out.split("\n")
    at = [k for k, l in enumerate(lines) if l == "Compilerinfo:"]
    line = lines[at[0] + 2] if at and at[0] + 2 < len(lines) else ""
    if not check(rc == 0 and line, "%s: %s %s printed no report (exit status %d): %r %r"
                 % (a.id, program, " ".join(args), rc, out[:300], err[-300:])):
        return None
    release = " Release, " in line
    debug = " debug, " in line
    embedded = "RTL embedded., " in line
    dll = "RTL-DLL, " in line
    if not check(release != debug and embedded != dll, "%s: its report's configuration line "
                 "%r names neither or both of Release/debug, RTL embedded./RTL-DLL"
                 % (a.id, line)):
        return None
    return release, embedded, line


def cmd_row(a):
    d = expect.DELIVERABLES[a.id]
    want_static = d["static"] and not a.shared_runtime
    name = "%s (%s)" % (a.id, a.program)
    funcs, names = disassemble(a.objdump, a.program)

    # The kernels of this revision, by the functions the program holds.
    kernels = {}
    for n in names:
        k = n.split("(")[0]
        if k in expect.KERNELS and "[clone" not in n:
            kernels[k] = kernel_start(names, k)
    check(kernels, "%s: no kernel functions found" % name)
    flows = flow.Functions(funcs)
    code = {k: body(flows, adr) for k, adr in kernels.items() if adr in funcs}

    # AVX code generation.
    vex = {k: sorted({m for m, _ in c if VEX.match(m)}) for k, c in code.items()}
    vex = {k: v for k, v in vex.items() if v}
    floats = [k for k in FLOAT_KERNELS if k in code]
    check(floats, "%s: none of %s found" % (name, ", ".join(FLOAT_KERNELS)))
    if d["avx"]:
        for k in floats:
            check(k in vex, "%s: its row has AVX code generation, but %s holds no VEX-encoded "
                  "instruction (its floating point: %s)"
                  % (name, k, sorted({m for m, _ in code[k] if LEGACY_FP.match(m)})[:8]))
    else:
        check(not vex, "%s: its row has no AVX code generation, but its kernels hold "
              "VEX-encoded instructions: %s"
              % (name, "; ".join("%s: %s" % (k, " ".join(v[:6])) for k, v in sorted(vex.items()))))
        for k in floats:
            check(any(LEGACY_FP.match(m) for m, _ in code[k]),
                  "%s: %s holds no legacy SSE floating-point instruction" % (name, k))

    # Optimised or not: each kernel's own code, not what it calls.
    arg = ARGUMENT["windows" if a.windows else "linux"]
    seen = {k: unoptimised([(m, ops) for _, m, ops in funcs[adr]], arg)
            for k, adr in kernels.items() if adr in funcs}
    plain = sorted(k for k, (u, _) in seen.items() if u)
    tuned = sorted(k for k, (u, _) in seen.items() if not u)
    if d["debug"]:
        check(not tuned, "%s: its row is a debug build, unoptimised, but %d of its %d kernels "
              "keep the element count out of the stack (no frame set-up and store of %s to "
              "a stack slot at their entry): %s" % (name, len(tuned), len(seen), arg,
                                                     ", ".join(tuned[:8])))
    else:
        check(not plain, "%s: its row is a release build, optimised, but %d of its %d "
              "kernels are the compiler's unoptimised code (%s)"
              % (name, len(plain), len(seen), "; ".join("%s: %s" % (k, ", ".join(seen[k][1]))
                                                        for k in plain[:4])))
    optimised = not plain and bool(seen)

    # The run time.
    imported, how = linked(a)
    check(imported != want_static, "%s: its row links the run time %s, but the program %s"
          % (name, "in" if want_static else "as shared libraries", how))

    # The report against the code.
    words = report_words(a, d)
    if words is not None:
        release, embedded, line = words
        check(release == optimised, "%s: its report says %r, but its code is %s"
              % (name, line, "optimised" if optimised else "unoptimised"))
        check(embedded == (not imported), "%s: its report says %r, but the program %s"
              % (name, line, how))
    print("%s: %s; kernels %s; run time %s (%s)%s" % (
        name, "VEX in %s" % ", ".join(sorted(vex)) if vex else "no VEX in its kernels",
        "optimised" if optimised else "unoptimised (%s)" % ", ".join(seen[plain[0]][1])
        if plain else "?", "imported" if imported else "linked in", how,
        "; report %r" % words[2] if words else ""))
    return finish()


def main():
    slot.pin_to_slot()
    r = argparse.ArgumentParser()
    r.add_argument("program")
    r.add_argument("--objdump", default="objdump")
    r.add_argument("--id", required=True)
    r.add_argument("--windows", action="store_true", help="a Windows program (PE)")
    r.add_argument("--wine", action="store_true", help="its report read under Wine")
    r.add_argument("--shared-runtime", action="store_true",
                   help="a set built with the shared run time whatever its rows say")
    r.add_argument("--report-from", help="revision 1: its small build, whose report is read")
    return cmd_row(r.parse_args())


if __name__ == "__main__":
    sys.exit(main())
