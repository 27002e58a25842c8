// The registry of kernels (registry/kernels.def) as a table: one row per kernel, from
// which the run list is made.
#pragma once

#include <cstddef>

#include "bitarray/setandget.h"
#include "lowbit/kernels.h"
#include "lowbit/scan.h"
#include "measure/harness.h"
#include "registry/fields.h"
#include "registry/macros.h"

struct kernel_row {
    const char* name;
    KernelFn kernel;  // null for a tbm_method_only kernel in a build without the method
    kernel_family family;
    int revisions;
    const char* r1_name;
    run_condition when;
    run_build build;
    run_extra extra;
    selftest_column column;
};

#define COLUMN KORVEL_COLUMN
#define NO_COLUMN KORVEL_NO_COLUMN
#define KERNEL(name, family, revisions, r1, when, build, extra, column)                       \
    {#name, KORVEL_KERNEL_##build(name), family, revisions, r1, when, build, extra, column},
#define LOOP_KERNEL(name, method, ...) KERNEL(name, __VA_ARGS__)

inline constexpr kernel_row kernel_rows[] = {
#include "registry/kernels.def"
};

#undef LOOP_KERNEL
#undef KERNEL
#undef NO_COLUMN
#undef COLUMN

inline constexpr size_t kernel_rows_size = sizeof kernel_rows / sizeof kernel_rows[0];
