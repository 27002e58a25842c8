// The registry of kernels (rows/kernels.def) as a table: one row per kernel, read by the
// run list and the bench.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/config.h"
#include "lowbit/kernels.h"
#include "lowbit/scan.h"
#include "lowbit/selftest.h"
#include "measure/harness.h"
#include "rows/fields.h"

struct selftest_column {
    selftest_group group;
    int place;
    ScanFn method;
};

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

// Builds without the TBM method have no runpopcnt_tbm to point to.
#if KORVEL_TBM
#define KORVEL_KERNEL_tbm_method_only(name) name
#else
#define KORVEL_KERNEL_tbm_method_only(name) nullptr
#endif
#define KORVEL_KERNEL_every_build(name) name

constexpr selftest_column make_column(selftest_group g, int place, ScanFn method)
{
    return selftest_column{g, place, method};
}

// Each row's column comes out of these as one bracketed argument, so that the row's
// fields stay apart when LOOP_KERNEL hands them on to KERNEL.
#define COLUMN(group, place, method) make_column(group_##group, place, method)
#define NO_COLUMN make_column(group_none, 0, nullptr)
#define KERNEL(name, family, revisions, r1, when, build, extra, column)                       \
    {#name, KORVEL_KERNEL_##build(name), family, revisions, r1, when, build, extra, column},
#define LOOP_KERNEL(name, method, ...) KERNEL(name, __VA_ARGS__)

inline constexpr kernel_row kernel_rows[] = {
#include "rows/kernels.def"
};

#undef LOOP_KERNEL
#undef KERNEL
#undef NO_COLUMN
#undef COLUMN

inline constexpr size_t kernel_rows_size = sizeof kernel_rows / sizeof kernel_rows[0];
