"""Reading: one korvel output parsed, the columns the command line names, saved runs read
back. Imports facts/ only."""
