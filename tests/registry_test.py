#!/usr/bin/env python3
"""The Python tools' tables against the build's own.

    registry_test.py DUMP

DUMP is tests/registry_dump.cpp built: the registry of kernels as the compiler made it
from driver/kernels.def. The rows tools/korvellib/registry.py reads from that file must be
the same rows; the deliverables it reads from cmake/programs.cmake must be the ones
tests/expect.py describes; and a row it cannot read must be an error, not a row left out.
"""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
import expect  # noqa: E402
from korvellib import deliverables, registry, results  # noqa: E402

DUMP = None

GROUPS = (None,) + registry.GROUPS
REVISIONS = {1: {1}, 4: {3}, 5: {1, 3}}   # in_r1 = 1, in_r3 = 4


def compiled():
    out = subprocess.run([DUMP], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        (name, method, family, revs, r1, when, build, extra, group, place, named, forbidden,
         table) = line.split("|")
        rows.append(dict(
            name=name, method=method or None, family=registry.FAMILIES[int(family)],
            revisions=REVISIONS[int(revs)], r1_name=r1 or None,
            when=registry.CONDITIONS[int(when)], build=registry.BUILDS[int(build)],
            extra=extra == "1", group=GROUPS[int(group)], place=int(place),
            named=set(named.split()), forbidden=set(forbidden.split()), table=table == "1"))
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
                                  build=k.build, extra=k.extra, group=group, place=place,
                                  named=set(k.named), forbidden=set(k.forbidden),
                                  table=k.table), w)

    def test_a_row_it_cannot_read_is_an_error(self):
        good = ('LOOP_KERNEL(runx, scan_x, lowest_bit, in_r3, "", always, every_build, '
                'no_extra, NO_COLUMN, "tzcnt", "", no_table)')
        self.assertEqual(registry.parse(good)[0].named, {"tzcnt"})
        bad = {
            "over two lines": good.replace("always, ", "always,\n"),
            "a field short": good.replace(' "tzcnt",', ""),
            "unknown family": good.replace("lowest_bit", "lowbit"),
            "unknown revision": good.replace("in_r3", "in_r2"),
            "unknown condition": good.replace("always", "needs_abm"),
            "method on a KERNEL row": good.replace("LOOP_KERNEL", "KERNEL"),
            "column neither": good.replace("NO_COLUMN", "none"),
            "unquoted string": good.replace('"tzcnt"', "tzcnt"),
        }
        for what, text in bad.items():
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    registry.parse(text)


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
    DUMP = sys.argv.pop(1)
    unittest.main()
