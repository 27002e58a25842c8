"""The comparison's arithmetic: per-round ratios, their interval, the verdict against a
noise threshold, the row's one winner, and whether a line's two figures count one
clock. Plain numbers in, plain numbers out: no files, no printing, no formats."""

import math

from . import levels, unpaired

METHODS = ("t", "order")
CONFIDENCE = 95.0
THRESHOLD = 1.0
METHOD = "t"

FASTER, SLOWER, NONE_FOUND = "faster", "slower", "no difference found"
# An interval that leaves out x1.00 but reaches inside the threshold's band: a difference
# there likely is, and it may be smaller than the threshold.
WITHIN = "within the threshold"
# What an interval says, one word each (the cell's `finding`): beyond the threshold
# either way; inside the band and holding x1.00; holding x1.00 and reaching beyond the
# band; leaving out x1.00 but not wholly beyond the band.
ALIKE, NOISY, SMALL = "alike", "too noisy", "within threshold"
FINDINGS = (FASTER, SLOWER, ALIKE, NOISY, SMALL)

# The Clocks field prints two decimals and the ns field six: each is off by at most half
# its last digit.
TICKS_ROUNDING = 0.005
NS_ROUNDING = 0.0000005
# The ns clock is read around the ticks' readings and a CPUID, which under a hypervisor
# exits to it (microseconds), and each figure is the fastest of its own 100 calls: the
# two may differ by this share either way on top of their rounding. 0.02 % left out a
# line of a real run here (runbsf0 at 2.30 ticks, 0.013 % beyond it); 0.1 % of a ratio
# is a tenth of the verdicts' threshold, and a clock of another rate or a counter's
# steps in a short call still fall far outside it.
CLOCK_SLACK = 0.001


def paired(runs, base):
    """The per-round ratios of `runs` over `base`, each a list of (round, figure): only
    rounds both have, with a figure above zero. Each round is its key as
    figures.rounds makes it, one key per run; a key named twice in one list is a fault
    of whoever made it."""
    a, b = dict(runs), dict(base)
    if len(a) != len(runs) or len(b) != len(base):
        raise ValueError("a round named twice among one column's runs")
    return [a[k] / b[k] for k in sorted(set(a) & set(b), key=str)
            if a[k] is not None and b[k] is not None and a[k] > 0 and b[k] > 0]


def betacf(a, b, x):
    """The continued fraction of the incomplete beta function (modified Lentz)."""
    tiny = 1e-300
    c, d = 1.0, 1.0 - (a + b) * x / (a + 1.0)
    d = 1.0 / (d if abs(d) > tiny else tiny)
    h = d
    for m in range(1, 300):
        for num in (m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m)),
                    -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))):
            d = 1.0 + num * d
            d = 1.0 / (d if abs(d) > tiny else tiny)
            c = 1.0 + num / c
            c = c if abs(c) > tiny else tiny
            h *= d * c
        if abs(d * c - 1.0) < 1e-15:
            break
    return h


def ibeta(a, b, x):
    """The regularised incomplete beta function I_x(a, b)."""
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log1p(-x))
    if x < (a + 1) / (a + b + 2):
        return front * betacf(a, b, x) / a
    return 1.0 - front * betacf(b, a, 1 - x) / b


def t_cdf(t, df):
    """P(T <= t) for Student's t with `df` degrees of freedom."""
    tail = 0.5 * ibeta(df / 2.0, 0.5, df / (df + t * t))
    return 1.0 - tail if t > 0 else tail


def t_quantile(p, df):
    """The t with P(T <= t) = p, by bisection on the distribution function."""
    if not 0 < p < 1:
        raise ValueError("p must lie between 0 and 1")
    if p < 0.5:
        return -t_quantile(1 - p, df)
    lo, hi = 0.0, 1.0
    while t_cdf(hi, df) < p:
        lo, hi = hi, hi * 2
    for _ in range(200):
        mid = (lo + hi) / 2
        if t_cdf(mid, df) < p:
            lo = mid
        else:
            hi = mid
        if hi - lo < 1e-12 * hi:
            break
    return (lo + hi) / 2


def sign_cover(n, k):
    """The confidence that the k-th lowest and k-th highest of n pairs hold the pairs'
    median: 1 - 2 P(Binomial(n, 1/2) < k)."""
    return 1.0 - 2.0 * sum(math.comb(n, i) for i in range(k)) / 2.0 ** n


