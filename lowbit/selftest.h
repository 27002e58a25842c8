// The self-test table: every per-word method applied to all 68 test words, one row per
// word, so that the methods can be checked against each other.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t (*ScanFn)(uint64_t v);

// The columns in print order: group all (lin, debruijn, bsf, float, popcnt), group bmi
// (tzcnt, debruijn_bmi, float_bmi, popcnt_bmi), group tbm (popcnt_tbm).
struct selftest_methods {
    ScanFn all[5];
    ScanFn bmi[4];
    ScanFn tbm;
};

// This build's methods; tbm is null in builds without the TBM method.
extern const selftest_methods selftest_columns;

// One row for word w, formatted into out. `bmi` and `tbm` say whether those groups are
// printed. `older` selects the format of revision 2: no group names, no TZCNT column.
int selftest_row(char* out, size_t cap, int i, uint64_t w, bool bmi, bool tbm, bool older,
                 const selftest_methods& m);

// The 68 rows of values[0 .. 67] to standard output, in this build's format. The tbm
// group is printed when TBM is set and the build has the TBM method.
void print_selftest(bool BMI, bool TBM);
