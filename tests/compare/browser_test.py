"""korvel-compare's --html page as a browser reads it: Chromium, headless and with no
network, dumps the DOM it built from the page and takes a screenshot; the DOM's tables
must hold the cells of the CSV written from the same saved outputs, and its chart one bar
per cell."""

import csv
import html.parser
import io
import json
import math
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
import zlib

import treeversion

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "korvel-compare")
FIX = os.path.join(HERE, "fixtures")
# ctest names the browser the configure step found (which stops without one, or leaves
# this test out with KORVEL_SKIP_CHECKS=browser); by hand, the one on PATH.
CHROMIUM = os.environ.get("KORVEL_CHROMIUM") or shutil.which("chromium")
WINDOW = (1200, 900)
# Chromium makes a Unix socket at $TMPDIR/org.chromium.Chromium.XXXXXX/SingletonSocket, and
# a socket's path holds at most 107 characters: under a deep TMPDIR it aborts ("Socket path
# too long"), leaving its directories behind.
SOCKET_PATH = 107
SOCKET_TAIL = len("/org.chromium.Chromium.XXXXXX/SingletonSocket")
OWN_TMP = len("/chromium-XXXXXXXX")
# A laptop's screen held upright: the first table and, beside or under it, the chart.
SCREEN = (1200, 1900)
FILES = [os.path.join(FIX, x) for x in ("machine-a/1-korvel-MSAVX.run1of1.txt",
                                        "machine-b/1-korvel-MSAVX.run1of1.txt", "r1-ms.txt")]
RESULT = re.compile(r"^(?P<label>\S+\s*: default   :) (?P<c>\S+) Clocks (?P<ns>\S+) ns "
                    r"(?P<s>\S+)$", re.M)


def fixture(name):
    return os.path.join(FIX, name)


def compiler_of(path):
    """The line an output prints under "Compilerinfo:", as it printed it."""
    lines = read(path).splitlines()
    return lines[lines.index("Compilerinfo:") + 1].strip().rstrip(",").strip()


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def build_of(path):
    """The two lines under "Compilerinfo:" of an output: its compiler and its
    configuration, as the column's heading is to show them."""
    lines = read(path).split("\n")
    k = lines.index("Compilerinfo:")
    return "\n".join(x.strip().rstrip(",") for x in lines[k + 1:k + 3])


def printed(text):
    """(kernel, ticks, ns) of each result line."""
    return [(m.group("label").split(":")[0].strip(), float(m.group("c")),
             float(m.group("ns"))) for m in RESULT.finditer(text)]


def scaled(text, factor):
    """`text` with every result line's figures `factor` times its own."""
    return RESULT.sub(lambda m: "%s %.2f Clocks %f ns %s" % (
        m.group("label"), float(m.group("c")) * factor, float(m.group("ns")) * factor,
        m.group("s")), text)


def tree_version():
    """`git describe` of the tree this check lies in, or None where it is no checkout."""
    return treeversion.described(os.path.dirname(os.path.dirname(HERE)))


