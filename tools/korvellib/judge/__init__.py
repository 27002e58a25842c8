"""Figures, statistics and verdicts: the comparison's data, from the columns as read or
run. Imports facts/ and read/, never run/ or write/."""
