#include "lowbit/selftest.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "base/config.h"
#include "lowbit/patterns.h"
#include "lowbit/scan.h"
#include "registry/fields.h"
#include "registry/macros.h"

namespace {

// Each row's self-test column, read from the rows themselves: the group, its place in the
// group and the method; a row whose kernel this build does not have (the TBM method's)
// brings no column.
#define COLUMN KORVEL_COLUMN
#define NO_COLUMN KORVEL_NO_COLUMN
#define KERNEL(name, family, revisions, r1, when, build, extra, column)                       \
    KORVEL_IN_##build(column, )
#define LOOP_KERNEL(name, method, ...) KERNEL(name, __VA_ARGS__)

constexpr selftest_column column_rows[] = {
#include "registry/kernels.def"
};

#undef LOOP_KERNEL
#undef KERNEL
#undef NO_COLUMN
#undef COLUMN

// The columns of the rows, each in its group's place.
constexpr selftest_methods registry_columns()
{
    selftest_methods m{};
    for (const selftest_column& c : column_rows) {
        if (c.group == group_all)
            m.all[c.place] = c.method;
        else if (c.group == group_bmi)
            m.bmi[c.place] = c.method;
        else if (c.group == group_tbm)
            m.tbm = c.method;
    }
    return m;
}

// Each place of the all and bmi groups has exactly one row.
constexpr bool one_row_per_place()
{
    for (int g : {group_all, group_bmi})
        for (int k = 0; k < (g == group_all ? 5 : 4); ++k) {
            int rows = 0;
            for (const selftest_column& c : column_rows)
                rows += c.group == g && c.place == k;
            if (rows != 1)
                return false;
        }
    return true;
}
static_assert(one_row_per_place(), "a self-test column needs one row in registry/kernels.def");

} // namespace

constexpr selftest_methods columns = registry_columns();
const selftest_methods selftest_columns = columns;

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
