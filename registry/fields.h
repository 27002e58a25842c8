// The words the rows of registry/kernels.def are written in. Every reader of the rows
// includes this; it includes nothing of korvel's, so that the rows sit below the driver,
// both kernel families and the bench alike.
#pragma once

// What the processor must report for a kernel to run.
enum run_condition { always, abm_or_bmi, needs_bmi, needs_tbm };

// Which revisions' run lists hold a kernel: a set of bits, bit r - 1 for revision r.
// Revision 2 has no run list, so no row names it.
enum { in_r1 = 1 << (1 - 1), in_r3 = 1 << (3 - 1) };
// Which builds hold it.
enum run_build { every_build, tbm_method_only };
enum run_extra { no_extra, extra_run };

enum kernel_family { bit_array, lowest_bit };

// The self-test's groups of columns.
enum selftest_group { group_none, group_all, group_bmi, group_tbm };
