"""What docs/compare.md promises of saved runs, names, exit statuses, marks and formats,
each held where a fault of one line let it through before: the exit status when a
wrong checksum meets a failure, a disturbed run kept in its cell's figure, a cell of a
wrong checksum never bold on the page, a kernel this tree does not know left unjudged,
every field of a saved run's record and context, the line that lists disturbed runs, the
names of the runs --agree renames, two outputs joined in one file, a figure below
resolution in every format, and a run that failed on an error path named failed."""

import csv
import datetime
import glob
import hashlib
import html
import html.parser
import io
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest
import unittest.mock

import compare_test
import expect
import slot
from compare_test import (MSAVX, Case, compare, current, fixture, like, number, read,
                          saved_sitting, standin, starts, table, with_figures, with_ticks)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def setUpModule():
    compare_test.setUpModule()


def tearDownModule():
    compare_test.tearDownModule()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def one_machine(path, text, name="msavx.txt", mhz=2000.0):
    """Writes `text` to path with fixture `name`'s run list and a stated TSC rate beside
    it: outputs of one rate, whose ticks are ranked and divided."""
    like(path, text, name)
    ctx_path = path[: -len(".txt")] + ".context.json"
    ctx = json.loads(read(ctx_path))
    ctx["tsc_mhz"] = mhz
    write(ctx_path, json.dumps(ctx))
    return path


def wrong_checksum(text, kernel="runtzcnt", checksum=129023):
    """A korvel output with `kernel`'s checksum replaced."""
    return re.sub(r"^(%s *: default   : .* )-?\d+\.\d{6}$" % kernel,
                  lambda m: "%s%f" % (m.group(1), checksum), text, flags=re.M)


class PageCells(html.parser.HTMLParser):
    """The page's tables: id -> {row title: [(cell text, bold)]}."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.table, self.row, self.cell = {}, None, None, None
        self.title = None
        self.depth = 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.table = self.tables.setdefault(a.get("id"), {})
        elif tag == "tr" and self.table is not None:
            self.row, self.title = [], None
        elif tag == "th" and self.row is not None and a.get("scope") == "row":
            self.title = ""
        elif tag == "td" and self.row is not None:
            self.cell = ["", False]
        elif tag == "strong" and self.cell is not None:
            self.cell[1] = True
        elif tag == "svg" and self.cell is not None:
            self.depth += 1

    def handle_endtag(self, tag):
        if tag == "svg" and self.depth:
            self.depth -= 1
        elif tag == "td" and self.cell is not None:
            self.row.append((self.cell[0].strip(), self.cell[1]))
            self.cell = None
        elif tag == "tr" and self.row is not None:
            if self.title is not None:
                self.table[self.title.strip()] = self.row
            self.row = None
        elif tag == "table":
            self.table = None

    def handle_data(self, data):
        if self.depth:
            return   # a strip's hover texts are not the cell's text
        if self.cell is not None:
            self.cell[0] += data
        elif self.title is not None and self.row is not None and not self.row:
            self.title += data


def page_cells(path):
    p = PageCells()
    p.feed(read(path))
    p.close()
    return p.tables


def markdown_tables(md):
    """Every Markdown table: [(header names, {kernel: [cells]})]."""
    out = []
    for block in re.findall(r"((?:^\|.*\|\n)+)", md, re.M):
        lines = [[c.strip() for c in l.strip().strip("|").split("|")]
                 for l in block.strip().split("\n")]
        out.append((lines[0][1:], {l[0]: l[1:] for l in lines[2:]}))
    return out


class Status(Case):
    """3, a run that computed something else, wins over 1, a failure beside it."""

    def test_a_wrong_checksum_and_a_failure_give_3(self):
        bad = like(os.path.join(self.tmp, "badsum.txt"), read(fixture("badsum.txt")),
                   "badsum.txt")
        # A saved run that failed, as --save names one.
        failed = write(os.path.join(self.tmp, "2-gone.run1of1.failed.txt"), "Benchprogramm\n")
        rc, out, err = compare("--from", bad, failed)
        self.assertEqual(rc, 3, err)
        self.assertIn("- `gone`: failed (its output: %s)" % failed, out)
        self.assertIn("wrong checksum 129023, expected 129024", out)
        # Programs: one computes something else, another exits with a status.
        wrong = standin(self.tmp, "wrong", [wrong_checksum(current())])
        fails = standin(self.tmp, "fails", [current()], extra="exit 4")
        for order in ((wrong, fails), (fails, wrong)):
            rc, out, err = compare(*order)
            self.assertEqual(rc, 3, err)
            self.assertIn("fails: exited with status 4", err)
        # A file that could not be written, beside the wrong checksum.
        charts = os.path.join(self.tmp, "charts")
        os.makedirs(charts)
        gone = standin(self.tmp, "gone", [current()], extra="rm -rf '%s'" % charts)
        rc, out, err = compare(wrong, gone, "--html", os.path.join(charts, "p.html"))
        self.assertEqual(rc, 3, err)
        self.assertIn("charts/p.html: No such file or directory", err)
        # And each alone has its own status; the raw outputs of a run that computed
        # something else are kept, and named, as those of a failure are.
        self.assertEqual(compare(fails)[0], 1)
        keep = self.mkdtemp()
        rc, out, err = compare(wrong, tmpdir=keep)
        self.assertEqual(rc, 3, err)
        (kept,) = os.listdir(keep)
        self.assertIn("the raw output of every run is kept in %s" % os.path.join(keep, kept),
                      err)
        self.assertEqual(sorted(os.listdir(os.path.join(keep, kept))),
                         ["1-wrong.run1of1.context.json", "1-wrong.run1of1.txt"])


class Kept(Case):
    """A disturbed run stays in its cell's figure, its runs, spread and median."""

    def test_a_disturbed_run_that_is_the_fastest_sets_the_figure(self):
        # Run 1 is disturbed (4.00 of the best 6.50: 62 %) and the fastest by far.
        runs = [(1.10, [4.00, 4.10]), (1.30, [6.50, 6.40]), (1.40, [6.45, 6.30])]
        files = saved_sitting(self.tmp, "1-a", runs)
        for args, figure in (([], 1.10), (["--figure", "median"], 1.30)):
            json_path = os.path.join(self.tmp, "k.json")
            csv_path = os.path.join(self.tmp, "k.csv")
            rc, out, err = compare("--from", *files, "--json", json_path, "--csv", csv_path,
                                   *args)
            self.assertEqual(rc, 0, err)
            data = json.loads(read(json_path))
            self.assertEqual(data["columns"][0]["disturbed"], [1])
            v = {r["kernel"]: r["cells"]["a"] for r in data["rows"]}["runtzcnt"]
            self.assertAlmostEqual(v["ticks"], figure, places=6, msg=args)
            self.assertEqual(v["runs"], 3, args)
            self.assertEqual(v["ticks_runs"], [1.10, 1.30, 1.40], args)
            self.assertEqual(v["ticks_range"], [1.10, 1.40], args)
            self.assertAlmostEqual(v["ticks_spread"], (1.40 / 1.10 - 1) * 100, places=4)
            self.assertEqual(number(table(out)[1]["runtzcnt"][0]), figure, args)
            self.assertIn("(27.3 %)", table(out)[1]["runtzcnt"][0], args)
            row = [r for r in csv.DictReader(io.StringIO(read(csv_path)))
                   if r["kernel"] == "runtzcnt"][0]
            self.assertEqual((float(row["ticks"]), row["runs"]), (figure, "3"), args)


