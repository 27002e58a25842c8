"""Running the programs and watching the machine while they run. Imports facts/ and
read/; knows nothing of verdicts or output formats."""
