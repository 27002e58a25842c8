"""korvel-compare's every output held to one set of values that this check computes
itself from the runs it writes: the Markdown table, the CSV, the JSON, the HTML page's
table and chart, and the matplotlib chart, field by field. A field read from one format
and wrong in it fails here, whatever the others say; and every text that comes from an
input (labels, column titles, file names, the machine's facts) reaches the page as text,
never as markup.

To hold a new field: compute it in `expected()` and add a line for it to each format's
reader (the FIELDS table says which format carries which field).
"""

import csv
import html.parser
import io
import json
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "korvel-compare")
FIX = os.path.join(HERE, "fixtures")
OUTPUT = os.path.join(FIX, "machine-a", "1-korvel-MSAVX.run1of1.txt")
CONTEXT = os.path.join(FIX, "machine-a", "1-korvel-MSAVX.run1of1.context.json")
RESULT = re.compile(r"^(?P<label>\S+\s*: default   :) (?P<c>\S+) Clocks (?P<ns>\S+) ns "
                    r"(?P<s>\S+)$", re.M)

# Three columns of three runs each: kernel number k (1, 2, ...) of a run costs k times
# the run's factor in ticks, and a 24th of that in ns: one clock, so that the ratios,
# intervals and the ticks' spreads are of the ns. alpha is the baseline; beta is twice
# as fast, in every round; gamma is faster in one round, slower in two: no difference
# found. The runs say no round: each pairs with the baseline's run of its place.
RUNS = {"alpha": [1.0, 1.1, 1.05], "beta": [0.5, 0.52, 0.6], "gamma": [0.98, 1.02, 1.2]}
BASELINE = "alpha"
# What the figure of a cell is: the fastest of its runs.
FIGURE = min
# The tool's defaults: 95 % intervals by Student's t on the logarithms of the per-round
# ratios, a verdict only beyond 1 % of 1. t's 97.5 % point for 2 degrees of freedom, as
# printed in the tables of the distribution.
T975_2DF = 4.302653
THRESHOLD = 0.01
# The fields each format carries, by the name expected() gives them.
FIELDS = {
    "markdown": ("ticks", "ratio", "interval", "verdict", "spread", "fastest", "ns",
                 "ns_spread"),
    "csv": ("ticks", "ratio", "interval", "verdict", "pairs", "spread", "fastest",
            "within_noise", "ns", "ns_spread", "runs", "ratio_of"),
    "json": ("ticks", "ratio", "interval", "verdict", "pairs", "spread", "fastest",
             "within_noise", "ns", "ns_spread", "runs", "range", "ns_range", "each run",
             "each run's ns"),
    "html": ("ticks", "ratio", "interval", "verdict", "spread", "fastest", "each run"),
    "page chart": ("ticks", "range", "ratio"),
    "matplotlib chart": ("ticks",),
}


def runs_of(text, factor):
    """The output `text` with kernel number k costing k * factor ticks."""
    k = [0]

    def line(m):
        k[0] += 1
        c = k[0] * factor
        return "%s %.2f Clocks %f ns %s" % (m.group("label"), c, c / 24, m.group("s"))
    return RESULT.sub(line, text)


def printed(text):
    """(label's name, ticks, ns) of each result line, as the tool reads them."""
    return [(m.group("label").split(":")[0].strip(), float(m.group("c")),
             float(m.group("ns"))) for m in RESULT.finditer(text)]


# Each ns figure is printed with six decimals: off by up to half a millionth either way.
NS_HALF = 0.0000005


def interval(ratios, runs=None, base=None):
    """The 95 % interval of per-round ratios: Student's t on their logarithms; given the
    two columns' ns, widened to hold every interval their unrounded figures could give:
    each log ratio off by at most d = ln((1 + h / lowest run) / (1 - h / lowest baseline
    run)), which moves the mean by d and the standard deviation by d * sqrt(3 / 2)."""
    logs = [math.log(r) for r in ratios]
    assert len(logs) == 3, "T975_2DF is for three rounds"
    mean = sum(logs) / 3
    sd = math.sqrt(sum((x - mean) ** 2 for x in logs) / 2)
    half = T975_2DF * sd / math.sqrt(3)
    if runs is not None:
        d = math.log((1 + NS_HALF / min(runs)) / (1 - NS_HALF / min(base)))
        half += d + T975_2DF * d * math.sqrt(3 / 2) / math.sqrt(3)
    return math.exp(mean - half), math.exp(mean + half)


