// What the C++ readers of registry/kernels.def share. Each reader defines KERNEL and
// LOOP_KERNEL itself, to make what it needs of a row; these say what a row's column and
// its build field mean, the same to every reader.
#pragma once

#include <cstdint>

#include "base/config.h"
#include "registry/fields.h"

// A row's self-test column: its group, its place in the group and the per-word method it
// shows (a ScanFn of lowbit/selftest.h); group_none and no method for a row without one.
struct selftest_column {
    selftest_group group;
    int place;
    int32_t (*method)(uint64_t v);
};

constexpr selftest_column make_column(selftest_group g, int place, int32_t (*method)(uint64_t))
{
    return selftest_column{g, place, method};
}

// The column field of a row, for a reader to bind to the rows' own words
// (#define COLUMN KORVEL_COLUMN, #define NO_COLUMN KORVEL_NO_COLUMN). A column comes out of
// these as one bracketed argument, so that the row's fields stay apart when LOOP_KERNEL
// hands them on to KERNEL.
#define KORVEL_COLUMN(group, place, method) make_column(group_##group, place, method)
#define KORVEL_NO_COLUMN make_column(group_none, 0, nullptr)

// The build field of a row. KORVEL_IN_<build>(...): its arguments in a build that has the
// row's kernel, nothing in one that does not. KORVEL_KERNEL_<build>(name): the kernel's
// function, or a null pointer where the build has none (builds without the TBM method
// have no runpopcnt_tbm to point to).
#define KORVEL_IN_every_build(...) __VA_ARGS__
#define KORVEL_KERNEL_every_build(name) name
#if KORVEL_TBM
#define KORVEL_IN_tbm_method_only(...) __VA_ARGS__
#define KORVEL_KERNEL_tbm_method_only(name) name
#else
#define KORVEL_IN_tbm_method_only(...)
#define KORVEL_KERNEL_tbm_method_only(name) nullptr
#endif
