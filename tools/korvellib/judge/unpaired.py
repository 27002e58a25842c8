"""The interval of two columns' figures that share no round. Of runs: the bootstrap of
the ratio of the two columns' fastest runs (the cells' figures), taken exactly, widened
by how far sittings differ. Of units (a sitting's or a machine's fastest run each):
Welch's t on their logarithms, whose spread is then the spread between the units."""

import math
import statistics

# How far one program's fastest run moves from one sitting to another on this machine
# beyond what its runs' spread shows, as the standard deviation of the logarithm of the
# move between two sittings. Chosen by the coverage it gave across sittings with
# bench/verdicts --across (docs/figures.md, "Verdicts across sittings").
SITTING_SPREAD = 0.003


def lowest(xs):
    """[(x, P)] of the fastest of n draws with replacement from the n figures xs: the
    k-th lowest (from 0) is it with probability ((n - k)/n)^n - ((n - k - 1)/n)^n (each
    figure one point, so that equal figures add up)."""
    n = len(xs)
    return [(x, ((n - k) / n) ** n - ((n - k - 1) / n) ** n)
            for k, x in enumerate(sorted(xs))]


def fastest(xs, ys, confidence, extra=0.0):
    """(low, high) of min(ys) / min(xs) at `confidence` per cent, figures above zero (two
    or more each): the central `confidence` of the ratio's bootstrap distribution, every
    pair of fastest draws enumerated (no random numbers: the same runs give the same
    interval), each end moved out by the normal quantile times `extra`, the standard
    deviation of the logarithm of a difference the runs cannot show (sittings')."""
    tail = (1 - confidence / 100.0) / 2
    ratios = sorted((y / x, px * py) for x, px in lowest(xs) for y, py in lowest(ys))
    low = high = None
    seen = 0.0
    for r, p in ratios:
        seen += p
        # The sums of probabilities carry rounding of 1e-16 or so.
        if low is None and seen >= tail - 1e-12:
            low = r
        if high is None and seen >= 1 - tail - 1e-12:
            high = r
    high = ratios[-1][0] if high is None else high
    z = statistics.NormalDist().inv_cdf(0.5 + confidence / 200.0)
    return low * math.exp(-z * extra), high * math.exp(z * extra)


def welch(xs, ys):
    """(d, se, df) of the logarithms xs and ys (two or more each): d the difference of
    their means, ys' less xs', its standard error and Welch-Satterthwaite's degrees of
    freedom (None where both spreads are nil); the caller takes the t quantile."""
    nx, ny = len(xs), len(ys)
    mx, my = sum(xs) / nx, sum(ys) / ny
    vx = sum((x - mx) ** 2 for x in xs) / (nx - 1) / nx
    vy = sum((y - my) ** 2 for y in ys) / (ny - 1) / ny
    spread = vx ** 2 / (nx - 1) + vy ** 2 / (ny - 1)
    return my - mx, math.sqrt(vx + vy), (vx + vy) ** 2 / spread if spread > 0 else None