def verdict(low, high):
    """(verdict, its words in a cell)."""
    if low > 1 + THRESHOLD:
        return "slower", "slower"
    if high < 1 / (1 + THRESHOLD):
        return "faster", "faster"

    def words(r):
        return "%.1f %% %s" % (abs(r - 1) * 100, "faster" if r < 1 else "slower")
    span = "from %s to %s" % (words(low), words(high))
    if not low <= 1 <= high:
        return "within the threshold", ("a difference that may lie within the threshold: "
                                        "%s, not beyond the 1 %% threshold" % span)
    if low >= 1 / (1 + THRESHOLD) and high <= 1 + THRESHOLD:
        return "no difference found", ("no difference found, alike within the 1 % "
                                       "threshold: " + span)
    return "no difference found", ("no difference found, too noisy to tell (its interval "
                                   "%.1f %% wide): %s" % ((high / low - 1) * 100, span))


def expected(outputs):
    """kernel -> column -> field -> value, from the runs' printed figures."""
    want = {}
    for name, texts in outputs.items():
        for run in texts:
            for kernel, ticks, ns in printed(run):
                cell = want.setdefault(kernel, {}).setdefault(name, {"t": [], "n": []})
                cell["t"].append(ticks)
                cell["n"].append(ns)
    for kernel, cells in want.items():
        for name, c in cells.items():
            c.update(ticks=FIGURE(c["t"]), ns=FIGURE(c["n"]), runs=len(c["t"]),
                     range=[min(c["t"]), max(c["t"])], ns_range=[min(c["n"]), max(c["n"])],
                     spread=(max(c["t"]) / min(c["t"]) - 1) * 100,
                     ns_spread=(max(c["n"]) / min(c["n"]) - 1) * 100, ratio_of="ns")
        base = cells[BASELINE]
        for name, c in cells.items():
            c["ratio"] = c["ns"] / base["ns"]
            c.update(low=None, high=None, pairs=None, verdict=None, within_noise=None,
                     words=None)
            if name != BASELINE:
                c["pairs"] = len(c["n"])
                c["low"], c["high"] = interval([x / y for x, y in zip(c["n"], base["n"])],
                                               c["n"], base["n"])
                c["verdict"], c["words"] = verdict(c["low"], c["high"])
                c["within_noise"] = c["verdict"] == "no difference found"
        # The one winner: the lowest ns, faster than every other column by its rounds.
        order = sorted(cells, key=lambda n: cells[n]["ns"])
        best = order[0]
        won = cells[best]["ns"] < cells[order[1]]["ns"] and all(
            verdict(*interval([x / y for x, y in zip(cells[best]["n"], cells[n]["n"])],
                              cells[best]["n"], cells[n]["n"]))[0]
            == "faster" for n in order[1:])
        for name, c in cells.items():
            c["fastest"] = won and name == best
    return want


