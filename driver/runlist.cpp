#include "driver/runlist.h"

#include "bitarray/setandget.h"
#include "driver/config.h"
#include "lowbit/kernels.h"

// A row names its kernel once, and the label is made from that name: a row cannot print
// one kernel's name and time another.
#define RUN(kernel) make_label(#kernel), kernel

#if KORVEL_TBM
#define KORVEL_TBM_RUN RUN(runpopcnt_tbm)
#else
#define KORVEL_TBM_RUN make_label("runpopcnt_tbm"), nullptr
#endif

// constexpr: a label that does not fit is a compile error, not a start-up one.
constexpr run_entry run_list[] = {
    {RUN(runstdsetandget), always, in_r3, extra_run_only},
    {RUN(runboolsetandget), always, in_r1 | in_r3, every_build},
    {RUN(runucharsetandget), always, in_r1 | in_r3, every_build},
    {RUN(runintrinsicsetandget), always, in_r1 | in_r3, every_build},
    {RUN(runboostsetandget), always, in_r1 | in_r3, every_build},
    {RUN(runstdsetandget), always, in_r1 | in_r3, every_build},
    {RUN(runfloat), always, in_r1 | in_r3, every_build},
    {RUN(rundouble), always, in_r1 | in_r3, every_build},
    {RUN(runpopcnt), always, in_r1 | in_r3, every_build},
    {RUN(runlin), always, in_r1 | in_r3, every_build},
    {RUN(runbsf), always, in_r3, every_build},
    // Revision 1 printed other names for two methods: its runbsf is BSF with the zero
    // test, the method revision 3 calls runbsf0, and its rundebruj is rundebruijn.
    {make_label("runbsf"), runbsf0, always, in_r1, every_build},
    {RUN(runbsf0), always, in_r3, every_build},
    {RUN(rundebruijn), always, in_r3, every_build},
    {make_label("rundebruj"), rundebruijn, always, in_r1, every_build},
    {RUN(runboost), always, in_r1 | in_r3, every_build},
    {RUN(runlzcnt), abm_or_bmi, in_r3, every_build},
    {RUN(runtzcnt), needs_bmi, in_r3, every_build},
    {RUN(rundebruijn_bmi), needs_bmi, in_r3, every_build},
    {make_label("rundebruj_bmi"), rundebruijn_bmi, needs_bmi, in_r1, every_build},
    {RUN(runfloat_bmi), needs_bmi, in_r1 | in_r3, every_build},
    {RUN(runpopcnt_bmi), needs_bmi, in_r3, every_build},
    {KORVEL_TBM_RUN, needs_tbm, in_r1 | in_r3, tbm_method_only},
};

const size_t run_list_size = sizeof run_list / sizeof run_list[0];

build_kind this_build()
{
    return build_kind{revision, has_tbm, extra_std_run};
}

bool entry_runs(const run_entry& e, const run_flags& f, const build_kind& b)
{
    const int rev = b.revision == 1 ? in_r1 : b.revision == 3 ? in_r3 : 0;
    if ((e.revisions & rev) == 0)
        return false;
    if (e.build == tbm_method_only && !b.tbm_method)
        return false;
    if (e.build == extra_run_only && !b.extra_run)
        return false;
    switch (e.when) {
    case always:
        return true;
    case abm_or_bmi:
        return f.ABM || f.BMI;
    case needs_bmi:
        return f.BMI;
    case needs_tbm:
        return f.TBM;
    }
    return false;
}

size_t select_runs(const run_entry** out, size_t cap, const run_flags& f, const build_kind& b)
{
    size_t n = 0;
    for (size_t k = 0; k < run_list_size; ++k)
        if (entry_runs(run_list[k], f, b) && n < cap)
            out[n++] = &run_list[k];
    return n;
}
