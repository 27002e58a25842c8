"""The result line korvel prints ("%s %4.2f Clocks %f ns %f\\n" after a 34-character label:
the kernel's name padded to 21 characters, then ": default   :")."""

import re

RESULT = re.compile(r"^(?=.{21}: default   : )(?P<label>(?P<name>[a-z_0-9]+) *: default   :) "
                    r"(?P<clocks>\d+\.\d\d) Clocks (?P<ns>\d+\.\d{6}) ns (?P<sum>-?\d+\.\d{6})$")
# The start of a result line: a line that begins so and does not match RESULT is cut off
# or damaged.
RESULT_START = re.compile(r"^[a-z_0-9]+ *: default   :")


def names(lines):
    """The kernel names of the result lines among `lines`, in order."""
    return [m.group("name") for m in map(RESULT.match, lines) if m]