def interval(ratios, confidence=CONFIDENCE, method=METHOD):
    """(low, high, confidence given) of the per-round ratios at `confidence` per cent,
    None with fewer than two. "t": Student's t on the ratios' logarithms, the confidence
    asked. "order": the k-th lowest to the k-th highest ratio, the widest k that gives at
    least the confidence asked; where even the lowest to the highest gives less, those
    two and the confidence they do give."""
    n = len(ratios)
    if n < 2:
        return None
    if method == "t":
        logs = [math.log(r) for r in ratios]
        mean = sum(logs) / n
        sd = math.sqrt(sum((x - mean) ** 2 for x in logs) / (n - 1))
        half = t_quantile(0.5 + confidence / 200.0, n - 1) * sd / math.sqrt(n)
        return math.exp(mean - half), math.exp(mean + half), float(confidence)
    if method == "order":
        x = sorted(ratios)
        k = 1
        while k + 1 <= n // 2 and sign_cover(n, k + 1) * 100 >= confidence:
            k += 1
        given = sign_cover(n, k) * 100
        return x[k - 1], x[n - k], min(float(confidence), given)
    raise ValueError("unknown interval method %r (%s)" % (method, ", ".join(METHODS)))


def verdict(low, high, threshold=THRESHOLD):
    """Slower where the whole interval lies above 1 + threshold per cent, faster where it
    lies below 1 / (1 + threshold per cent); no difference found only where it holds
    x1.00; else within the threshold (a difference, perhaps smaller than it)."""
    f = finding(low, high, threshold)
    if f in (FASTER, SLOWER):
        return f
    return WITHIN if f == SMALL else NONE_FOUND


def finding(low, high, threshold=THRESHOLD):
    """What the interval low-high says against the threshold band 1/(1+t)..1+t: faster,
    slower, alike (inside the band, holding 1), too noisy (holding 1, reaching beyond
    the band), within threshold (leaving 1 out, not wholly beyond the band)."""
    limit = 1 + threshold / 100.0
    if low > limit:
        return SLOWER
    if high < 1 / limit:
        return FASTER
    if low <= 1 <= high:
        return ALIKE if low >= 1 / limit and high <= limit else NOISY
    return SMALL


def finding_text(low, high, threshold=THRESHOLD):
    """The verdict in words, the three undecided cases told apart: "no difference found,
    alike within the 1 % threshold: ...", "no difference found, too noisy to tell (its
    interval 23.0 % wide): ...", "a difference that may lie within the threshold: from
    0.9 % to 2.7 % faster, not beyond the 1 % threshold"."""
    f = finding(low, high, threshold)
    if f in (FASTER, SLOWER):
        return f
    if f == ALIKE:
        return "%s, alike within the %g %% threshold: %s" % (NONE_FOUND, threshold,
                                                             allows(low, high))
    if f == NOISY:
        return "%s, too noisy to tell (its interval %.1f %% wide): %s" % (
            NONE_FOUND, width(low, high), allows(low, high))
    return "a difference that may lie within the threshold: %s, not beyond the %g %% " \
        "threshold" % (allows(low, high), threshold)


def short_of(given, confidence):
    """Why an interval that gives less confidence than asked has no verdict, or None."""
    if given is None or given >= confidence - 1e-9:
        return None
    return "no verdict: its interval holds %.1f %%, below the %g %% asked" % (given,
                                                                           confidence)


def allows(low, high):
    """How large a difference an interval still allows, in words: "from 2.0 % faster to
    3.1 % slower"; an interval on one side of 1 names that side once."""
    def pct(r):
        return "%.1f %%" % (abs(r - 1) * 100)
    if low > 1:
        return "from %s to %s slower" % (pct(low), pct(high))
    if high < 1:
        return "from %s to %s faster" % (pct(high), pct(low))
    return "from %s faster to %s slower" % (pct(low), pct(high))


def no_interval(pairs, runs=None):
    if runs is not None and min(runs) < 2 and max(runs) > 1:
        return "a column ran once: no interval"
    return ("one round: no interval" if pairs == 1 or runs is not None and max(runs) < 2
            else "no round in common: no interval")


