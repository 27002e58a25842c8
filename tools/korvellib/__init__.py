"""What the Python tools of korvel share: the registry of kernels, the result line, the
Wine environment, the objdump listing and the table of deliverables, each read or made
in one place."""