class Page(html.parser.HTMLParser):
    """The page's elements as (tag, attributes, text inside), and every start tag."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open, self.done, self.tags = [], [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))
        self.open.append([tag, dict(attrs), ""])

    def handle_endtag(self, tag):
        for k in range(len(self.open) - 1, -1, -1):
            if self.open[k][0] == tag:
                el = self.open.pop(k)
                self.done.append(tuple(el))
                for o in self.open:
                    o[2] += el[2]
                return

    def handle_data(self, data):
        if self.open:
            self.open[-1][2] += data


def parse_page(text):
    p = Page()
    p.feed(text)
    p.close()
    return p


class Formats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="formats-test-")
        with open(OUTPUT) as f:
            text = f.read()
        with open(CONTEXT) as f:
            ctx = f.read()
        cls.outputs = {}
        files = []
        for pos, (name, factors) in enumerate(RUNS.items(), 1):
            cls.outputs[name] = []
            for r, factor in enumerate(factors, 1):
                base = os.path.join(cls.tmp, "%d-%s.run%dof%d" % (pos, name, r, len(factors)))
                run = runs_of(text, factor)
                cls.outputs[name].append(run)
                with open(base + ".txt", "w") as f:
                    f.write(run)
                with open(base + ".context.json", "w") as f:
                    f.write(ctx)
                files += [base + ".txt", base + ".context.json"]
        cls.want = expected(cls.outputs)
        cls.paths = {x: os.path.join(cls.tmp, "out." + x) for x in ("csv", "json", "html", "svg")}
        cls.argv = [TOOL, "--from"] + files + [
            "--baseline", BASELINE, "--ns", "--csv", cls.paths["csv"], "--json",
            cls.paths["json"], "--html", cls.paths["html"], "--chart", cls.paths["svg"]]
        p = subprocess.run([sys.executable] + cls.argv, capture_output=True, text=True,
                           timeout=300)
        cls.rc, cls.markdown, cls.err = p.returncode, p.stdout, p.stderr
        cls.read = {}
        for x, path in cls.paths.items():
            if os.path.exists(path):
                with open(path) as f:
                    cls.read[x] = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.rc, 0, self.err)

    def cells(self):
        for kernel, cells in self.want.items():
            for name, c in cells.items():
                yield kernel, name, c

    def same(self, fmt, kernel, name, field, got, want, places=None):
        where = "%s: %s, %s: %s" % (fmt, kernel, name, field)
        if isinstance(want, float) and places is not None:
            self.assertEqual(got, "%.*f" % (places, want), where)
        elif isinstance(want, float):
            self.assertTrue(got is not None and math.isclose(float(got), want, rel_tol=1e-6),
                            "%s: %r, want %r" % (where, got, want))
        else:
            self.assertEqual(got, want, where)

    def tables(self, text):
        """The Markdown tables of `text`: list of (header, {kernel: [cells]})."""
        out = []
        for block in re.findall(r"((?:^\|.*\|\n)+)", text, re.M):
            lines = [l.strip("|").split("|") for l in block.strip().split("\n")]
            head = [h.strip() for h in lines[0]]
            out.append((head, {l[0].strip(): [x.strip() for x in l[1:]] for l in lines[2:]}))
        return out

    def ticks_cell(self, c):
        """A ticks cell as the tables print it: the spread of the ns, the finer figure."""
        figure = "%.2f" % c["ticks"]
        if c["fastest"]:
            figure = "**%s**" % figure
        text = "%s (%.1f %%) ×%.2f" % (figure, c["ns_spread"], c["ratio"])
        if c["low"] is not None:
            outside = not round(c["low"], 2) <= round(c["ratio"], 2) <= round(c["high"], 2)
            text += " (%.2f–%.2f)%s %s" % (c["low"], c["high"], "‡" if outside else "",
                                          c["words"])
        return text

    def test_markdown(self):
        tables = self.tables(self.markdown)
        self.assertGreaterEqual(len(tables), 2, self.markdown[:500])
        (head, ticks), (nhead, ns) = tables[0], tables[1]
        self.assertEqual(head, ["kernel"] + list(RUNS))
        self.assertEqual(nhead, ["kernel"] + list(RUNS))
        self.assertEqual(list(ticks), list(self.want))
        for kernel, name, c in self.cells():
            col = list(RUNS).index(name)
            self.same("markdown ticks", kernel, name, "cell", ticks[kernel][col],
                      self.ticks_cell(c))
            figure = "%.3f" % c["ns"]
            if c["fastest"]:
                figure = "**%s**" % figure
            self.same("markdown ns", kernel, name, "cell", ns[kernel][col],
                      "%s (%.1f %%)" % (figure, c["ns_spread"]))

    def test_csv(self):
        rows = list(csv.DictReader(io.StringIO(self.read["csv"])))
        got = {(r["kernel"], r["column"]): r for r in rows}
        self.assertEqual(set(got), {(k, n) for k, n, _ in self.cells()})
        for kernel, name, c in self.cells():
            r = got[(kernel, name)]
            for field, col in (("ticks", "ticks"), ("spread", "ticks_spread_pct"),
                               ("ns", "ns"), ("ns_spread", "ns_spread_pct"),
                               ("ratio", "ratio")):
                self.same("csv", kernel, name, field, r[col], c[field])
            self.same("csv", kernel, name, "runs", r["runs"], str(c["runs"]))
            self.same("csv", kernel, name, "fastest", r["fastest"], "1" if c["fastest"] else "0")
            self.same("csv", kernel, name, "ratio_of", r["ratio_of"], c["ratio_of"])
            self.same("csv", kernel, name, "within_noise", r["within_noise"],
                      "" if c["within_noise"] is None else str(int(c["within_noise"])))
            self.same("csv", kernel, name, "verdict", r["verdict"], c["verdict"] or "")
            self.same("csv", kernel, name, "pairs", r["ratio_pairs"],
                      "" if c["pairs"] is None else str(c["pairs"]))
            for field, col in (("low", "ratio_low"), ("high", "ratio_high")):
                if c[field] is None:
                    self.same("csv", kernel, name, field, r[col], "")
                else:
                    self.same("csv", kernel, name, field, r[col], c[field])

    def test_json(self):
        data = json.loads(self.read["json"])
        self.assertEqual(data["baseline"], BASELINE)
        self.assertEqual(data["basis"], "ticks")
        self.assertEqual({k: data["verdicts"][k] for k in
                          ("confidence", "threshold", "method", "figure")},
                         dict(confidence=95.0, threshold=THRESHOLD * 100, method="t",
                              figure="ns"))
        self.assertEqual([c["name"] for c in data["columns"]], list(RUNS))
        self.assertEqual([c["runs"] for c in data["columns"]], [len(v) for v in RUNS.values()])
        # What made it: the command line as a shell takes it again.
        self.assertEqual(data["made_by"]["command"], shlex.join(self.argv))
        rows = {r["kernel"]: r["cells"] for r in data["rows"]}
        self.assertEqual(list(rows), list(self.want))
        for kernel, name, c in self.cells():
            v = rows[kernel][name]
            for field, key in (("ticks", "ticks"), ("spread", "ticks_spread"), ("ns", "ns"),
                               ("ns_spread", "ns_spread"), ("ratio", "ratio")):
                self.same("json", kernel, name, field, v[key], c[field])
            for field, key in (("range", "ticks_range"), ("ns_range", "ns_range")):
                self.assertEqual(len(v[key]), 2)
                for got, want in zip(v[key], c[field]):
                    self.same("json", kernel, name, field, got, want)
            self.same("json", kernel, name, "runs", v["runs"], c["runs"])
            # Each run's figure, in the order the runs were made.
            for field, key, runs in (("each run", "ticks_runs", c["t"]),
                                     ("each run's ns", "ns_runs", c["n"])):
                self.assertEqual(len(v[key]), len(runs), "json: %s, %s: %s" % (kernel, name, key))
                for got, want in zip(v[key], runs):
                    self.same("json", kernel, name, field, got, want)
            self.same("json", kernel, name, "fastest", v["fastest"], c["fastest"])
            self.same("json", kernel, name, "within_noise", v["within_noise"],
                      c["within_noise"])
            self.same("json", kernel, name, "verdict", v["verdict"], c["verdict"])
            self.same("json", kernel, name, "pairs", v["ratio_pairs"], c["pairs"])
            for field, key in (("low", "ratio_low"), ("high", "ratio_high")):
                if c[field] is None:
                    self.same("json", kernel, name, field, v[key], None)
                else:
                    self.same("json", kernel, name, field, v[key], c[field])

    def test_html_table(self):
        page = parse_page(self.read["html"])
        rows = [el for el in page.done if el[0] == "tr"]
        # The first table's rows, by their row header: its cells' texts, in order.
        table = self.read["html"].split('id="table-ticks"', 1)[1].split("</table>", 1)[0]
        got = {}
        for tr in re.findall(r"<tr>(.*?)</tr>", table, re.S):
            th = re.search(r'<th scope="row">(.*?)</th>', tr)
            if th:
                got[th.group(1)] = re.findall(r"<td>(.*?)</td>", tr, re.S)
        self.assertTrue(rows)
        self.assertEqual(list(got), list(self.want))
        for kernel, name, c in self.cells():
            td = got[kernel][list(RUNS).index(name)]
            figure = "%.2f" % c["ticks"]
            self.same("html", kernel, name, "ticks", re.sub(r"<[^>]+>", "", td).split()[0],
                      figure)
            self.same("html", kernel, name, "fastest", "<strong>%s</strong>" % figure in td,
                      c["fastest"])
            ratio = re.search(r'<span class="ratio">×([0-9.]+)(?: \(([0-9.]+)–([0-9.]+)\)‡?)?'
                              r'</span>', td)
            self.same("html", kernel, name, "ratio", ratio.group(1), "%.2f" % c["ratio"])
            self.same("html", kernel, name, "interval", ratio.group(2) and ratio.groups()[1:],
                      c["low"] and ("%.2f" % c["low"], "%.2f" % c["high"]))
            words = re.search(r'<span class="verdict [a-z]+">([^<]*)</span>', td)
            self.same("html", kernel, name, "verdict", words and words.group(1), c["words"])
            # The strip of its runs: one mark per run, in order, each titled with its figure.
            self.same("html", kernel, name, "each run",
                      re.findall(r'<circle class="run" data-run="(\d+)"[^>]*><title>run \d+: '
                                 r'([0-9.]+)</title></circle>', td),
                      [(str(k), "%.2f" % t) for k, t in enumerate(c["t"], 1)])
            self.same("html", kernel, name, "spread",
                      re.search(r'<span class="spread">\(([0-9.]+) %\)</span>', td).group(1),
                      "%.1f" % c["ns_spread"])

    def test_page_chart(self):
        chart = self.read["html"].split('<svg id="chart"', 1)[1].split("</svg>", 1)[0]
        # The axis as the chart labels it: each tick's value and where it stands.
        ticks = [(float(t), float(x)) for x, t in re.findall(
            r'<text class="tick" x="([0-9.]+)"[^>]*>([0-9.]+)</text>', chart)]
        points = re.findall(r'(?:<path class="whisker" data-kernel="[^"]+" data-column="[^"]+" '
                            r'data-low="[^"]+" data-high="[^"]+" d="M([0-9.]+) [0-9.]+H'
                            r'([0-9.]+)[^"]*"[^>]*/>\s*)?<circle class="point" cx="([0-9.]+)" '
                            r'[^>]*data-kernel="([^"]+)" data-column="([^"]+)" '
                            r'data-ticks="([^"]+)" data-value="([^"]+)">.*?</circle>\s*'
                            r'<text class="value"[^>]*>([^<]*)</text>', chart)
        self.assertEqual(len(points), sum(1 for _ in self.cells()))
        self.assertGreaterEqual(len(ticks), 2)
        # x = x0 + scale * log10(v), from the two ticks the furthest apart; every other
        # tick on the same line.
        (v0, x0), (v1, x1) = ticks[0], ticks[-1]
        scale = (x1 - x0) / (math.log10(v1) - math.log10(v0))
        for v, x in ticks:
            self.assertAlmostEqual(x, x0 + scale * math.log10(v / v0), delta=0.15,
                                   msg="page chart: tick %g" % v)

        def value_at(x):
            return 10 ** (math.log10(v0) + (x - x0) / scale)
        for wa, wb, cx, kernel, name, ticks_, value, text in points:
            c = self.want[kernel][name]
            self.same("page chart", kernel, name, "ticks", float(ticks_), c["ticks"])
            self.same("page chart", kernel, name, "value", float(value), c["ticks"])
            self.same("page chart", kernel, name, "value text", text, "%.2f" % c["ticks"])
            # The point and its whisker's ends, read back through the axis, to a hundredth
            # of a pixel (the coordinates' two decimals).
            near = 0.02 / scale * math.log(10)
            for what, at, want in (("point", float(cx), c["ticks"]),
                                   ("whisker's fastest run", float(wa or "nan"), c["range"][0]),
                                   ("whisker's slowest run", float(wb or "nan"), c["range"][1])):
                got = value_at(at)
                self.assertTrue(abs(got / want - 1) <= near * 2,
                                "page chart: %s, %s: %s at %.4f, want %.4f"
                                % (kernel, name, what, got, want))

    def test_page_ratio_chart(self):
        # With a baseline, a second chart: each other column's ratio as a point on its own
        # logarithmic axis, a dashed line at 1.00, and the ratio's interval as a whisker
        # where the JSON gives the cell one (its arithmetic is held by the checks of the
        # statistics; here, that the page draws what the data says).
        chart = self.read["html"].split('<svg id="ratios"', 1)[1].split("</svg>", 1)[0]
        ticks = {float(t): float(x) for x, t in re.findall(
            r'<text class="tick" x="([0-9.]+)"[^>]*>([0-9.]+)</text>', chart)}
        self.assertIn(1.0, ticks)
        (v0, x0), (v1, x1) = min(ticks.items()), max(ticks.items())
        scale = (x1 - x0) / (math.log10(v1) - math.log10(v0))

        def x_of(v):
            return x0 + scale * math.log10(v / v0)
        line = re.search(r'<line class="reference" x1="([0-9.]+)"', chart)
        self.assertAlmostEqual(float(line.group(1)), x_of(1.0), delta=0.15)
        points = {(k, n): float(cx) for cx, k, n in re.findall(
            r'<circle class="point" cx="([0-9.]+)" [^>]*data-kernel="([^"]+)" '
            r'data-column="([^"]+)"', chart)}
        want = {(kernel, name): c["ratio"] for kernel, name, c in self.cells()
                if name != BASELINE}
        self.assertEqual(set(points), set(want))
        for k, ratio in want.items():
            self.assertAlmostEqual(points[k], x_of(ratio), delta=0.15,
                                   msg="page ratio chart: %s: %.4f" % (k, ratio))
        data = json.loads(self.read["json"])
        whiskers = {(k, n): (float(a), float(b)) for k, n, a, b in re.findall(
            r'<path class="whisker" data-kernel="([^"]+)" data-column="([^"]+)" '
            r'data-low="[^"]+" data-high="[^"]+" d="M([0-9.]+) [0-9.]+H([0-9.]+)', chart)}
        intervals = {(r["kernel"], n): (v["ratio_low"], v["ratio_high"])
                     for r in data["rows"] for n, v in r["cells"].items()
                     if n != BASELINE and v and v.get("ratio_low") is not None}
        self.assertEqual(set(whiskers), set(intervals))
        for k, (lo, hi) in intervals.items():
            self.assertAlmostEqual(whiskers[k][0], x_of(lo), delta=0.15, msg=k)
            self.assertAlmostEqual(whiskers[k][1], x_of(hi), delta=0.15, msg=k)

    def test_page_ratio_whiskers(self):
        # The intervals as the statistics store them, set by hand in this comparison's
        # data: each whisker from its cell's ratio_low to its ratio_high on the ratios'
        # axis, none where a cell has no interval, and the confidence named.
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
        from korvellib.write import page
        data = json.loads(self.read["json"])
        data["verdicts"] = {"confidence": 90.0}
        want = {}
        for r in data["rows"]:
            for name, v in r["cells"].items():
                if name == "beta" and v:
                    v["ratio_low"], v["ratio_high"] = v["ratio"] * 0.9, v["ratio"] * 1.2
                    want[(r["kernel"], name)] = (v["ratio_low"], v["ratio_high"])
                elif v:
                    v["ratio_low"] = v["ratio_high"] = None
        svg = page.chart_svg(data)
        chart = svg.split('<svg id="ratios"', 1)[1]
        self.assertIn("whiskers: the ratio&#x27;s 90 % interval", chart)
        ticks = {float(t): float(x) for x, t in re.findall(
            r'<text class="tick" x="([0-9.]+)"[^>]*>([0-9.]+)</text>', chart)}
        (v0, x0), (v1, x1) = min(ticks.items()), max(ticks.items())
        scale = (x1 - x0) / (math.log10(v1) - math.log10(v0))
        whiskers = {(k, n): (float(a), float(b)) for k, n, a, b in re.findall(
            r'<path class="whisker" data-kernel="([^"]+)" data-column="([^"]+)" '
            r'data-low="[^"]+" data-high="[^"]+" d="M([0-9.]+) [0-9.]+H([0-9.]+)', chart)}
        self.assertEqual(set(whiskers), set(want))
        for k, (lo, hi) in want.items():
            for got, v in zip(whiskers[k], (lo, hi)):
                self.assertAlmostEqual(got, x0 + scale * math.log10(v / v0), delta=0.15,
                                       msg="page ratio whisker: %s: %.4f" % (k, v))

    def test_matplotlib_chart(self):
        svg = self.read["svg"]
        for kernel, name, c in self.cells():
            self.assertIn("<!-- %.2f -->" % c["ticks"], svg,
                          "matplotlib chart: %s, %s: no bar value %.2f" % (kernel, name,
                                                                            c["ticks"]))
        for name in RUNS:
            self.assertRegex(svg, r"<!-- %s( \(.*\))? -->" % re.escape(name))
        # The ratios' chart beside it, each ratio written beside its point.
        self.assertIn("<!-- ratio to %s's figure" % BASELINE, svg)
        for kernel, name, c in self.cells():
            if name != BASELINE:
                self.assertIn("<!-- %.2f -->" % c["ratio"], svg,
                              "matplotlib chart: %s, %s: no ratio %.2f" % (kernel, name,
                                                                           c["ratio"]))


class Escaping(unittest.TestCase):
    """Every text from an input shows on the page as that text: a label, the column's
    title made from a file's name, the machine's facts, the program's own lines."""

    # A made-up element, numbered in its name (no "=": --label NAME=FILE splits there).
    MARK = '<xinj%d>&amp;"\'</xinj%d>'

    def test_every_input_text_is_text(self):
        tmp = tempfile.mkdtemp(prefix="formats-escape-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        with open(OUTPUT) as f:
            text = f.read()
        with open(CONTEXT) as f:
            ctx = json.load(f)
        marks = {}

        def mark(where):
            m = self.MARK % (len(marks), len(marks))
            marks[m] = where
            return m
        # The compiler line, as the program printed it.
        text = text.replace("GCC V 12.2.0, C++", "GCC V 12.2.0 %s, C++" % mark("compiler line"))
        for key in ("host", "kernel", "program", "vendor"):
            ctx[key] = "%s %s" % (ctx[key], mark("context field " + key))
        ctx["processor"] = mark("context field processor")
        # A file name with the characters a file name may hold (no slash).
        odd = os.path.join(tmp, "a<b>&'\"c.txt")
        with open(odd, "w") as f:
            f.write(text)
        with open(odd[:-4] + ".context.json", "w") as f:
            json.dump(ctx, f)
        plain = os.path.join(tmp, "plain.txt")
        shutil.copy(OUTPUT, plain)
        # Of its context the run list alone, which the output was made by.
        with open(CONTEXT) as f:
            record = json.load(f)["run_list"]
        with open(plain[:-4] + ".context.json", "w") as f:
            json.dump({"run_list": record}, f)
        label = mark("label")
        page = os.path.join(tmp, "page.html")
        p = subprocess.run([sys.executable, TOOL, "--from", odd, plain, "--label",
                            "%s=%s" % (label, plain), "--baseline", label, "--html", page],
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(page) as f:
            got = f.read()
        parsed = parse_page(got)
        injected = [t for t, a in parsed.tags if t.startswith("xinj")]
        self.assertEqual(injected, [], "markup from the inputs on the page: %s"
                         % [marks[self.MARK % (int(t[4:]), int(t[4:]))] for t in injected])
        texts = " ".join(el[2] for el in parsed.done)
        # Each shown as it was written, its "&amp;" too.
        for m, where in marks.items():
            self.assertTrue(m in texts, "%s: %r not shown as text" % (where, m))
        self.assertTrue("a<b>&'\"c" in texts, "the file's name: not shown as text")


if __name__ == "__main__":
    unittest.main()