def against(runs, base, confidence=CONFIDENCE, method=METHOD, threshold=THRESHOLD,
            between=None, delta=0.0, clock=None):
    """One column's runs against another's, each a list of (round, figure): {ratio_low,
    ratio_high, ratio_pairs, ratio_confidence, ratio_paired, ratio_covers, verdict,
    finding, verdict_text}. Two rounds in common or more: the per-round ratios' interval;
    else, where each column has two runs or more, an interval of the two columns' runs
    unpaired (formed), at the level they allow; `between`: how far sittings differ, in
    per cent (unpaired.SITTING_SPREAD by default); `delta`: how far the figures'
    rounding may move one ratio's logarithm (rounding); `clock`: the column's TSC ticks
    per core cycle over the baseline's, where both were calibrated (clock_covered)."""
    ratios = paired(runs, base)
    if len(ratios) >= 2:
        found, covers = interval(ratios, confidence, method), levels.ROUNDS
    else:
        found, covers = formed(runs, base, confidence, between)
    if found is None:
        counted = [len([x for _, x in xs if x]) for xs in (runs, base)]
        return dict(ratio_low=None, ratio_high=None, ratio_pairs=len(ratios),
                    ratio_confidence=None, ratio_paired=None, ratio_covers=None, ratio_clock=None,
                    verdict=None, finding=None,
                    verdict_text=no_interval(len(ratios), counted))
    # Paired or not, the interval covers the figures' rounding: an unpaired one's ends
    # are ratios of runs, each off by delta at most.
    paired_rounds = covers == levels.ROUNDS
    found = covered(found, len(ratios), method if paired_rounds else "order", delta)
    moved = clock if covers in (levels.RUNS, levels.SITTINGS) and clock else None
    found = clock_covered(found, moved)
    out = said(found, len(ratios), confidence, threshold)
    out.update(ratio_paired=paired_rounds, ratio_covers=covers, ratio_clock=moved)
    if moved and abs(moved - 1) >= 0.0005:
        out["verdict_text"] += (", widened by the core clocks' %.1f %% difference between "
                                "the sittings" % (abs(moved - 1) * 100))
    return out


def clock_covered(found, clock):
    """The interval `found` of runs that share no round, on one machine, widened to hold
    the same interval with the columns' core clocks made equal: `clock`, the column's
    ticks per core cycle over the baseline's (above 1 where its core ran slower), divides
    its ticks and ns as well as its program's own cost does. Within one sitting the
    rounds' pairing takes a moving clock out; between sittings of a machine whose clock
    moved (here 6 % within an hour, under other work) nothing else does, and the
    calibrations are read around each run, not during it: so the interval holds both
    ends, the figures as measured and as if the clocks had been equal."""
    if not clock or found is None:
        return found
    low, high, given = found
    return min(low, low / clock), max(high, high / clock), given


def said(found, pairs, confidence, threshold):
    """What an interval (low, high, confidence given) says: the cell's fields."""
    low, high, given = found
    out = dict(ratio_low=low, ratio_high=high, ratio_pairs=pairs, ratio_confidence=given,
               verdict=verdict(low, high, threshold),
               finding=finding(low, high, threshold),
               verdict_text=finding_text(low, high, threshold))
    why = short_of(given, confidence)
    if why:
        out.update(verdict=None, finding=None, verdict_text=why)
    return out


def rounding(runs, base, half):
    """The most the logarithm of one ratio of `runs` over `base` (lists of (round,
    figure)) may be off by when each figure is off by up to `half` (its rounding):
    taken at each column's lowest figure, where the rounding weighs most."""
    a = [v for _, v in runs if v is not None and v > 0]
    b = [v for _, v in base if v is not None and v > 0]
    if not half or not a or not b or half >= min(b):
        return 0.0
    return math.log((1 + half / min(a)) / (1 - half / min(b)))


def covered(found, n, method, delta):
    """The interval `found` widened to hold every interval that the unrounded figures
    could give, each ratio's logarithm off by up to `delta`: the mean and each order
    statistic move by delta at most, the logarithms' standard deviation by
    delta * sqrt(n / (n - 1)) at most. Runs that all print 0.58 then do not make an
    interval of no width."""
    if not delta or found is None:
        return found
    low, high, given = found
    grow = delta
    if method == "t" and n > 1:
        grow += t_quantile(0.5 + given / 200.0, n - 1) * delta / math.sqrt(n - 1)
    return low * math.exp(-grow), high * math.exp(grow), given


def per_look(confidence, looks):
    """The confidence each look takes so that over `looks` looks the chance that any of
    them misses stays within 100 - confidence (Bonferroni's split of the error)."""
    return 100.0 - (100.0 - confidence) / max(1, looks)


def first_look(confidence, most):
    """(the first round a stop rule may look at, the number of its looks up to `most`):
    the fewest rounds at which the order statistics alone, assuming nothing of the
    runs' distribution, could give a verdict at the confidence each look takes; None
    where `most` rounds are too few for that."""
    for n in range(2, most + 1):
        looks = most - n + 1
        if sign_cover(n, 1) * 100 >= per_look(confidence, looks) - 1e-9:
            return n, looks
    return None


def table_share(confidence, cells):
    """The confidence each of `cells` intervals takes so that all of them hold their
    truths at once at `confidence` (Bonferroni over the table)."""
    return per_look(confidence, cells)


def may_miss(cells, confidence):
    """How many of `cells` intervals at `confidence` per cent are expected to miss."""
    return cells * (100.0 - confidence) / 100.0


