"""The rule that decides whether korvel-compare divides two columns' TSC ticks: only
when their counters run at one rate, which the tool takes as stated TSC frequencies
less than 0.1 % apart (or one machine). Held at that limit from both sides: ticks of
counters 0.1 % apart or more are never divided, whatever else the columns share."""

import unittest

from korvellib.judge import comparison

LIMIT = 0.001


class Column:
    """What basis() asks of a column: its name, its run's context, its calibration."""

    def __init__(self, name, mhz, host):
        self.name = name
        self.ctx = {"tsc_mhz": mhz, "host": host, "processor": "p", "kernel": "k",
                    "logical_processors": 2}

    def context(self):
        return self.ctx

    def calibrated(self):
        return False


class SameRate(unittest.TestCase):
    def test_the_rate_at_its_limit(self):
        base = 2596.0
        # (what, the second column's rate over the first's, whether the two share a
        # rate); the columns come from two machines, so the rates alone decide.
        cases = [
            ("equal", 1.0, True),
            ("a tenth of the limit apart", 1 + LIMIT / 10, True),
            ("just inside the limit", 1 + LIMIT * 0.99, True),
            ("just past the limit", 1 + LIMIT * 1.01, False),
            ("twice the limit", 1 + LIMIT * 2, False),
            ("4 % apart", 1.04, False),
            ("just inside, the slower second", 1 / (1 + LIMIT * 0.99), True),
            ("just past, the slower second", 1 / (1 + LIMIT * 1.01), False),
        ]
        for what, ratio, same in cases:
            with self.subTest(what):
                cols = [Column("a", base, "one"), Column("b", base * ratio, "two")]
                figure, why = comparison.basis(cols, False)
                self.assertEqual(figure == "ticks", same,
                                 "%s (%.4f and %.4f MHz): %s, %s"
                                 % (what, base, base * ratio, figure, why))

    def test_one_machine_shares_its_rate(self):
        # The same host, processor and kernel: one counter, whatever the stated rates.
        cols = [Column("a", 2596.0, "one"), Column("b", 2596.0 * 1.04, "one")]
        self.assertEqual(comparison.basis(cols, False)[0], "ticks")


if __name__ == "__main__":
    unittest.main()