class Disturbed(Case):
    """The line under the tables that lists the disturbed runs, in its every form."""

    def test_the_line_that_lists_them(self):
        quiet = [6.50, 6.40]
        low = [4.00, 4.10]
        cases = [
            # (what, column a's probe readings per run, column b's, the list)
            ("none disturbed", [quiet, quiet], [quiet], "none"),
            ("one run of one column", [quiet, low], [quiet], "a run 2"),
            ("several runs of one column", [low, quiet, low], [quiet], "a runs 1, 3"),
            ("runs of two columns", [low, quiet], [quiet, low, low], "a run 1; b runs 2, 3"),
        ]
        for what, a, b, listed in cases:
            d = self.mkdtemp()
            files = (saved_sitting(d, "1-a", [(1.3, r) for r in a])
                     + saved_sitting(d, "2-b", [(1.3, r) for r in b]))
            html_path = os.path.join(d, "p.html")
            rc, out, err = compare("--from", *files, "--html", html_path)
            self.assertEqual(rc, 0, what + "\n" + err)
            line = ("Disturbed runs (other work above 5 %% of the run's processor, or the "
                    "core's probe before or after the run below 85 %% of the sitting's best, "
                    "6.50 independent additions per TSC tick): %s." % listed)
            self.assertIn("\n" + line + "\n", out, what)
            self.assertIn('<p class="note sitting">%s</p>' % html.escape(line),
                          read(html_path), what)
        # At 85 % of the sitting's best a run is not disturbed; just below, it is.
        d = self.mkdtemp()
        json_path = os.path.join(d, "e.json")
        files = saved_sitting(d, "1-a", [(1.3, [8.00, 8.00]), (1.3, [6.80, 7.00]),
                                         (1.3, [7.00, 6.79])])
        rc, out, err = compare("--from", *files, "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertEqual(json.loads(read(json_path))["columns"][0]["disturbed"], [3])
        # The sitting's best is every reading's, the last run's after-reading too.
        d = self.mkdtemp()
        files = saved_sitting(d, "1-a", [(1.3, [6.00, 6.00]), (1.3, [6.00, 8.00])])
        rc, out, err = compare("--from", *files, "--json", json_path)
        self.assertEqual(rc, 0, err)
        data = json.loads(read(json_path))
        self.assertEqual((data["probe"]["best"], data["columns"][0]["disturbed"]), (8.0, [1, 2]))
        # No probe readings at all: no such line, and no disturbed runs in the JSON.
        d = self.mkdtemp()
        json_path = os.path.join(d, "n.json")
        rc, out, err = compare("--from", *saved_sitting(d, "1-a", [(1.3, None)] * 2),
                               "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertNotIn("Disturbed runs", out)
        data = json.loads(read(json_path))
        self.assertNotIn("probe", data)
        self.assertNotIn("disturbed", data["columns"][0])


class Bold(Case):
    """The page bolds the cells the Markdown bolds, and never one of a wrong checksum."""

    def test_a_wrong_checksum_is_never_bold_on_the_page(self):
        # One TSC rate, so that the ticks table is ranked too; badsum's runtzcnt is the
        # fastest by far and computed something else.
        good = one_machine(os.path.join(self.tmp, "good.txt"), read(fixture("msavx.txt")))
        bad = one_machine(os.path.join(self.tmp, "bad.txt"), with_figures(
            read(fixture("badsum.txt")), {"runtzcnt": (0.50, 0.2)}), "badsum.txt")
        html_path = os.path.join(self.tmp, "b.html")
        for extra in ([], ["--baseline", "good.txt"], ["--baseline", "bad.txt"]):
            rc, out, err = compare("--from", good, bad, "--ns", "--html", html_path, *extra)
            self.assertEqual(rc, 3, err)
            page = page_cells(html_path)
            md = markdown_tables(out)
            self.assertEqual(sorted(page), ["table-ns", "table-ticks"], extra)
            # The ticks table first (the ratios are of ticks: one TSC rate), then ns.
            for (names, rows), key in zip(md, ("ticks", "ns")):
                self.assertEqual(names, ["good.txt", "bad.txt"])
                cells = page["table-" + key]
                for kernel, md_cells in rows.items():
                    bold_md = [n for n, c in zip(names, md_cells) if c.startswith("**")]
                    bold_page = [n for n, (_, b) in zip(names, cells[kernel]) if b]
                    self.assertEqual(bold_page, bold_md, (extra, key, kernel))
                # The wrong cell: marked, not bold; the right one beside it bold.
                text, b = cells["runtzcnt"][1]
                self.assertIn("wrong checksum 129023, expected 129024", text, (extra, key))
                self.assertFalse(b, (extra, key))
                self.assertTrue(cells["runtzcnt"][0][1], (extra, key))


class Unknown(Case):
    """A kernel this tree does not know: its checksum is not judged, whatever it is."""

    def test_its_checksum_is_not_judged(self):
        lines = ("runbytetable         : default   : 2.50 Clocks 1.100000 ns 4096.000000\n"
                 "runwordtable         : default   : 2.60 Clocks 1.200000 ns 7.000000\n")
        newer = write(os.path.join(self.tmp, "newer.txt"), current() + lines)
        whole = write(os.path.join(self.tmp, "whole.txt"), current())
        json_path = os.path.join(self.tmp, "u.json")
        csv_path = os.path.join(self.tmp, "u.csv")
        rc, out, err = compare("--from", whole, newer, "--json", json_path, "--csv", csv_path)
        self.assertEqual(rc, 0, err)
        self.assertNotIn("checksum", err)
        self.assertNotIn("wrong checksum", out)
        rows = {r["kernel"]: r["cells"] for r in json.loads(read(json_path))["rows"]}
        for kernel, checksum in (("runbytetable", 4096), ("runwordtable", 7)):
            v = rows[kernel]["newer.txt"]
            self.assertEqual(v["checksum"], checksum, kernel)
            self.assertNotIn("checksum_wrong", v, kernel)
        for r in csv.DictReader(io.StringIO(read(csv_path))):
            self.assertEqual(r["checksum_wrong"], "0" if r["ticks"] else "", r)
        # A known kernel's wrong checksum beside them is still found.
        worse = write(os.path.join(self.tmp, "worse.txt"), wrong_checksum(current()) + lines)
        rc, out, err = compare("--from", whole, worse)
        self.assertEqual(rc, 3, err)
        self.assertEqual(len(re.findall(r"worse\.txt:\d+: checksum", err)), 1, err)


class Record(Case):
    """Each entry of the run list a saved run records, against the oracle."""

    def expected(self, deliverable, flags):
        d = expect.DELIVERABLES[deliverable]
        return [dict(label=n, kernel=expect.kernel_of(d, n),
                     family="bit_array" if expect.kernel_of(d, n) in expect.BITARRAY
                     else "lowest_bit") for n in expect.run_list(d, flags)]

    def test_every_entry_and_the_registrys_digest(self):
        with open(os.path.join(ROOT, "registry", "kernels.def"), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        r1 = with_ticks(read(fixture("r1-ms.txt")), {})
        cases = [
            ("revision 3", current(), "korvel-MSAVX", dict(ABM=True, BMI=True, TBM=False)),
            ("revision 1", r1, "r1-ms", dict(ABM=False, BMI=True, TBM=False)),
        ]
        # Revision 3 on processors with ABM alone, BMI alone, neither: the lines the oracle
        # says its program prints there.
        for abm, bmi in ((True, False), (False, True), (False, False)):
            flags = dict(ABM=abm, BMI=bmi, TBM=False)
            keep = set(expect.run_list(expect.DELIVERABLES["korvel-MSAVX"], flags))
            text = "".join(l for l in current().splitlines(True)
                           if not compare_test.RESULT.match(l)
                           or compare_test.RESULT.match(l).group(1) in keep)
            for f, on in (("ABM", abm), ("BMI", bmi)):
                text = text.replace("%s supported\n" % f, "%s %s\n" % (
                    f, "supported" if on else "not supported "))
            cases.append(("revision 3, ABM %s, BMI %s" % (abm, bmi), text, "korvel-MSAVX",
                          flags))
        for what, text, deliverable, flags in cases:
            prog = standin(self.tmp, "p" + deliverable, [text])
            saved = os.path.join(self.mkdtemp(), "saved")
            rc, out, err = compare(prog, "--save", saved)
            self.assertEqual(rc, 0, what + "\n" + err)
            (ctx_path,) = glob.glob(os.path.join(saved, "*.context.json"))
            rec = json.loads(read(ctx_path))["run_list"]
            self.assertEqual(rec["lines"], self.expected(deliverable, flags), what)
            self.assertEqual(rec["revision"], expect.DELIVERABLES[deliverable]["rev"], what)
            self.assertEqual(rec["registry_sha256"], digest, what)
            # And what it left out, each with the feature line that did.
            d = expect.DELIVERABLES[deliverable]
            gone = {e["label"]: e["why"] for e in rec["left_out"]}
            if d["rev"] == 3:
                self.assertEqual(gone.get("runlzcnt"), None if flags["ABM"] or flags["BMI"]
                                 else "ABM not supported, BMI not supported", what)
                self.assertEqual(gone.get("runtzcnt"), None if flags["BMI"]
                                 else "BMI not supported", what)
            self.assertEqual(gone.get("runpopcnt_tbm"), "TBM not supported", what)


def kmsg_text():
    """What this user may read of the kernel's log, or ""."""
    try:
        fd = os.open("/dev/kmsg", os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        return ""
    out = []
    try:
        while True:
            try:
                data = os.read(fd, 8192)
            except BlockingIOError:
                break
            except OSError:
                continue
            if not data:
                break
            out.append(data.decode("utf-8", "replace"))
    finally:
        os.close(fd)
    return "".join(out)


class Context(Case):
    """Every fact a saved run's context records, against what this check reads of the
    machine itself."""

    def test_the_processor_named_is_the_lowest_allowed(self):
        # Every check runs on one processor, where the lowest and the highest allowed are
        # one: here the process is allowed three, out of order, on a machine the check
        # writes (each processor a model name and a cache of its own), and the run's
        # context must name the lowest, the one a korvel program pins itself to.
        from korvellib.run import context
        root = self.mkdtemp()
        os.makedirs(os.path.join(root, "proc"))
        with open(os.path.join(root, "proc", "cpuinfo"), "w") as f:
            f.write("\n".join("processor\t: %d\nvendor_id\t: V\ncpu family\t: 26\n"
                              "model\t\t: %d\nmodel name\t: chip %d\n" % (n, n, n)
                              for n in range(12)))
        for n in range(12):
            d = os.path.join(root, "sys/devices/system/cpu/cpu%d/cache/index0" % n)
            os.makedirs(d)
            for key, value in (("level", "1"), ("type", "Data"), ("size", "%dK" % (n + 1))):
                with open(os.path.join(d, key), "w") as f:
                    f.write(value + "\n")
        prog = standin(self.tmp, "prog", [current()])
        for allowed, lowest, written in (({9, 3, 5}, 3, "3,5,9"), ({11, 10, 7}, 7, "7,10-11")):
            with self.subTest(allowed=allowed), unittest.mock.patch.object(
                    os, "sched_getaffinity", lambda pid, a=allowed: set(a)):
                ctx = context.machine(prog, root=root)
            self.assertEqual((ctx["pinned_to"], ctx["processor"], ctx["model"],
                              ctx["allowed"], ctx["allowed_count"]),
                             (lowest, "chip %d" % lowest, lowest, written, 3))
            self.assertEqual([c["size"] for c in ctx["caches"]], ["%dK" % (lowest + 1)])

    def test_each_field(self):
        cpu = min(os.sched_getaffinity(0))
        prog = standin(self.tmp, "prog", [current()])
        saved = os.path.join(self.tmp, "saved")
        began = datetime.datetime.now().astimezone().replace(microsecond=0)
        rc, out, err = compare(prog, "--save", saved, "--seed", "5", cpus={cpu})
        ended = datetime.datetime.now().astimezone()
        self.assertEqual(rc, 0, err)
        ctx = json.loads(read(os.path.join(saved, "1-prog.run1of1.context.json")))
        with open("/proc/cpuinfo") as f:
            blocks = [b for b in f.read().split("\n\n") if b.strip()]
        para = {}
        for b in blocks:
            fields = dict((k.strip(), v.strip()) for k, _, v in
                          (line.partition(":") for line in b.split("\n")))
            if fields.get("processor") == str(cpu):
                para = fields
        want = dict(logical_processors=len(blocks), allowed=str(cpu), allowed_count=1,
                    pinned_to=cpu, kernel=os.uname().release, host=socket.gethostname(),
                    program=prog)
        for key, field in (("processor", "model name"), ("vendor", "vendor_id")):
            if field in para:
                want[key] = para[field]
        for key, field in (("family", "cpu family"), ("model", "model"),
                           ("stepping", "stepping")):
            if para.get(field, "").isdigit():
                want[key] = int(para[field])
        for key, value in want.items():
            self.assertEqual(ctx.get(key), value, key)
        with open(prog, "rb") as f:
            self.assertEqual(ctx["sha256"], hashlib.sha256(f.read()).hexdigest())
        # The caches, innermost first, as sysfs lists them.
        base = "/sys/devices/system/cpu/cpu%d/cache" % cpu
        caches = []
        for n in sorted(glob.glob(os.path.join(base, "index*"))):
            got = {k: read(os.path.join(n, k)).strip() for k in ("level", "type", "size")}
            caches.append(dict(level=int(got["level"]), type=got["type"], size=got["size"]))
        if caches:
            self.assertEqual(ctx["caches"], caches)
        # The TSC's rate where the kernel states it, with where it came from.
        sysfs = [p for p in ("/sys/devices/system/cpu/cpu%d/tsc_freq_khz" % cpu,
                             "/sys/devices/system/cpu/cpu0/tsc_freq_khz") if os.path.exists(p)]
        if sysfs:
            self.assertEqual((ctx["tsc_mhz"], ctx["tsc_source"]),
                             (int(read(sysfs[0])) / 1000.0, "sysfs tsc_freq_khz"))
        elif "tsc_mhz" in ctx:
            self.assertEqual(ctx["tsc_source"], "kernel log")
            self.assertIn("%.3f MHz" % ctx["tsc_mhz"], kmsg_text())
        else:
            self.assertNotIn("tsc: ", kmsg_text().replace("tsc: Marking", ""))
        # When it ran, and the load before and after.
        when = datetime.datetime.fromisoformat(ctx["date"])
        self.assertIsNotNone(when.tzinfo, "the date without its offset: %s" % ctx["date"])
        self.assertTrue(began <= when <= ended, (began, ctx["date"], ended))
        for key in ("load_before", "load_after"):
            self.assertEqual(len(ctx[key]), 3, key)
            self.assertTrue(all(isinstance(x, float) and x >= 0 for x in ctx[key]), key)
        when = dict(ctx["run_order"])
        sitting = datetime.datetime.fromisoformat(when.pop("sitting"))
        self.assertEqual(when, dict(order="interleaved", seed=5, round=1, place=1))
        self.assertTrue(began - datetime.timedelta(seconds=1) <= sitting <= ended,
                        (began, sitting, ended))
        t = ctx["cpu_time"]
        self.assertEqual(t["processor"], cpu)
        self.assertTrue(0 < t["wall"] < (ended - began).total_seconds() + 1, t)
        self.assertNotIn("wine", ctx)
        if prog.startswith(ROOT + os.sep):
            self.assertEqual(ctx["program_in_tree"], os.path.relpath(prog, ROOT))
        else:
            self.assertNotIn("program_in_tree", ctx)
        # Read back, the column's description names them.
        rc, again, err = compare("--from", *sorted(glob.glob(os.path.join(saved, "*"))))
        self.assertEqual(rc, 0, err)
        machine = re.search(r"^  - machine: (.*)$", again, re.M).group(1)
        self.assertIn("allowed %d, pinned to %d" % (cpu, cpu), machine)
        self.assertIn("host %s" % socket.gethostname(), machine)
        self.assertIn("Linux %s" % os.uname().release, machine)


    def test_the_paragraph_of_the_measured_processor(self):
        from korvellib.run import context
        root = self.mkdtemp()
        os.makedirs(os.path.join(root, "proc"))
        write(os.path.join(root, "proc", "cpuinfo"), "".join(
            "processor\t: %d\nvendor_id\t: V\ncpu family\t: 6\nmodel\t\t: %d\n"
            "model name\t: core %d\n\n" % (k, 10 + k, k) for k in range(4)))
        for cpu in (0, 2, 3):
            fields, count = context.cpuinfo(cpu, root)
            self.assertEqual((fields["model name"], fields["model"], count),
                             ("core %d" % cpu, str(10 + cpu), 4), cpu)

    def test_processor_lists_as_linux_writes_them(self):
        from korvellib.facts import context
        for cpus, text in (({3}, "3"), ({0, 1, 2, 5}, "0-2,5"), ({1, 3, 4, 5, 7}, "1,3-5,7"),
                           ({8, 9}, "8-9"), ({0, 2, 4}, "0,2,4")):
            self.assertEqual(context.ranges(cpus), text, cpus)


class Renamed(Case):
    """Rounds --agree adds rename every saved run of a column, its context with it."""

    def test_each_run_keeps_its_context(self):
        a = standin(self.tmp, "a", compare_test.noisy({"runtzcnt": [1.50, 1.20, 1.40, 1.21]}))
        b = standin(self.tmp, "b", compare_test.noisy({"runtzcnt": [1.26] * 4}))
        saved = os.path.join(self.tmp, "saved")
        rc, out, err = compare(a, b, "--agree", "2", "--save", saved, "--seed", "3")
        self.assertEqual(rc, 0, err)
        names = sorted(os.listdir(saved))
        outputs = [n for n in names if n.endswith(".txt")]
        self.assertEqual(len(outputs), 8, names)
        self.assertEqual(sorted(n[: -len(".txt")] + ".context.json" for n in outputs),
                         sorted(n for n in names if n.endswith(".context.json")))
        for n in outputs:
            m = re.match(r"(\d)-(\w)\.run(\d)of4\.txt$", n)
            self.assertTrue(m, n)
            ctx = json.loads(read(os.path.join(saved, n[: -len(".txt")] + ".context.json")))
            # The context of that very run: its round, and the output it printed.
            self.assertEqual(ctx["run_order"]["round"], int(m.group(3)), n)
            self.assertEqual(read(os.path.join(saved, n)),
                             read("%s.out%s" % (a if m.group(2) == "a" else b, m.group(3))), n)
        rc, again, err = compare("--from", *[os.path.join(saved, n) for n in names])
        self.assertEqual(rc, 0, err)
        self.assertEqual(table(again), table(out))
        self.assertEqual(len(re.findall(r", round \d, place \d", again)), 8)


class Joined(Case):
    """Two outputs in one file are an error naming the line the second begins at."""

    def test_every_way_two_outputs_meet(self):
        msavx = read(fixture("msavx.txt"))
        table_only = read(fixture("korvel-MS.txt"))
        header = "".join(msavx.splitlines(True)[:8])
        cases = [
            ("two whole outputs", msavx + read(fixture("r1-ms.txt")), 29),
            ("a header, then a whole output", header + msavx, 9),
            ("a self-test table, then an output", table_only + msavx, 69),
            ("an output, then a self-test table", msavx + table_only, 29),
            ("two self-test tables", table_only + table_only, 69),
        ]
        for what, text, line in cases:
            path = like(os.path.join(self.tmp, "both.txt"), text, "msavx.txt")
            rc, out, err = compare("--from", path, "--allow-partial")
            self.assertEqual((rc, out), (2, ""), what + "\n" + err)
            self.assertIn("both.txt:%d: a second korvel output begins here: the file holds "
                          "two outputs" % line, err, what)


class Below(Case):
    """A figure printed as 0.00, in every format: below resolution, never bold, never
    divided."""

    def test_every_format(self):
        good = one_machine(os.path.join(self.tmp, "good.txt"), read(fixture("msavx.txt")))
        zero = one_machine(os.path.join(self.tmp, "zero.txt"), with_figures(
            read(fixture("msavx.txt")), {"runlzcnt": (0.0, 0.0)}))
        paths = {x: os.path.join(self.tmp, "z." + x) for x in ("csv", "json", "html")}
        for base in ("good.txt", "zero.txt"):
            rc, out, err = compare("--from", good, zero, "--ns", "--baseline", base,
                                   "--csv", paths["csv"], "--json", paths["json"],
                                   "--html", paths["html"])
            self.assertEqual(rc, 0, err)
            self.assertIn("zero.txt:24: runlzcnt prints 0.00 Clocks", err)
            (names, ticks), (_, ns) = markdown_tables(out)
            # The ratios stand in the ticks table (one TSC rate): none of or over <0.005.
            self.assertEqual(ticks["runlzcnt"][1].split(), ["<0.005", "×-"], base)
            self.assertEqual(ns["runlzcnt"][1], "<0.0000005", base)
            self.assertTrue(ticks["runlzcnt"][0].startswith("**0.89** ×%s"
                                                            % ("-" if base == "zero.txt"
                                                               else "1.00")), base)
            self.assertTrue(ns["runlzcnt"][0].startswith("**"), base)
            rows = {(r["kernel"], r["column"]): r
                    for r in csv.DictReader(io.StringIO(read(paths["csv"])))}
            r = rows[("runlzcnt", "zero.txt")]
            self.assertEqual((r["below_resolution"], r["fastest"], r["ratio"]),
                             ("ticks ns", "0", ""), base)
            self.assertEqual(rows[("runlzcnt", "good.txt")]["below_resolution"], "")
            self.assertEqual(rows[("runlzcnt", "good.txt")]["ratio"] == "",
                             base == "zero.txt", base)
            v = {r["kernel"]: r["cells"] for r in
                 json.loads(read(paths["json"]))["rows"]}["runlzcnt"]
            self.assertEqual((v["zero.txt"]["below_resolution"], v["zero.txt"]["fastest"],
                              v["zero.txt"]["ratio"]), (["ticks", "ns"], False, None), base)
            page = page_cells(paths["html"])
            for key, text in (("ticks", "<0.005"), ("ns", "<0.0000005")):
                cell, bold = page["table-" + key]["runlzcnt"][1]
                self.assertEqual(cell.split()[0], text, (base, key))
                self.assertFalse(bold, (base, key))
                self.assertNotIn("×0", cell, (base, key))
                self.assertTrue(page["table-" + key]["runlzcnt"][0][1], (base, key))


def interruptible(*args):
    """compare(), with an interrupt what it is at a terminal: a shell that starts this
    suite in the background has it ignored, and the tool would never see one."""
    env = dict(os.environ, TMPDIR=compare_test.SCRATCH)
    p = subprocess.run([sys.executable, compare_test.TOOL] + list(args), capture_output=True,
                       text=True, env=env,
                       preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    return p.returncode, p.stdout, p.stderr


class Failed(Case):
    """A run stopped by an interrupt or by a file that could not be written is named
    failed, never left named running."""

    def test_error_paths(self):
        cases = [
            # (what, shell after printing, given the saved folder)
            # The second before the interrupt lets the tool read what was printed: on a
            # loaded machine it may not have read the pipe yet, and the check wants some
            # output kept.
            ("an interrupt", "sleep 1\nkill -INT $PPID\nsleep 2"),
            ("its context cannot be written", "mkdir '{saved}/1-prog.run1of1.context.json'"),
        ]
        for what, extra in cases:
            d = self.mkdtemp()
            saved = os.path.join(d, "saved")
            prog = standin(d, "prog", [current()], extra=extra.format(saved=saved))
            rc, out, err = interruptible(prog, "--save", saved)
            self.assertNotIn(rc, (0, 2, 3), what + "\n" + err)
            files = sorted(os.listdir(saved))
            self.assertIn("1-prog.run1of1.failed.txt", files, what)
            self.assertEqual([f for f in files if ".running." in f or f.endswith("1of1.txt")],
                             [], what)
            # What the program printed up to where the tool was stopped.
            kept = read(os.path.join(saved, "1-prog.run1of1.failed.txt"))
            self.assertTrue(kept and current().startswith(kept), what)


class Rows(Case):
    """Where rows go: a kernel this tree does not know after the one its output printed
    before it, and a label printed twice with its earlier line in a row of its own."""

    def test_an_unknown_kernel_follows_the_line_before_it(self):
        text = current().replace(expect.label("runbsf0"),
                                 expect.label("runbsf_new") + " 2.22 Clocks 1.000000 ns "
                                 "129024.000000\n" + expect.label("runbsf0"))
        newer = write(os.path.join(self.tmp, "newer.txt"), text)
        rc, out, err = compare("--from", write(os.path.join(self.tmp, "whole.txt"),
                                               current()), newer)
        self.assertEqual(rc, 0, err)
        rows = list(table(out)[1])
        self.assertEqual(rows[rows.index("runbsf") + 1: rows.index("runbsf") + 3],
                         ["runbsf_new", "runbsf0"])
        self.assertEqual(table(out)[1]["runbsf_new"], ["not in this build", "2.22"])

    def test_the_earlier_line_of_a_label_printed_twice(self):
        # intel-nehalem.txt prints runstdsetandget first at 423.62 and in its place at
        # 424.02 (read here from the file).
        text = read(fixture("intel-nehalem.txt"))
        first, last = [float(m) for m in re.findall(
            r"^runstdsetandget *: default   : (\d+\.\d\d) Clocks", text, re.M)]
        json_path = os.path.join(self.tmp, "e.json")
        rc, out, err = compare("--from", fixture("intel-nehalem.txt"), "--json", json_path)
        self.assertEqual(rc, 0, err)
        md = table(out)[1]
        self.assertEqual(number(md["runstdsetandget (earlier run)"][0]), first)
        self.assertEqual(number(md["runstdsetandget"][0]), last)
        cells = {r["kernel"]: r["cells"]["intel-nehalem.txt"]
                 for r in json.loads(read(json_path))["rows"]}
        self.assertEqual((cells["runstdsetandget (earlier run)"]["ticks"],
                          cells["runstdsetandget"]["ticks"]), (first, last))
        self.assertEqual(cells["runstdsetandget (earlier run)"]["label"], "runstdsetandget")


class Names(Case):
    """A column name with a slash is quoted into one file name by --save and read back
    as that name."""

    def test_a_name_with_a_slash(self):
        prog = standin(self.tmp, "korvel", [current()])
        saved = os.path.join(self.tmp, "saved")
        rc, out, err = compare(prog, "--label", "r1-ms/korvel=" + prog, "--save", saved)
        self.assertEqual(rc, 0, err)
        self.assertEqual(sorted(os.listdir(saved)), ["1-r1-ms%2Fkorvel.run1of1.context.json",
                                                     "1-r1-ms%2Fkorvel.run1of1.txt"])
        rc, again, err = compare("--from", *sorted(glob.glob(os.path.join(saved, "*"))))
        self.assertEqual(rc, 0, err)
        self.assertEqual(table(again)[0], ["r1-ms/korvel"])
        self.assertEqual(table(again), table(out))


class Cycles(Case):
    """The core-cycle figures in the CSV, field by field, against sums by hand."""

    def test_csv_fields(self):
        # runtzcnt 1.20 ticks at 0.80 ticks per cycle before and after (1.50 cycles), then
        # 1.28 at 0.75 and 0.95 (1.28 / 0.85 = 1.50588, ± (1.28 / 0.75 - 1.28 / 0.95) / 2 =
        # 0.17965, 11.930 %): the cell 1.50, its spread 1.50588 / 1.50 - 1 = 0.392 % (the
        # ticks' 1.28 / 1.20 - 1 = 6.667 %), its uncertainty 1.50 x 11.930 % = 0.17895.
        prog = standin(self.tmp, "prog", compare_test.noisy({"runtzcnt": [1.20, 1.28]}))
        cal = standin(self.tmp, "cal", ["ticks_per_cycle %.4f\n" % r
                                        for r in (0.80, 0.80, 0.75, 0.95)])
        csv_path = os.path.join(self.tmp, "c.csv")
        rc, out, err = compare(prog, "--runs", "2", "--cycles", "--calibration", cal,
                               "--csv", csv_path)
        self.assertEqual(rc, 0, err)
        r = [r for r in csv.DictReader(io.StringIO(read(csv_path)))
             if r["kernel"] == "runtzcnt"][0]
        for field, want in (("cycles", 1.50), ("cycles_spread_pct", 0.39216),
                            ("cycles_uncertainty", 0.178947), ("ticks", 1.20),
                            ("ticks_spread_pct", 6.6667)):
            self.assertAlmostEqual(float(r[field]), want, places=4, msg=field)


class Checksums(Case):
    """The element count a column's checksums are judged by is the one most of its lines
    agree on, wherever the wrong line stands."""

    def test_a_wrong_first_line(self):
        bad = write(os.path.join(self.tmp, "bad.txt"),
                    wrong_checksum(current(), "runboolsetandget", 8192))
        json_path = os.path.join(self.tmp, "c.json")
        rc, out, err = compare("--from", bad, "--json", json_path)
        self.assertEqual(rc, 3, err)
        self.assertEqual(re.findall(r"bad\.txt:(\d+): checksum (\d+) of (\w+)", err),
                         [("11", "8192", "runboolsetandget")])
        self.assertIn("(4096 elements, which give 4096)", err)
        wrong = [r["kernel"] for r in json.loads(read(json_path))["rows"]
                 if r["cells"]["bad.txt"].get("checksum_wrong")]
        self.assertEqual(wrong, ["runboolsetandget"])


class Damaged(Case):
    """A run-list record that is not one is an error naming its context file."""

    def test_each_way_a_record_is_not_one(self):
        cases = [
            ("not an object", lambda rec: ["runboolsetandget"], "not an object"),
            ("a later format", lambda rec: dict(rec, format=2),
             "format 2, this tool reads format 1"),
            ("an earlier format", lambda rec: dict(rec, format=0),
             "format 0, this tool reads format 1"),
            ("no format", lambda rec: {k: v for k, v in rec.items() if k != "format"},
             "format None, this tool reads format 1"),
            ("no lines", lambda rec: {k: v for k, v in rec.items() if k != "lines"},
             "no list lines"),
            ("left_out not a list", lambda rec: dict(rec, left_out="none"),
             "no list left_out"),
            ("an entry without its label",
             lambda rec: dict(rec, lines=[{"kernel": "runboolsetandget",
                                           "family": "bit_array"}] + rec["lines"][1:]),
             "lines holds"),
            ("a family of no kind",
             lambda rec: dict(rec, lines=[dict(rec["lines"][0], family="bits")]
                              + rec["lines"][1:]), "lines holds"),
            ("a left-out kernel without why",
             lambda rec: dict(rec, left_out=[{k: v for k, v in rec["left_out"][0].items()
                                              if k != "why"}]), "left_out holds"),
        ]
        for what, change, message in cases:
            d = self.mkdtemp()
            path = like(os.path.join(d, "m.txt"), read(fixture("msavx.txt")), "msavx.txt")
            ctx_path = path[: -len(".txt")] + ".context.json"
            ctx = json.loads(read(ctx_path))
            ctx["run_list"] = change(ctx["run_list"])
            write(ctx_path, json.dumps(ctx))
            rc, out, err = compare("--from", path)
            self.assertEqual((rc, out), (2, ""), what + "\n" + err)
            self.assertIn("%s: its run_list is not a run list: %s" % (ctx_path, message),
                          err, what)


class Page(Case):
    """The page needs nothing else and lists every warning at its top and under its
    column."""

    def test_self_contained_with_every_warning(self):
        runs = [(1.10, [4.00, 4.10]), (1.30, [6.50, 6.40])]
        files = saved_sitting(self.tmp, "1-a", runs)
        ctx_path = files[1]
        ctx = json.loads(read(ctx_path))
        ctx["cpu_time"] = dict(processor=12, wall=100.0, busy=99.8, steal=0.0, program=61.3,
                               tool=0.2)
        write(ctx_path, json.dumps(ctx))
        html_path = os.path.join(self.tmp, "p.html")
        json_path = os.path.join(self.tmp, "p.json")
        rc, out, err = compare("--from", *files, "--html", html_path, "--json", json_path)
        self.assertEqual(rc, 0, err)
        warnings = json.loads(read(json_path))["columns"][0]["warnings"]
        self.assertEqual([w.split(":")[0] for w in warnings], ["run 1", "run 1"])
        page = read(html_path)
        top = re.search(r'<ul class="warning" id="warnings">(.*?)</ul>', page, re.S).group(1)
        self.assertEqual(re.findall(r"<li>(.*?)</li>", top),
                         [html.escape("warning: a: " + w) for w in warnings])
        column = page[page.index('<ul class="columns">'):]
        for w in warnings:
            self.assertIn('<div class="warning">warning: %s</div>' % html.escape(w), column)
            self.assertIn("  - warning: %s\n" % w, out)
        # Nothing to fetch or to run: no script, no link, no source of anything.
        tags = set(re.findall(r"<([a-zA-Z]+)", page))
        self.assertFalse(tags & {"script", "link", "img", "iframe", "object", "embed"}, tags)
        self.assertNotRegex(page, r"\b(src|href)=|url\(|@import")


class CommandLine(Case):
    """A wrong command line is exit status 2, one message, and nothing run or written."""

    def test_each_wrong_command_line(self):
        prog = standin(self.tmp, "prog", [current()])
        out_dir = self.mkdtemp()
        given = os.path.join(out_dir, "given.txt")
        shutil.copy(fixture("msavx.txt"), given)
        cases = [
            # (what, arguments, a part of the message)
            ("no runs", [prog, "--runs", "0"], "--runs: 0: give a whole number at least 1"),
            ("runs not a number", [prog, "--runs", "two"], "--runs: two is not a whole number"),
            ("a chart of no kind", [prog, "--chart", os.path.join(out_dir, "c.pdf")],
             "--chart: the file must end in .png or .svg"),
            ("nothing to run", [], "nothing to compare: give programs, --all or --from "
             "FILE..."),
            ("programs and --from", [prog, "--from", given],
             "programs and --from conflict: give one of programs, --all or --from FILE..."),
            ("--all and --from", ["--all", "--from", given],
             "--all and --from conflict: give one of"),
            ("programs and --all", [prog, "--all"], "programs and --all conflict"),
            # Options that would have no effect are refused, named.
            ("--max-runs without a rule", [prog, "--max-runs", "5"],
             "--max-runs 5 has no effect without --agree or --decide"),
            ("--runs with --from", ["--from", given, "--runs", "3"],
             "--runs 3 has no effect with --from: saved runs are read, not run"),
            # With --from and a rule, --max-runs says how far the sitting could have
            # gone, which the stop rule's confidence is split over: taken. Without one
            # it is refused as anywhere.
            ("--max-runs with --from", ["--from", given, "--max-runs", "4"],
             "--max-runs 4 has no effect without --agree or --decide"),
            ("--seed with --from", ["--from", given, "--seed", "4"],
             "--seed 4 has no effect with --from"),
            ("--order with --from", ["--from", given, "--order", "sequential"],
             "--order sequential has no effect with --from"),
            ("--seed with --order sequential", [prog, "--runs", "2", "--seed", "4", "--order",
                                                "sequential"],
             "--seed 4 has no effect with --order sequential"),
            ("--calibration without --cycles", [prog, "--calibration", prog],
             "--calibration %s has no effect without --cycles or --probe" % prog),
            # An output path that names a folder not there: found before anything runs.
            ("--csv DIR/", [prog, "--csv", os.path.join(out_dir, "nodir") + "/"],
             "--csv %s/: names a directory, not a file" % os.path.join(out_dir, "nodir")),
            ("--html into no folder", [prog, "--html", os.path.join(out_dir, "no", "p.html")],
             "--html %s: there is no directory %s" % (os.path.join(out_dir, "no", "p.html"),
                                                      os.path.join(out_dir, "no"))),
            ("--save with --from", ["--from", given, "--save", os.path.join(out_dir, "s")],
             "--save keeps the outputs of programs run here, not with --from"),
            ("a label without =", [prog, "--label", "x"], "--label x: give NAME=FILE"),
            ("a label without a name", [prog, "--label", "=" + prog],
             "--label =%s: give NAME=FILE" % prog),
            ("an order of no kind", [prog, "--order", "random"],
             "--order: invalid choice: 'random'"),
            ("a figure of no kind", [prog, "--figure", "mean"],
             "--figure: invalid choice: 'mean'"),
        ]
        for what, args, message in cases:
            before = sorted(os.listdir(out_dir))
            rc, out, err = compare(*args)
            self.assertEqual((rc, out), (2, ""), what + "\n" + err)
            self.assertIn(message, err, what)
            self.assertEqual(starts(prog), 0, what)
            self.assertEqual(sorted(os.listdir(out_dir)), before, what)


class Texts(Case):
    """What the tool says of itself, held to what it does."""

    def test_the_note_on_noise_names_what_gives_an_interval(self):
        # The note says how many rounds give an interval; so many must give one.
        prog = standin(self.tmp, "a", [current()])
        copy = standin(self.tmp, "b", [current()])
        rc, out, err = compare(prog, copy, "--baseline", "a")
        self.assertEqual(rc, 0, err)
        m = re.search(r"(\w+) (?:rounds|runs) or more \(--runs (\d+)\) give each cell its spread and "
                      r"each ratio its interval and verdict", out)
        self.assertIsNotNone(m, out)
        self.assertEqual(m.group(1).lower(), {"2": "two", "3": "three"}.get(m.group(2)))
        rc, out, err = compare(prog, copy, "--baseline", "a", "--runs", m.group(2))
        self.assertEqual(rc, 0, err)
        self.assertRegex(table(out)[1]["runtzcnt"][1], r"×1\.00 \(1\.00–1\.00\)")
        self.assertNotIn("Noise unknown", out)
        # And no fewer: one round less gives none, or the note asks for more than needed.
        fewer = int(m.group(2)) - 1
        rc, out, err = compare(prog, copy, "--baseline", "a", "--runs", str(fewer))
        self.assertEqual(rc, 0, err)
        self.assertNotRegex(table(out)[1]["runtzcnt"][1], r"\(\d\.\d\d–", fewer)

    def test_help_says_the_bold_goes_by_the_verdicts(self):
        rc, out, _ = compare("--help")
        words = " ".join(out.split())
        self.assertNotIn("fastest cell of each row is in bold", words)
        self.assertIn("A row's one winner by the verdicts below is in bold", words)


class Warnings(Case):
    """Warnings the docs list that no other check raises."""

    def test_options_of_runs_with_from_are_said_to_do_nothing(self):
        for option in ("--cycles", "--probe"):
            rc, out, err = compare("--from", fixture("msavx.txt"), option)
            self.assertEqual(rc, 0, err)
            self.assertIn("korvel-compare: warning: %s has no effect with --from: saved runs "
                          "are read, not run" % option, err)
            self.assertIn("| runtzcnt |", out)

    def test_runs_from_different_processors(self):
        files = saved_sitting(self.tmp, "1-a", [(1.3, None), (1.2, None)])
        ctx = json.loads(read(files[3]))
        ctx["processor"] = "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz"
        write(files[3], json.dumps(ctx))
        json_path = os.path.join(self.tmp, "w.json")
        rc, out, err = compare("--from", *files, "--json", json_path)
        self.assertEqual(rc, 0, err)
        want = ("its runs come from different processors: AMD EPYC 7B13 64-Core Processor, "
                "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz")
        self.assertEqual(json.loads(read(json_path))["columns"][0]["warnings"], [want])
        self.assertIn("korvel-compare: warning: a: " + want, err)
        self.assertIn("  - warning: " + want + "\n", out)

    def test_an_output_with_no_result_line_measures_nothing(self):
        header = write(os.path.join(self.tmp, "header.txt"),
                       "".join(read(fixture("msavx.txt")).splitlines(True)[:10]))
        rc, out, err = compare("--from", fixture("msavx.txt"), header, "--allow-partial")
        self.assertEqual(rc, 0, err)
        self.assertIn("- `header.txt`: measures nothing (no result lines)\n", out)
        self.assertEqual(table(out)[0], ["msavx.txt"])

    def test_a_probe_that_fails_is_said(self):
        prog = standin(self.tmp, "prog", [current()])
        cal = standin(self.tmp, "cal", ["ticks_per_cycle 0.8000\n"], extra="exit 1")
        json_path = os.path.join(self.tmp, "p.json")
        rc, out, err = compare(prog, "--probe", "--calibration", cal, "--json", json_path)
        self.assertEqual(rc, 0, err)
        self.assertIn("korvel-compare: before %s: no probe of the core: %s: exited with "
                      "status 1" % (prog, cal), err)
        self.assertIn("korvel-compare: after %s: no probe of the core" % prog, err)
        data = json.loads(read(json_path))
        self.assertNotIn("probe", data)
        self.assertNotIn("probe_adds_per_tick", data["columns"][0]["context"]["runs"][0])


class OneMachine(Case):
    """Ticks of counters whose rates are not stated are divided only where both columns
    ran on one machine: the same host, processor, kernel and number of processors."""

    def test_each_fact_that_tells_machines_apart(self):
        cases = [
            ("one machine", {}, "ticks"),
            ("another host", {"host": "beta"}, "ns"),
            ("another processor", {"processor": "AMD EPYC 9B14"}, "ns"),
            ("another kernel", {"kernel": "6.12.0"}, "ns"),
            ("another number of processors", {"logical_processors": 16}, "ns"),
        ]
        for what, change, basis in cases:
            d = self.mkdtemp()
            files = saved_sitting(d, "1-a", [(1.3, None)]) + saved_sitting(d, "2-b",
                                                                        [(1.2, None)])
            for path, extra in ((files[1], {}), (files[3], change)):
                ctx = json.loads(read(path))
                del ctx["tsc_mhz"]
                ctx.update(extra)
                write(path, json.dumps(ctx))
            json_path = os.path.join(d, "m.json")
            rc, out, err = compare("--from", *files, "--baseline", "a", "--json", json_path)
            self.assertEqual(rc, 0, what + "\n" + err)
            self.assertEqual(json.loads(read(json_path))["basis"], basis, what)


class Load(Case):
    """Other work on the measured processor is a warning above 5 % of the run's time,
    not at it."""

    def test_a_processors_line_of_proc_stat(self):
        from korvellib.run import load
        root = self.mkdtemp()
        os.makedirs(os.path.join(root, "proc"))
        # user nice system idle iowait irq softirq steal guest guest_nice, in clock ticks:
        # busy is user, nice, system, irq and softirq (guest time is in user already);
        # idle and iowait are not; steal is its own.
        write(os.path.join(root, "proc", "stat"),
              "cpu  1 1 1 1 1 1 1 1 0 0\ncpu2 9 9 9 9 9 9 9 9 0 0\n"
              "cpu3 100 20 30 4000 50 6 7 8 900 1000\n")
        tick = os.sysconf("SC_CLK_TCK")
        got = load.times(3, root)
        self.assertAlmostEqual(got["busy"], 163 / tick, places=9)
        self.assertAlmostEqual(got["steal"], 8 / tick, places=9)
        self.assertIsNone(load.times(4, root))

    def test_the_run_line_states_each_share_of_the_runs_time(self):
        # 100 s of wall-clock time: 50 s busy, 45 of them the program's; 5 s stolen.
        files = saved_sitting(self.tmp, "1-a", [(1.3, None)])
        ctx = json.loads(read(files[1]))
        ctx["cpu_time"] = dict(processor=12, wall=100.0, busy=50.0, steal=5.0, program=45.0,
                               tool=0.0)
        write(files[1], json.dumps(ctx))
        rc, out, err = compare("--from", *files)
        self.assertEqual(rc, 0, err)
        self.assertIn("processor 12: 5.0 % other work, 5.0 % stolen by the hypervisor, over "
                      "100.0 s", out)

    def test_at_the_limit_from_both_sides(self):
        cases = [
            # (what, busy seconds of 100, the program's, the warning's share or None)
            ("at 5 %", 100.0, 95.0, None),
            ("just over 5 %", 100.0, 94.9, "5"),
            ("well over", 100.0, 80.0, "20"),
        ]
        for what, busy, program, share in cases:
            d = self.mkdtemp()
            files = saved_sitting(d, "1-a", [(1.3, None)])
            ctx = json.loads(read(files[1]))
            ctx["cpu_time"] = dict(processor=12, wall=100.0, busy=busy, steal=0.0,
                                   program=program, tool=0.0)
            write(files[1], json.dumps(ctx))
            json_path = os.path.join(d, "l.json")
            rc, out, err = compare("--from", *files, "--json", json_path)
            self.assertEqual(rc, 0, what + "\n" + err)
            warnings = json.loads(read(json_path))["columns"][0]["warnings"]
            self.assertEqual(warnings, [] if share is None else [
                "run 1: other work took %s %% of processor 12 while it ran (more than 5 %%): "
                "its figures are suspect" % share], what)


class Noise(Case):
    """The note that the noise is unknown names the columns that ran once, and only
    those."""

    def test_columns_of_one_run(self):
        cases = [
            ("two runs each", [2, 2], None),
            ("one beside two", [1, 2], "a"),
            ("one each", [1, 1], "every column"),
        ]
        for what, runs, who in cases:
            d = self.mkdtemp()
            files = (saved_sitting(d, "1-a", [(1.3, None)] * runs[0])
                     + saved_sitting(d, "2-b", [(1.3, None)] * runs[1]))
            rc, out, err = compare("--from", *files)
            self.assertEqual(rc, 0, what + "\n" + err)
            if who is None:
                self.assertNotIn("Noise unknown", out, what)
            else:
                self.assertTrue(out.startswith("Noise unknown: %s ran once," % who),
                                what + "\n" + out[:200])


class Arguments(Case):
    """Revision-1 programs, named korvel (korvel.exe on Windows), run without arguments;
    every other program with -n."""

    def test_each_name(self):
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        write(os.path.join(bin_dir, "wine"), '#!/bin/sh\n[ "$1" = --version ] && { echo '
              'wine-0.0-stand-in; exit; }\nexec "$@"\n')
        os.chmod(os.path.join(bin_dir, "wine"), 0o755)
        log = os.path.join(self.tmp, "args")
        progs = []
        for d, name in (("a", "korvel"), ("b", "korvel.exe"), ("c", "korvel-MSAVX"),
                        ("d", "korvel-MSAVX.exe")):
            progs.append(standin(os.path.join(self.tmp, d), name, [current()],
                                 extra='echo "%s:$*" >> %s' % (name, log)))
        rc, out, err = compare(*progs, "--order", "sequential",
                               path=bin_dir + os.pathsep + os.environ["PATH"])
        self.assertEqual(rc, 0, err)
        self.assertEqual(read(log).split("\n")[:-1], ["korvel:", "korvel.exe:",
                                                      "korvel-MSAVX:-n", "korvel-MSAVX.exe:-n"])


class Counts(Case):
    """A cell's runs are the runs that have its kernel, not every run of its column."""

    def test_a_kernel_missing_from_one_run(self):
        d = self.tmp
        whole = like(os.path.join(d, "1-a.run1of2.txt"), read(fixture("msavx.txt")),
                     "msavx.txt")
        cut = like(os.path.join(d, "1-a.run2of2.txt"),
                   "".join(read(fixture("msavx.txt")).splitlines(True)[:15]), "msavx.txt")
        json_path = os.path.join(d, "c.json")
        rc, out, err = compare("--from", whole, cut, "--allow-partial", "--json", json_path)
        self.assertEqual(rc, 0, err)
        cells = {r["kernel"]: r["cells"]["a"] for r in json.loads(read(json_path))["rows"]}
        self.assertEqual((cells["runboolsetandget"]["runs"], cells["runtzcnt"]["runs"]),
                         (2, 1))
        self.assertEqual(cells["runtzcnt"]["ticks_runs"], [1.26, None])
        self.assertIsNone(cells["runtzcnt"]["ticks_spread"])


def figures_sitting(directory, column, runs):
    """A saved sitting of one column of machine-a's run, runtzcnt's ticks per run given,
    its nanoseconds at the same clock (2.24578 ticks a nanosecond)."""
    os.makedirs(directory, exist_ok=True)
    text = read(fixture("machine-a/1-korvel-MSAVX.run1of1.txt"))
    ctx = read(fixture("machine-a/1-korvel-MSAVX.run1of1.context.json"))
    paths = []
    for k, ticks in enumerate(runs, 1):
        stem = os.path.join(directory, "%s.run%dof%d" % (column, k, len(runs)))
        write(stem + ".txt", with_figures(text, {"runtzcnt": (ticks, ticks / 2.24578)}))
        write(stem + ".context.json", ctx)
        paths += [stem + ".txt", stem + ".context.json"]
    return paths


class Winner(Case):
    """Without a baseline the lowest figure is bold where its rounds are faster than the
    runner-up's; against a baseline, where they are faster than every other column's."""

    def test_the_runner_up_or_every_column(self):
        # By hand (Student's t at 95 % on the four rounds' log ratios, 3 degrees of
        # freedom, t = 3.182): a over b is 0.833, 0.867, 0.833, 0.867, the interval 0.82 to
        # 0.88, faster; a over c is 0.80, 1.04, 0.80, 1.04, the interval 0.77 to 1.08: no
        # difference found. c's fastest run (1.25) is slower than b's (1.20).
        files = (figures_sitting(self.tmp, "1-a", [1.00, 1.30, 1.00, 1.30])
                 + figures_sitting(self.tmp, "2-b", [1.20, 1.50, 1.20, 1.50])
                 + figures_sitting(self.tmp, "3-c", [1.25] * 4))
        for args, bold in (([], ["a"]), (["--baseline", "c"], [])):
            rc, out, err = compare("--from", *files, *args)
            self.assertEqual(rc, 0, err)
            names, rows = markdown_tables(out)[0]
            self.assertEqual([n for n, c in zip(names, rows["runtzcnt"]) if c.startswith("**")],
                             bold, args)


if __name__ == "__main__":
    slot.pin_to_slot()
    unittest.main()
