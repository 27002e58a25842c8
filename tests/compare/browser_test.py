"""korvel-compare's --html page as a browser reads it: Chromium, headless and with no
network, dumps the DOM it built from the page and takes a screenshot; the DOM's tables
must hold the cells of the CSV written from the same saved outputs, and its chart one bar
per cell."""

import csv
import html.parser
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "korvel-compare")
FIX = os.path.join(HERE, "fixtures")
# ctest names the browser the configure step found (which stops without one, or leaves
# this test out with KORVEL_SKIP_CHECKS=browser); by hand, the one on PATH.
CHROMIUM = os.environ.get("KORVEL_CHROMIUM") or shutil.which("chromium")
WINDOW = (1200, 900)


def fixture(name):
    return os.path.join(FIX, name)


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


class Dom(html.parser.HTMLParser):
    """The tables (id -> header, rows of (title, [(text, bold)])) and the chart's bars."""

    def __init__(self):
        super().__init__()
        self.tables, self.bars, self.legend = {}, [], []
        self.table = self.cell = self.row = None
        self.bold = False
        self.in_legend = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.table = {"head": [], "rows": []}
            self.tables[a.get("id")] = self.table
        elif tag == "tr" and self.table is not None:
            self.row = []
        elif tag in ("td", "th") and self.row is not None:
            self.cell = [tag, "", False]
        elif tag == "strong" and self.cell is not None:
            self.cell[2] = True
        elif tag == "rect" and a.get("class") == "bar":
            self.bars.append(a)
        elif tag == "text" and a.get("class") == "legend":
            self.in_legend = True
            self.legend.append("")

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            if all(c[0] == "th" for c in self.row):
                self.table["head"] = [c[1].strip() for c in self.row]
            else:
                self.table["rows"].append((self.row[0][1].strip(),
                                           [(c[1].strip(), c[2]) for c in self.row[1:]]))
            self.row = None
        elif tag == "table":
            self.table = None
        elif tag == "text":
            self.in_legend = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data
        if self.in_legend:
            self.legend[-1] += data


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

    def chromium(self, *args):
        """Chromium headless, with a profile and a home of its own inside self.tmp, every
        host name unresolvable and every request sent to a proxy that is not there: the
        page is a file and needs nothing else."""
        home = os.path.join(self.tmp, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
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
        files = [fixture("machine-a/1-korvel-MSAVX.run1of1.txt"),
                 fixture("machine-b/1-korvel-MSAVX.run1of1.txt"), fixture("r1-ms.txt")]
        p = subprocess.run([sys.executable, TOOL, "--from", *files, "--html", paths["html"],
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
            self.assertEqual(t["head"], ["kernel"] + columns, table_id)
            got = {}
            for title, cells in t["rows"]:
                self.assertEqual(len(cells), len(columns), title)
                for name, (text, bold) in zip(columns, cells):
                    got[(title.split(" (revision 1")[0], name)] = (text, bold)
            # The spread shows only with more than one run (these have one); the bold
            # marks the fastest by nanoseconds in their table, and none in that of ticks,
            # since the two machines' TSC rates differ. An empty cell says why.
            want = {(r["kernel"], r["column"]): (("%%.%df" % digits) % float(r[key]),
                                                 key == "ns" and r["fastest"] == "1")
                    if r[key] else (r["absent"], False) for r in rows}
            self.assertEqual(got, want, table_id)
        for r in rows:
            if r["fastest"] == "1":
                self.assertEqual(float(r["ns"]), min(
                    float(x["ns"]) for x in rows if x["kernel"] == r["kernel"] and x["ns"]))
        # One bar per cell, in the figure the columns are compared in (nanoseconds
        # here), each the figure of its cell, longer for the larger figure (a
        # logarithmic axis keeps the order).
        cells = {(r["kernel"], r["column"]): float(r["ns"]) for r in rows if r["ns"]}
        bars = {(b["data-kernel"], b["data-column"]): b for b in dom.bars}
        self.assertEqual(len(dom.bars), len(cells))
        self.assertEqual({k: float(b["data-value"]) for k, b in bars.items()}, cells)
        by_length = sorted(cells, key=lambda k: float(bars[k]["width"]))
        self.assertEqual([cells[k] for k in by_length], sorted(cells.values()))
        self.assertTrue(all(float(bars[k]["width"]) > 0 for k in cells))
        self.assertEqual(dom.legend, ["machine-a/korvel-MSAVX (AMD EPYC 7B13 64-Core "
                                      "Processor)", "machine-b/korvel-MSAVX (Intel(R) "
                                      "Xeon(R) Gold 6338 CPU @ 2.00GHz)", "r1-ms.txt"])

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
            for title, cells in t["rows"]:
                kernel = title.split(" (revision 1")[0]
                for name, (text, _) in zip(t["head"][1:], cells):
                    r = [x for x in rows if x["kernel"] == kernel and x["column"] == name][0]
                    want = r["absent"] if not r[key] else ("%%.%df" % digits) % float(r[key])
                    if r[key] and ratios:
                        want += " ×" + ("-" if not r["ratio"] else "%.2f" % float(r["ratio"]))
                    # One run each: the verdict of a cell with a ratio says why it has none.
                    if r[key] and ratios and r["ratio"] and name != "machine-b/korvel-MSAVX":
                        want += " one round: no interval"
                    self.assertEqual(text, want, (table_id, kernel, name))

    def test_screenshot(self):
        paths, _ = self.page()
        shot = os.path.join(self.tmp, "shot.png")
        self.chromium("--screenshot=" + shot, "file://" + paths["html"])
        width, height, colours = png_pixels(read(shot, "rb"))
        self.assertEqual((width, height), WINDOW)
        # Text, rules and shaded headers: a page that rendered, not a blank one.
        self.assertGreater(len(colours), 8)
        # The chart's bars in the first window, beside or right below the first table:
        # the colours of the first three columns.
        for c in (b"\x1f\x77\xb4", b"\xff\x7f\x0e", b"\x2c\xa0\x2c"):
            self.assertIn(c, colours)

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
