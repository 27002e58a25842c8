// The words the rows of rows/kernels.def are written in. Every reader of the rows includes
// this; it includes nothing of korvel's, so that the rows sit below the driver, both
// kernel families and the bench alike.
#pragma once

// What the processor must report for a kernel to run.
enum run_condition { always, abm_or_bmi, needs_bmi, needs_tbm };

// Which revisions' run lists hold a kernel.
enum { in_r1 = 1, in_r3 = 4 };
// Which builds hold it; extra_run_only is the run list's own, for the extra first run.
enum run_build { every_build, tbm_method_only, extra_run_only };
enum run_extra { no_extra, extra_run };

enum kernel_family { bit_array, lowest_bit };

// The self-test's groups of columns.
enum selftest_group { group_none, group_all, group_bmi, group_tbm };