def formed(runs, base, confidence=CONFIDENCE, between=None):
    """((low, high, confidence), level) of `runs` over `base` that share no round, or
    (None, None) where a column has fewer than two figures at the level found."""
    at = levels.level(runs, base)
    xs, ys = levels.units(base, at), levels.units(runs, at)
    if len(xs) < 2 or len(ys) < 2:
        return None, None
    if at in (levels.SITTINGS, levels.MACHINES):
        # One figure per sitting or machine: their own spread is the spread between them.
        d, se, df = unpaired.welch([math.log(x) for x in xs], [math.log(y) for y in ys])
        half = t_quantile(0.5 + confidence / 200.0, df) * se if df else 0.0
        return (math.exp(d - half), math.exp(d + half), float(confidence)), at
    # Runs of one sitting each move together with their sitting: the spread measured
    # between sittings counts on top of theirs, which cannot show it.
    spread = unpaired.SITTING_SPREAD if between is None else between / 100.0
    low, high = unpaired.fastest(xs, ys, confidence,
                                 spread if levels.apart(runs, base) else 0.0)
    return (low, high, float(confidence)), at


def outside(ratio, low, high):
    """Whether a ratio lies outside its interval, as computed: a cell's figures print
    fewer digits than their ratio has, and 1.0031 beyond 1.0019 is outside even where
    both print 1.00."""
    return low is not None and ratio is not None and not low <= ratio <= high


def winner(figures, rounds, confidence=CONFIDENCE, method=METHOD, threshold=THRESHOLD,
           runner_up=False, shown=None, between=None, pair=None):
    """The name of a row's one winner, or None. `figures`: {name: figure ranked};
    `rounds`: {name: [(round, figure)]}; `shown`: {name: the figure as printed}, where
    equal printed figures are a tie too. The lowest figure wins where it is faster than
    each other column (`runner_up`: than the second lowest alone) by the verdict of its
    rounds against theirs (or, sharing no round, of its runs against theirs); where some
    pair has no interval (a column ran once), a strictly lowest figure wins. `pair`:
    (best, other) -> the further arguments of `against` for those two (the figures'
    rounding, the core clocks), so that the bold follows the verdict a cell would show."""
    if not figures:
        return None
    names = sorted(figures, key=lambda n: figures[n])
    best = names[0]
    if len(names) == 1:
        return best
    others = names[1:2] if runner_up else names[1:]
    shown = shown or {}
    for n in names[1:]:
        if figures[n] == figures[best] or (best in shown and shown.get(n) == shown[best]):
            return None
    results = [against(rounds.get(best, []), rounds.get(n, []), confidence, method,
                       threshold, between, **(pair(best, n) if pair else {}))
               for n in others]
    # No interval (a column ran once): the strictly lowest figure. An interval short of
    # the confidence asked has no verdict, and gives no winner.
    if any(r["ratio_low"] is None for r in results):
        return best
    return best if all(r["verdict"] == FASTER for r in results) else None


def clock_rate(lines):
    """(low, high) of the ns per tick that every (ticks, ns) line allows within the two
    fields' rounding, or None where no one rate fits them all (the ns are of another
    clock, or too coarse: a call too short for its clock's steps). Lines below the ticks'
    resolution say nothing."""
    low, high = 0.0, math.inf
    for ticks, ns in lines:
        if ticks is None or ns is None or ticks <= TICKS_ROUNDING:
            continue
        low = max(low, (ns - NS_ROUNDING) / (ticks + TICKS_ROUNDING) * (1 - CLOCK_SLACK))
        high = min(high, (ns + NS_ROUNDING) / (ticks - TICKS_ROUNDING) * (1 + CLOCK_SLACK))
    if high == math.inf or low > high:
        return None
    return low, high


def width(low, high):
    """An interval's width in per cent: high over low, less one."""
    return (high / low - 1) * 100


def undecided(data, wide):
    """[(kernel, column, why)] of the cells against the baseline whose verdict is not
    decided (no difference found, or no interval yet) and whose interval is wider than
    `wide` per cent (or missing). Without a baseline there are no verdicts: none."""
    if data.get("baseline") is None:
        return []
    out = []
    for row in data["rows"]:
        for name, v in row["cells"].items():
            if not v or name == data["baseline"] or v.get("ratio") is None:
                continue
            if (v.get("finding") or v.get("verdict")) in (FASTER, SLOWER, ALIKE):
                continue
            if v.get("ratio_low") is None:
                out.append((row["kernel"], name, v.get("verdict_text")
                            or no_interval(v.get("ratio_pairs", 0))))
                continue
            w = width(v["ratio_low"], v["ratio_high"])
            if w > wide:
                out.append((row["kernel"], name, "%s, its interval %.2f–%.2f %.1f %% wide"
                            % (v["verdict_text"], v["ratio_low"], v["ratio_high"], w)))
    return out
