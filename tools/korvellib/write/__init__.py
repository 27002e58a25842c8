"""One writer per format, from the comparison's data, and the cells they share
(tables.py). Imports facts/ and judge/ only."""
