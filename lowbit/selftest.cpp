#include "lowbit/selftest.h"

#include <cinttypes>
#include <cstdio>

#include "driver/config.h"
#include "lowbit/kernels.h"
#include "lowbit/patterns.h"
#include "lowbit/scan.h"

#if KORVEL_TBM
#define KORVEL_TBM_COLUMN scan_popcnt_tbm
#else
#define KORVEL_TBM_COLUMN nullptr
#endif

const selftest_methods selftest_columns = {
    {scan_lin, scan_debruijn, scan_bsf, scan_float, scan_popcnt},
    {scan_tzcnt, scan_debruijn_bmi, scan_float_bmi, scan_popcnt_bmi},
    KORVEL_TBM_COLUMN,
};

int selftest_row(char* out, size_t cap, int i, uint64_t w, bool bmi, bool tbm, bool older,
                 const selftest_methods& m)
{
    int n = std::snprintf(out, cap,
                          older ? "%3d,%16" PRIx64 ", %3d,%3d,%3d,%3d,%3d"
                                : "%3d,%16" PRIx64 ", all: %3d,%3d,%3d,%3d,%3d",
                          i, w, m.all[0](w), m.all[1](w), m.all[2](w), m.all[3](w), m.all[4](w));
    auto room = [&]() { return n < static_cast<int>(cap) ? cap - n : 0; };
    if (bmi) {
        if (older)
            n += std::snprintf(out + n, room(), "%3d,%3d,%3d", m.bmi[1](w), m.bmi[2](w),
                               m.bmi[3](w));
        else
            n += std::snprintf(out + n, room(), " bmi: %3d,%3d,%3d,%3d", m.bmi[0](w),
                               m.bmi[1](w), m.bmi[2](w), m.bmi[3](w));
    }
    if (tbm && m.tbm != nullptr)
        n += std::snprintf(out + n, room(), older ? "%3d" : " tbm: %3d", m.tbm(w));
    n += std::snprintf(out + n, room(), "\n");
    return n;
}

void print_selftest(bool BMI, bool TBM)
{
    const bool tbm = TBM && has_tbm;
    for (int i = 0; i < 68; ++i) {
        char row[160];
        selftest_row(row, sizeof row, i, values[i], BMI, tbm, revision == 2, selftest_columns);
        std::fputs(row, stdout);
    }
}
