#pragma once

// Only the first argument counts, compared whole: "-t" prints the self-test table,
// "-n" skips the warm-up; anything else is ignored.
void read_args(int argc, char** argv, bool& dotest, bool& dowarmup);
