#!/usr/bin/env python3
"""The Python tools' tables against the build's own, and the registry's rows against
what each label promises.

    registry_test.py DUMP OBJDUMP

DUMP is registry_dump.cpp built: the registry of kernels as the compiler made it from
registry/kernels.def. The rows tools/korvellib/facts/registry.py reads from that file must be the
same rows; the deliverables it reads from cmake/programs.cmake must be the ones
tests/common/expect.py describes; and a row it cannot read must be an error, not a row
left out.

Each row's method and each self-test column must be the one expect.py names for it, and
every method the rows use, and every lowest-set-bit kernel run over 64 copies of
one word, must give for each of the 68 test words the position expect.py computes from
the word itself. What this processor cannot run (the TBM method) runs under the TBM
emulation of tests/emulation/tbmgdb.py, with OBJDUMP to find its instructions.
"""

import subprocess
import sys
import unittest

import expect
import running
from korvellib.facts import deliverables, registry, results

DUMP = None
OBJDUMP = None

GROUPS = (None,) + registry.GROUPS
REVISIONS = {1: {1}, 4: {3}, 5: {1, 3}}   # in_r1 = 1, in_r3 = 4


def compiled():
    out = subprocess.run([DUMP], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        name, method, family, revs, r1, when, build, extra, group, place = line.split("|")
        rows.append(dict(
            name=name, method=method or None, family=registry.FAMILIES[int(family)],
            revisions=REVISIONS[int(revs)], r1_name=r1 or None,
            when=registry.CONDITIONS[int(when)], build=registry.BUILDS[int(build)],
            extra=extra == "1", group=GROUPS[int(group)], place=int(place)))
    return rows


class Registry(unittest.TestCase):
    def test_python_reads_the_rows_the_compiler_made(self):
        want = compiled()
        got = registry.kernels()
        self.assertEqual([k.name for k in got], [w["name"] for w in want])
        for k, w in zip(got, want):
            group, place = (k.column[0], k.column[1]) if k.column else (None, 0)
            self.assertEqual(dict(name=k.name, method=k.method, family=k.family,
                                  revisions=set(k.revisions), r1_name=k.r1_name, when=k.when,
                                  build=k.build, extra=k.extra, group=group, place=place), w)

    def test_a_row_it_cannot_read_is_an_error(self):
        good = ('LOOP_KERNEL(runx, scan_x, lowest_bit, in_r3, "", always, every_build, '
                'no_extra, COLUMN(bmi, 0, scan_x))')
        self.assertEqual(registry.parse(good)[0].column, ("bmi", 0, "scan_x"))
        # The preprocessor takes a blank before the bracket: so must the reader.
        self.assertEqual([k.method for k in registry.parse(good.replace("L(", "L ("))],
                         ["scan_x"], "a row with a blank before its bracket, read or skipped")
        bad = {
            "over two lines": good.replace("always, ", "always,\n"),
            "a field short": good.replace(' "",', ""),
            "no bracket": "LOOP_KERNEL runx",
            "unknown family": good.replace("lowest_bit", "lowbit"),
            "unknown revision": good.replace("in_r3", "in_r2"),
            "unknown condition": good.replace("always", "needs_abm"),
            "method on a KERNEL row": good.replace("LOOP_KERNEL", "KERNEL"),
            "column neither": good.replace("COLUMN(bmi, 0, scan_x)", "none"),
            "unquoted string": good.replace('""', "none"),
        }
        for what, text in bad.items():
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    registry.parse(text)


def compiled_columns():
    """group -> [method, ...] in print order, from the compiled rows."""
    out = {}
    for w, k in zip(compiled(), registry.kernels()):
        if w["group"]:
            out.setdefault(w["group"], {})[w["place"]] = k.column[2]
    return {g: [c[p] for p in sorted(c)] for g, c in out.items()}


class Oracle(unittest.TestCase):
    """The rows against tests/common/expect.py, which is written apart from them."""

    def test_each_row_has_the_method_its_label_names(self):
        rows = compiled()
        names = {w["name"] for w in rows}
        self.assertFalse(names - set(expect.KERNELS), "kernels with a row that "
                         "tests/common/expect.py does not describe (KERNELS)")
        self.assertFalse(set(expect.KERNELS) - names, "kernels tests/common/expect.py "
                         "describes that have no row")
        for w in rows:
            want = expect.KERNELS[w["name"]]["method"]
            if w["method"] is None:
                # A kernel written out (a KERNEL row) names no method: what it computes
                # is held word by word below (Words).
                continue
            self.assertEqual(w["method"], want, "%s's row names the method %s, want %s"
                             % (w["name"], w["method"], want))

    def test_each_self_test_column_shows_its_method(self):
        self.assertEqual(compiled_columns(), expect.COLUMNS)


def dumped(args):
    """{("method" or "kernel", name): [value per word]} and the names skipped."""
    got, skipped = {}, []
    for line in args.splitlines():
        what, name = line.split()[:2]
        if what in ("skip", "absent"):
            skipped.append(line.split()[2])
            continue
        values = line.split(":", 1)[1].split()
        got[(what, name.rstrip(":"))] = [int(v) for v in values]
    return got, skipped


class Words(unittest.TestCase):
    """Every method of the rows and every lowest-set-bit kernel, word by word."""

    @classmethod
    def setUpClass(cls):
        words = ["%x" % w for w in expect.words()]
        out = subprocess.run([DUMP, "words"] + words, check=True, capture_output=True,
                             text=True).stdout
        cls.got, skipped = dumped(out)
        if skipped:
            # What needs TBM runs where the emulation carries out its BLSFILLs; the other
            # flags stay this processor's own.
            host = running.host_flags()
            flags = dict(ABM=host["ABM"], BMI=host["BMI"], TBM=True)
            rc, out, err, report = running.run_emulated(
                DUMP, ["words", "--only", ",".join(skipped)] + words, flags, OBJDUMP)
            if rc != 0 or report.get("errors"):
                raise AssertionError("under the TBM emulation: exit status %d, %s, %r"
                                     % (rc, report.get("errors"), err[-300:]))
            more, _ = dumped(out)
            cls.got.update(more)

    def test_every_method_of_the_rows_on_every_word(self):
        methods = {k.method for k in registry.kernels() if k.method}
        methods |= {k.column[2] for k in registry.kernels() if k.column}
        for m in sorted(methods):
            with self.subTest(m):
                if m not in expect.METHODS:
                    self.fail("%s has no oracle in tests/common/expect.py (METHODS)" % m)
                self.assertIn(("method", m), self.got, "%s did not run here" % m)
                want = expect.METHODS[m]
                for w, v in zip(expect.words(), self.got[("method", m)]):
                    if want(w) is not None:
                        self.assertEqual(v, want(w), "%s on %#x" % (m, w))

    def test_every_kernel_runs_its_labels_method_on_every_word(self):
        for k in registry.kernels():
            if k.family != "lowest_bit":
                continue
            with self.subTest(k.name):
                if k.name not in expect.KERNELS:
                    self.fail("%s has no oracle in tests/common/expect.py (KERNELS)" % k.name)
                self.assertIn(("kernel", k.name), self.got, "%s did not run here" % k.name)
                want = expect.METHODS[expect.KERNELS[k.name]["method"]]
                for w, v in zip(expect.words(), self.got[("kernel", k.name)]):
                    if want(w) is not None:
                        self.assertEqual(v, 64 * want(w), "%s over 64 copies of %#x"
                                         % (k.name, w))


class Deliverables(unittest.TestCase):
    def test_the_build_rows_are_the_deliverables_expect_describes(self):
        rows = deliverables.deliverables()
        self.assertEqual([d.id for d in rows], list(expect.DELIVERABLES))
        for d in rows:
            want = expect.DELIVERABLES[d.id]
            got = {k: getattr(d, k) for k in want}
            self.assertEqual(got, want, d.id)


class ResultLine(unittest.TestCase):
    def test_the_line_korvel_prints_and_only_that(self):
        line = "runtzcnt             : default   : 1.32 Clocks 0.540000 ns 528482304.000000"
        m = results.RESULT.match(line)
        self.assertEqual((m.group("label"), m.group("name"), m.group("clocks"), m.group("ns"),
                          m.group("sum")), (line[:34], "runtzcnt", "1.32", "0.540000",
                                            "528482304.000000"))
        wide = "runintrinsicsetandget: default   : 8.00 Clocks 3.270000 ns 16777216.000000"
        self.assertEqual(results.names([wide, line]), ["runintrinsicsetandget", "runtzcnt"])
        for bad in (line.replace("runtzcnt ", "runtzcnt"),        # label one short
                    line.replace("1.32", "1.3"),
                    line.replace(" 528482304.000000", ""),
                    line + " ",
                    "runTZCNT" + line[8:]):
            with self.subTest(bad):
                self.assertIsNone(results.RESULT.match(bad))
                self.assertEqual(results.names([bad]), [])


if __name__ == "__main__":
    DUMP, OBJDUMP = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