class Dom(html.parser.HTMLParser):
    """What a reader of the page sees as text, and the charts' geometry: the tables (id ->
    head, build, rows of (title, [(text, bold, runs)], scale)), where a cell's text is
    what stands outside its strip and each of its runs is (figure as printed, marked
    disturbed); the text of each element with an id; the charts' points, whiskers,
    ticks and reference lines; the legend. Text inside an SVG <title> (seen only on
    hover) counts for nothing."""

    def __init__(self):
        super().__init__()
        self.tables, self.legend, self.ids = {}, [], {}
        self.charts = {}
        self.table = self.cell = self.row = self.chart = None
        self.runs_depth = 0
        self.fig = None
        self.in_legend = self.in_tick = self.in_title = False
        self.in_words = None
        self.open_ids = []

    VOID = ("br", "meta", "link", "img", "hr", "input", "wbr")

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in self.VOID:
            # No end tag follows; a line break in a heading reads as one.
            if tag == "br" and self.cell is not None:
                self.cell[1] += "\n"
            return
        if a.get("id"):
            self.open_ids.append([a["id"], tag, ""])
        elif self.open_ids:
            self.open_ids.append([None, tag, ""])
        if tag == "table":
            self.table = {"head": [], "build": [], "rows": []}
            self.tables[a.get("id")] = self.table
        elif tag == "tr" and self.table is not None:
            self.row = [a.get("class")]
        elif tag in ("td", "th") and self.row is not None:
            self.cell = [tag, "", False, [], a.get("class")]
        elif tag == "strong" and self.cell is not None:
            self.cell[2] = True
        elif tag == "div" and a.get("class") == "runs":
            self.runs_depth = 1
        elif self.runs_depth and tag in ("div", "span", "svg"):
            self.runs_depth += 1
            if tag == "span" and "fig" in (a.get("class") or "").split():
                self.fig = ["", "disturbed" in a["class"].split()]
        elif tag == "svg" and a.get("id"):
            self.chart = {"points": [], "whiskers": [], "ticks": [], "lines": [],
                          "words": "", "title": "", "attrs": a}
            self.charts[a["id"]] = self.chart
        elif self.chart is not None and tag == "circle" and a.get("class") == "point":
            self.chart["points"].append(a)
        elif self.chart is not None and tag == "path" and a.get("class") == "whisker":
            self.chart["whiskers"].append(a)
        elif self.chart is not None and tag == "line" and a.get("class") == "reference":
            self.chart["lines"].append(a)
        elif self.chart is not None and tag == "text" and a.get("class") == "tick":
            self.in_tick = True
            self.chart["ticks"].append([None, float(a["x"])])
        elif self.chart is not None and tag == "text" and a.get("class") in ("title",
                                                                             "axis-words"):
            self.in_words = "title" if a["class"] == "title" else "words"
        elif tag == "text" and a.get("class") == "legend":
            self.in_legend = True
            self.legend.append("")
        if tag == "title":
            self.in_title = True

    def handle_endtag(self, tag):
        if self.open_ids:
            ident, _, text = self.open_ids.pop()
            if ident:
                self.ids[ident] = text.strip()
            if self.open_ids:
                self.open_ids[-1][2] += text
        if tag == "title":
            self.in_title = False
        if self.runs_depth and tag in ("div", "span", "svg"):
            if tag == "span" and self.fig is not None:
                self.cell[3].append(tuple(self.fig))
                self.fig = None
            self.runs_depth -= 1
            return
        if tag in ("td", "th") and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            kind, cells = self.row[0], self.row[1:]
            if kind == "build":
                self.table["build"] = [c[1].strip() for c in cells]
            elif all(c[0] == "th" for c in cells):
                self.table["head"] = [c[1].strip() for c in cells]
            else:
                scale = [c[1].strip() for c in cells if c[4] == "scale"]
                body = [c for c in cells[1:] if c[4] != "scale"]
                self.table["rows"].append((cells[0][1].strip(),
                                           [(c[1].strip(), c[2], c[3]) for c in body],
                                           scale[0] if scale else None))
            self.row = None
        elif tag == "table":
            self.table = None
        elif tag == "svg" and self.chart is not None:
            self.chart = None
        elif tag == "text":
            self.in_legend = self.in_tick = False
            self.in_words = None

    def handle_data(self, data):
        if self.in_title:
            return
        if self.open_ids:
            self.open_ids[-1][2] += data
        if self.fig is not None:
            self.fig[0] += data
        elif self.cell is not None and not self.runs_depth:
            self.cell[1] += data
        if self.in_tick:
            self.chart["ticks"][-1][0] = float(data)
        if self.in_words:
            self.chart[self.in_words] += data
        if self.in_legend:
            self.legend[-1] += data

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in self.VOID:
            self.handle_endtag(tag)


