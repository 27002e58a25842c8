#!/usr/bin/env python3
"""The guides as a reader meets them: every link of README.md and docs/*.md leads to a
file of the tree, and an anchor to a heading of that file; every count of kernels the
prose gives ("fourteen ways to find the lowest set bit", "the five bit-array kernels")
is the registry's count of that family, so that a kernel added or taken out cannot leave
the text behind.

    docs_test.py SOURCE_DIR
"""

import glob
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else \
    os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from korvellib.facts import registry


def guides():
    return [os.path.join(SOURCE, "README.md")] + sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))


def prose(path):
    """(line number, line) of a Markdown file outside its fenced code blocks."""
    fenced = False
    with open(path) as f:
        for n, line in enumerate(f, 1):
            if line.startswith("```"):
                fenced = not fenced
                continue
            if not fenced:
                yield n, line.rstrip("\n")


def slug(heading):
    """The anchor a heading gets where the guides are read (GitHub's rule): lower case,
    everything but letters, digits, blanks, hyphens and underscores dropped, each blank a
    hyphen."""
    s = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return s.replace(" ", "-")


def anchors(path):
    return {slug(line.lstrip("#")) for _, line in prose(path) if re.match(r"#{1,6} ", line)}


# A Markdown link or image: [text](target), the target up to a blank or the bracket.
LINK = re.compile(r"\]\(([^)\s]+)\)")


def links(path):
    for n, line in prose(path):
        # Code spans hold commands and patterns, not links.
        text = re.sub(r"`[^`]*`", "", line)
        for m in LINK.finditer(text):
            yield n, m.group(1)


NUMBERS = {w: i for i, w in enumerate(
    "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
    "fifteen sixteen seventeen eighteen nineteen twenty".split())}
NUMBER = r"(\d+|%s)" % "|".join(NUMBERS)

# Phrases that count the kernels of one family, and the family they count.
COUNTS = [
    (re.compile(r"\b%s ways to set every bit" % NUMBER, re.I), "bit_array"),
    (re.compile(r"\b%s (?:bit-array|set-and-get) kernels" % NUMBER, re.I), "bit_array"),
    (re.compile(r"\b%s ways to find the lowest set bit" % NUMBER, re.I), "lowest_bit"),
    (re.compile(r"\b%s lowest-set-bit (?:kernels|methods)" % NUMBER, re.I), "lowest_bit"),
]


def number(word):
    return int(word) if word.isdigit() else NUMBERS[word.lower()]


class guides_(unittest.TestCase):
    def test_links_resolve(self):
        bad, seen = [], 0
        for path in guides():
            here = os.path.dirname(path)
            for n, target in links(path):
                if re.match(r"[a-z]+:", target):
                    continue
                seen += 1
                file, _, anchor = target.partition("#")
                dest = os.path.normpath(os.path.join(here, file)) if file else path
                where = "%s:%d: %s" % (os.path.relpath(path, SOURCE), n, target)
                if not os.path.exists(dest):
                    bad.append(where + ": no such file")
                elif anchor and (not dest.endswith(".md") or anchor not in anchors(dest)):
                    bad.append(where + ": no heading with that anchor in " + os.path.relpath(dest, SOURCE))
        self.assertEqual(bad, [], "\n".join(bad))
        self.assertGreater(seen, 20, "hardly any links found: does the pattern still read them?")

    def test_counts_of_kernels_are_the_registry_s(self):
        have = {f: len(registry.names(f)) for f in registry.FAMILIES}
        in_readme, bad = set(), []
        for path in guides():
            for n, line in prose(path):
                for pattern, family in COUNTS:
                    for m in pattern.finditer(line):
                        if path.endswith("README.md"):
                            in_readme.add(family)
                        if number(m.group(1)) != have[family]:
                            bad.append("%s:%d: %r, but registry/kernels.def has %d %s kernels"
                                       % (os.path.relpath(path, SOURCE), n, m.group(0),
                                          have[family], family))
        self.assertEqual(bad, [], "\n".join(bad))
        # The README counts both families: a rewording that no pattern reads any more is
        # to be caught, not passed.
        self.assertEqual(in_readme, set(registry.FAMILIES), "README.md: the counts of kernels "
                         "this check reads are not all there")


if __name__ == "__main__":
    unittest.main()
