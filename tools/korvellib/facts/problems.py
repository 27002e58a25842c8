"""What korvel-compare says when something is wrong: an input it cannot take, and a
warning, which goes to standard error and changes nothing else."""

import sys


class BadInput(Exception):
    pass


def warn(text):
    print("korvel-compare: warning: " + text, file=sys.stderr)