def png_pixels(data):
    """(width, height, set of distinct pixels) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    seen = set()
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        seen.update(bytes(line[i:i + 3]) for i in range(0, stride, bpp * 8))
        prev = line
    return width, height, seen


class Browser(unittest.TestCase):
    def setUp(self):
        # A browser missing is a failure, not a pass: the page is what users open.
        self.assertTrue(CHROMIUM, "no chromium: install Debian's package chromium "
                        "(./test does)")
        self.tmp = tempfile.mkdtemp(prefix="compare-browser-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def browser_tmp(self):
        """A TMPDIR of Chromium's own, removed when the test ends: in the test's TMPDIR,
        or where that path is too long for Chromium's socket, in /tmp (or /dev/shm), as
        standard error says."""
        base = os.environ.get("TMPDIR") or tempfile.gettempdir()
        if len(base) + OWN_TMP + SOCKET_TAIL > SOCKET_PATH:
            short = [d for d in ("/tmp", "/dev/shm") if os.access(d, os.W_OK | os.X_OK)]
            self.assertTrue(short, "TMPDIR %s is too long for Chromium's socket, and neither "
                            "/tmp nor /dev/shm may be written" % base)
            sys.stderr.write("browser_test: TMPDIR's path (%d characters) is too long for "
                             "Chromium's socket: its TMPDIR is made in %s and removed\n"
                             % (len(base), short[0]))
            base = short[0]
        d = tempfile.mkdtemp(prefix="chromium-", dir=base)
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        self.made = getattr(self, "made", []) + [d]
        return d

    def chromium(self, *args):
        """Chromium headless, with a profile and a home of its own inside self.tmp, every
        host name unresolvable and every request sent to a proxy that is not there: the
        page is a file and needs nothing else."""
        home = os.path.join(self.tmp, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), TMPDIR=self.browser_tmp())
        cmd = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--user-data-dir=" + os.path.join(self.tmp, "profile"),
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--disable-extensions", "--disable-default-apps",
               "--proxy-server=http://127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
               "--window-size=%d,%d" % WINDOW] + list(args)
        p = subprocess.run(cmd, capture_output=True, env=env, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace")[-2000:])
        return p.stdout.decode()

    def page(self, *extra):
        """The page and the CSV of saved outputs: two machines and a revision-1 run."""
        paths = {x: os.path.join(self.tmp, "report." + x) for x in ("html", "csv")}
        p = subprocess.run([sys.executable, TOOL, "--from", *FILES, "--html", paths["html"],
                            "--csv", paths["csv"], "--ns", *extra],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        return paths, list(csv.DictReader(io.StringIO(read(paths["csv"]))))

    def test_the_dom_holds_the_cells_of_the_csv(self):
        paths, rows = self.page()
        self.assertNotIn("://", read(paths["html"]))   # nothing to fetch
        dom = Dom()
        dom.feed(self.chromium("--dump-dom", "file://" + paths["html"]))
        columns = list(dict.fromkeys(r["column"] for r in rows))
        for table_id, key, digits in (("table-ticks", "ticks", 2), ("table-ns", "ns", 3)):
            t = dom.tables[table_id]
            self.assertEqual(t["head"], ["kernel"] + columns + ["strips from, to"], table_id)
            # Under each name, the compiler and configuration its output printed.
            self.assertEqual(t["build"], ["built with"] + [build_of(f) for f in FILES] + [""],
                             table_id)
            got = {}
            for title, cells, _ in t["rows"]:
                self.assertEqual(len(cells), len(columns), title)
                for name, (text, bold, runs) in zip(columns, cells):
                    got[(title.split(" (revision 1")[0], name)] = (text, bold, runs)
            # The spread shows only with more than one run (these have one); the bold
            # marks the fastest by nanoseconds in their table, and none in that of ticks,
            # since the two machines' TSC rates differ. An empty cell says why. A single
            # run still shows its figure beside its strip.
            want = {(r["kernel"], r["column"]): (("%%.%df" % digits) % float(r[key]),
                                                 key == "ns" and r["fastest"] == "1",
                                                 [(("%%.%df" % digits) % float(r[key]),
                                                   False)])
                    if r[key] else (r["absent"], False, []) for r in rows}
            self.assertEqual(got, want, table_id)
        for r in rows:
            if r["fastest"] == "1":
                self.assertEqual(float(r["ns"]), min(
                    float(x["ns"]) for x in rows if x["kernel"] == r["kernel"] and x["ns"]))
        # One point per cell, in the figure the columns are compared in (nanoseconds
        # here), each at its cell's figure on the axis its labels state.
        cells = {(r["kernel"], r["column"]): float(r["ns"]) for r in rows if r["ns"]}
        chart = dom.charts["chart"]
        points = {(b["data-kernel"], b["data-column"]): b for b in chart["points"]}
        self.assertEqual(len(chart["points"]), len(cells))
        self.assertEqual({k: float(b["data-value"]) for k, b in points.items()}, cells)
        self.assert_on_log_axis(chart, {k: (float(b["cx"]), cells[k])
                                        for k, b in points.items()})
        # Each column by its name, the compiler its output printed and its machine.
        built = [compiler_of(f) for f in FILES]
        self.assertEqual(dom.legend, ["machine-a/korvel-MSAVX (%s; AMD EPYC 7B13 64-Core "
                                      "Processor)" % built[0], "machine-b/korvel-MSAVX (%s; "
                                      "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz)" % built[1],
                                      "r1-ms.txt (%s)" % built[2]])

    def assert_on_log_axis(self, chart, at):
        """Each (x, value) of `at` where the chart's own tick labels put the value on a
        logarithmic axis, to a tenth of a pixel; and the chart says the axis is one."""
        self.assertIn("logarithmic axis", chart["title"] + " " + chart["words"])
        ticks = sorted(chart["ticks"])
        self.assertGreaterEqual(len(ticks), 3, ticks)
        (v0, x0), (v1, x1) = ticks[0], ticks[-1]
        per_decade = (x1 - x0) / math.log10(v1 / v0)
        for v, x in ticks:
            self.assertAlmostEqual(x, x0 + per_decade * math.log10(v / v0), delta=0.15,
                                   msg="tick %g" % v)
        for k, (x, v) in at.items():
            self.assertAlmostEqual(x, x0 + per_decade * math.log10(v / v0), delta=0.1,
                                   msg="%s: %g" % (k, v))

    def test_figures_beside_their_ratios_in_the_dom(self):
        # Two machines whose TSC rates differ: the ratios are of nanoseconds, each
        # beside its figure, and the ticks table has none.
        paths, rows = self.page("--baseline", "machine-b/korvel-MSAVX")
        dom = Dom()
        dom.feed(self.chromium("--dump-dom", "file://" + paths["html"]))
        self.assertEqual({r["ratio_of"] for r in rows if r["ticks"]}, {"ns"})
        for table_id, key, digits, ratios in (("table-ns", "ns", 3, True),
                                              ("table-ticks", "ticks", 2, False)):
            t = dom.tables[table_id]
            for title, cells, _ in t["rows"]:
                kernel = title.split(" (revision 1")[0]
                for name, (text, _, _) in zip(t["head"][1:], cells):
                    r = [x for x in rows if x["kernel"] == kernel and x["column"] == name][0]
                    want = r["absent"] if not r[key] else ("%%.%df" % digits) % float(r[key])
                    if r[key] and ratios:
                        want += " ×" + ("-" if not r["ratio"] else "%.2f" % float(r["ratio"]))
                        # One round each: no interval, and the cell says so.
                        if r["verdict"]:
                            want += " " + r["verdict"]
                    self.assertEqual(text, want, (table_id, kernel, name))
        # The ratios' chart: every other column's ratio a point on its own logarithmic
        # axis, a line at 1.00.
        chart = dom.charts["ratios"]
        want = {(r["kernel"], r["column"]): float(r["ratio"]) for r in rows
                if r["ratio"] and r["column"] != "machine-b/korvel-MSAVX"}
        points = {(p["data-kernel"], p["data-column"]): p for p in chart["points"]}
        self.assertEqual(set(points), set(want))
        self.assert_on_log_axis(chart, {k: (float(p["cx"]), want[k])
                                        for k, p in points.items()})
        self.assertEqual(len(chart["lines"]), 1)
        self.assert_on_log_axis(chart, {"the line at 1.00": (float(chart["lines"][0]["x1"]),
                                                             1.0)})

    def test_a_page_read_alone(self):
        # A sitting saved by hand: column a, three runs made by a command its contexts
        # record; column b, one run saved before contexts recorded one, which the probe
        # finds disturbed (4.0 additions per tick against the sitting's best 7.0).
        text = read(FILES[0])
        factors = {"a": [1.0, 1.25, 1.1], "b": [2.0]}
        made_by = "tools/korvel-compare build/x build/y --runs 3 --save runs"
        files = []
        for pos, (name, fs) in enumerate(factors.items(), 1):
            for k, f in enumerate(fs, 1):
                stem = os.path.join(self.tmp, "%d-%s.run%dof%d" % (pos, name, k, len(fs)))
                with open(stem + ".txt", "w") as out:
                    out.write(scaled(text, f))
                ctx = json.loads(read(FILES[0][:-4] + ".context.json"))
                ctx["probe_adds_per_tick"] = [7.0, 6.9] if name == "a" else [4.0, 4.1]
                if name == "a":
                    ctx.update(command=made_by, version="v1-4-gabc1234")
                with open(stem + ".context.json", "w") as out:
                    json.dump(ctx, out)
                files.append(stem + ".txt")
        page = os.path.join(self.tmp, "alone.html")
        args = [TOOL, "--from", *files, "--baseline", "a", "--html", page]
        p = subprocess.run([sys.executable] + args, capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        dom = Dom()
        dom.feed(self.chromium("--dump-dom", "file://" + page))
        # The command that made the page, as typed, and the version of this tree.
        self.assertEqual(dom.ids["command"], shlex.join(args))
        self.assertEqual(dom.ids["version"], "korvel " + tree_version()
                         if tree_version() else "korvel version unknown")
        self.assertEqual(dom.ids["runs-made-by"], "Its runs were made by %s (korvel "
                         "v1-4-gabc1234); 1 of its 4 runs do not record theirs." % made_by)
        t = dom.tables["table-ticks"]
        figures = {kernel: ticks for kernel, ticks, _ in printed(text)}
        for title, (a, b), scale in t["rows"]:
            ticks = figures[title]
            runs_a = ["%.2f" % (ticks * f) for f in factors["a"]]
            # Every run's figure as text, in the order of the runs; the one disturbed
            # run of b marked in text too, though it is b's only run.
            self.assertEqual(a[2], [(x, False) for x in runs_a], title)
            self.assertEqual(b[2], [("%.2f\u2020" % (ticks * 2.0), True)], title)
            # The row's scale: its fastest run to its slowest, of every column.
            self.assertEqual(scale, "%.2f to %.2f" % (ticks, ticks * 2.0), title)
        # b's strip has its run as the red cross, in every row of the one table.
        html_text = read(page)
        self.assertEqual(list(dom.tables), ["table-ticks"])
        self.assertEqual(html_text.count('class="run disturbed" data-run="1"'), len(t["rows"]))
        self.assertIn("\u2020 a disturbed run", html_text)

    def test_screenshot(self):
        paths, _ = self.page()
        shot = os.path.join(self.tmp, "shot.png")
        self.chromium("--screenshot=" + shot, "--window-size=%d,%d" % SCREEN,
                      "file://" + paths["html"])
        width, height, colours = png_pixels(read(shot, "rb"))
        self.assertEqual((width, height), SCREEN)
        # Text, rules and shaded headers: a page that rendered, not a blank one.
        self.assertGreater(len(colours), 8)
        # The chart's points in the first screen, beside or right below the first table:
        # the colours of the first three columns.
        for c in (b"\x1f\x77\xb4", b"\xff\x7f\x0e", b"\x2c\xa0\x2c"):
            self.assertIn(c, colours)

    # What the check adds to a copy of the page to read its layout (the page itself has
    # no script): where each table, key and chart stands, and how wide the page is.
    GEOMETRY = """<script>
    function box(e) { var r = e.getBoundingClientRect();
      return {left: r.left, right: r.right, top: r.top, bottom: r.bottom}; }
    var g = {width: document.documentElement.scrollWidth, window: window.innerWidth,
             tables: [].map.call(document.querySelectorAll("table.cmp"), box),
             sides: [].map.call(document.querySelectorAll(".side"), box),
             keys: [].map.call(document.querySelectorAll("ul.key"), box)};
    var pre = document.createElement("pre"); pre.id = "geometry";
    pre.textContent = JSON.stringify(g); document.body.appendChild(pre);
    </script>"""

    def sitting_page(self, columns=("1-", "2-", "3-")):
        """The page a user makes of a sitting: columns of two rounds each (those of the
        saved runs whose names start so), against a baseline, every table."""
        saved = os.path.join(HERE, "fixtures", "saved")
        path = os.path.join(self.tmp, "sitting.html")
        p = subprocess.run([sys.executable, TOOL, "--from", *sorted(
            os.path.join(saved, f) for f in os.listdir(saved) if f.startswith(columns)),
            "--baseline", "korvel-MSAVX", "--ns", "--html", path],
            capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        return path

    def test_the_page_fits_a_1280_pixel_window(self):
        width = 1280
        # (what, the columns, each table's key beside it): two columns leave room for the
        # key beside the table; three fill the window, and the key goes under it.
        for what, columns, beside in (("two columns", ("1-", "2-"), True),
                                      ("three columns", ("1-", "2-", "3-"), False)):
            with self.subTest(what):
                page = read(self.sitting_page(columns))
                probe = os.path.join(self.tmp, "probe.html")
                with open(probe, "w") as f:
                    f.write(page.replace("</body>", self.GEOMETRY + "</body>"))
                text = self.chromium("--window-size=%d,900" % width, "--dump-dom",
                                     "file://" + probe)
                m = re.search(r'<pre id="geometry">(.*?)</pre>', text, re.S)
                self.assertIsNotNone(m, text[-2000:])
                g = json.loads(html.unescape(m.group(1)))
                self.assertEqual(g["window"], width)
                # Nothing runs past the window: no scrolling sideways, every table and
                # key whole in it.
                self.assertLessEqual(g["width"], width, g)
                self.assertEqual(len(g["tables"]), 3, g)
                for t in g["tables"] + g["sides"]:
                    self.assertLessEqual(t["right"], width, g)
                self.assertEqual(len(g["keys"]), len(g["tables"]), g)
                for t, k in zip(g["tables"], g["keys"]):
                    if beside:
                        # To its right, starting above the table's end.
                        self.assertGreaterEqual(k["left"], t["right"], (t, k))
                        self.assertLess(k["top"], t["bottom"], (t, k))
                    else:
                        self.assertGreaterEqual(k["top"], t["bottom"], (t, k))

    def test_the_page_reads_at_a_glance(self):
        path = self.sitting_page()
        dom = self.chromium("--dump-dom", "file://" + path)
        # The heading above each table is its title and figure; the rest is its key.
        captions = re.findall(r"<caption>(.*?)</caption>", dom)
        self.assertEqual([html.unescape(c) for c in captions],
                         ["%s (fastest of each cell's runs)" % t for t in
                          ("TSC ticks per element", "core cycles per element",
                           "nanoseconds per element")])
        keys = re.findall(r'<ul class="key" id="key-(\w+)">(.*?)</ul>', dom, re.S)
        self.assertEqual([k for k, _ in keys], ["ticks", "cycles", "ns"])
        first = [html.unescape(x) for x in re.findall(r"<li>(.*?)</li>", keys[0][1])]
        self.assertIn("×R: this figure over korvel-MSAVX's", first)
        self.assertTrue(any(x.startswith("--label NAME=FILE") for x in first), first)
        # The saved files summed up; the whole command one click away, in <details>.
        saved = os.path.join(HERE, "fixtures", "saved")
        files = len(os.listdir(saved))
        self.assertIn("--from [%d files: %d runs of 3 columns, from %s/]"
                      % (files, len([f for f in os.listdir(saved) if f.endswith(".txt")
                                     and not f.endswith(".context.json")]), saved),
                      html.unescape(dom))
        m = re.search(r'<details class="command"><summary>[^<]+</summary>'
                      r'<code id="command">(.*?)</code></details>', dom)
        self.assertIsNotNone(m)
        self.assertEqual(html.unescape(m.group(1)).count(saved + "/"), files)
        # The legend names each column's compiler beside its machine.
        legend = [html.unescape(x) for x in re.findall(r'<text class="legend"[^>]*>(.*?)</text>', dom)]
        self.assertTrue(legend and all(re.search(r"\((GCC|Clang|MSVC)[^;]*; ", x)
                                       for x in legend[:1]), legend)
        # Each ratio of the chart beside its verdict, by a mark of its own.
        marks = re.findall(r'<tspan class="verdict (\w+)" data-kernel="([^"]+)" '
                           r'data-column="([^"]+)">(.)<title>([^<]+)</title>', dom)
        self.assertTrue(marks)
        for cls, kernel, column, mark, verdict in marks:
            want = {"faster": "\u25bc", "slower": "\u25b2"}.get(verdict, "\u25cb")
            self.assertEqual((mark, cls), (want, verdict if verdict in ("faster", "slower")
                                           else "none"), (kernel, column))

    def test_a_failed_column_is_said_first(self):
        d = os.path.join(self.tmp, "runs")
        shutil.copytree(os.path.join(HERE, "fixtures", "saved"), d)
        os.rename(os.path.join(d, "2-korvel.run2of2.txt"),
                  os.path.join(d, "2-korvel.run2of2.failed.txt"))
        os.rename(os.path.join(d, "3-korvel-Intel.run1of2.txt"),
                  os.path.join(d, "3-korvel-Intel.run1of2.failed.txt"))
        os.rename(os.path.join(d, "3-korvel-Intel.run2of2.txt"),
                  os.path.join(d, "3-korvel-Intel.run2of2.failed.txt"))
        path = os.path.join(self.tmp, "failed.html")
        p = subprocess.run([sys.executable, TOOL, "--from", *sorted(
            os.path.join(d, f) for f in os.listdir(d)), "--html", path],
            capture_output=True, text=True)
        self.assertEqual(p.returncode, 1, p.stderr)
        dom = self.chromium("--dump-dom", "file://" + path)
        body = dom[dom.index("<body>"):]
        first = re.search(r'<ul class="warning" id="failed">(.*?)</ul>', body)
        self.assertIsNotNone(first)
        # Right under the page's title, before the command, the notes and any table.
        self.assertLess(body.index('id="failed"'), min(body.index('id="made"'),
                                                        body.index("<table")))
        self.assertEqual(re.findall(r"<li>(.*?)</li>", html.unescape(first.group(1))),
                         ["korvel-Intel: failed (its output: %s)"
                          % os.path.join(d, "3-korvel-Intel.run1of2.failed.txt")])
        # The column with one run failed is compared, its header says which.
        self.assertIn(">korvel (run 2 failed)</th>", dom)

    def test_a_deep_tmpdir(self):
        # A CI runner's TMPDIR, 60 characters and more: Chromium still starts, and leaves
        # nothing in it nor in /tmp.
        deep = os.path.join(self.tmp, "t" * max(1, 120 - len(self.tmp)))
        os.mkdir(deep)
        paths, _ = self.page()
        with unittest.mock.patch.dict(os.environ, TMPDIR=deep):
            dom = Dom()
            dom.feed(self.chromium("--dump-dom", "file://" + paths["html"]))
        self.assertIn("table-ticks", dom.tables)
        self.assertEqual(os.listdir(deep), [])
        self.assertTrue(all(len(d) + SOCKET_TAIL <= SOCKET_PATH for d in self.made),
                        self.made)
        self.doCleanups()
        self.assertEqual([d for d in self.made if os.path.exists(d)], [])

    def test_a_truncated_input_writes_no_page(self):
        out = os.path.join(self.tmp, "report.html")
        p = subprocess.run([sys.executable, TOOL, "--from", fixture("msavx.txt"),
                            fixture("truncated.txt"), "--html", out],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 2)
        self.assertIn("truncated.txt:20: malformed result line", p.stderr)
        self.assertEqual(os.listdir(self.tmp), [])


if __name__ == "__main__":
    unittest.main()
