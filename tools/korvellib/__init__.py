"""korvel's Python tools: korvel-compare, and the facts the tests and bench/ share with it.

Laid out by the stages a comparison's data flows through, each a sub-package; an import
only goes down this list, to a stage below, and never round a circle
(tests/compare/layout_test.py holds it):

  compare.py  the command line: main, as the list of its steps
  rounds.py   the loop of rounds: runs each round through run/, and asks judge/ between
              rounds whether --agree or --decide want another
  write/      one writer per format: markdown, csvfile, jsonfile, page, chart, and the
              cells they share (tables)
  judge/      the figures, statistics and verdicts: comparison (the data every output is
              made of), figures and warnings (a column's), stats
  run/        running a program (running) and watching the machine while it runs:
              context, load, proc, cycles take live what facts/ of the same name judge
  read/       one korvel output (output), the columns the command line names and saved
              runs read back (inputs), a column's runs (column)
  facts/      plain data several stages share: problems, files (written whole), the
              registry of kernels, results (the result line), deliverables, runlist, a
              run's saved context and what it says of a run (context, load, proc, cycles,
              probe), objdump's listing and the Wine environment

  top (compare, rounds) > write > judge > run > read > facts; judge imports neither run/
  nor write/, and write/ imports only judge/ and facts/.

A new output format is a module in write/ and a line in compare.write_outputs; a new
statistic goes in judge/stats.py and reaches the writers through comparison.build_data.
"""
