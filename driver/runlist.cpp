#include "driver/runlist.h"

#include "bitarray/setandget.h"
#include "driver/config.h"
#include "lowbit/kernels.h"

#if KORVEL_TBM
#define KORVEL_TBM_KERNEL runpopcnt_tbm
#else
#define KORVEL_TBM_KERNEL nullptr
#endif

const run_entry run_list[] = {
    {"runstdsetandget      : default   :", runstdsetandget, always, in_r3, extra_run_only},
    {"runboolsetandget     : default   :", runboolsetandget, always, in_r1 | in_r3, every_build},
    {"runucharsetandget    : default   :", runucharsetandget, always, in_r1 | in_r3, every_build},
    {"runintrinsicsetandget: default   :", runintrinsicsetandget, always, in_r1 | in_r3, every_build},
    {"runboostsetandget    : default   :", runboostsetandget, always, in_r1 | in_r3, every_build},
    {"runstdsetandget      : default   :", runstdsetandget, always, in_r1 | in_r3, every_build},
    {"runfloat             : default   :", runfloat, always, in_r1 | in_r3, every_build},
    {"rundouble            : default   :", rundouble, always, in_r1 | in_r3, every_build},
    {"runpopcnt            : default   :", runpopcnt, always, in_r1 | in_r3, every_build},
    {"runlin               : default   :", runlin, always, in_r1 | in_r3, every_build},
    {"runbsf               : default   :", runbsf, always, in_r3, every_build},
    // Revision 1's runbsf is BSF with the zero test, the method revision 3 calls runbsf0.
    {"runbsf               : default   :", runbsf0, always, in_r1, every_build},
    {"runbsf0              : default   :", runbsf0, always, in_r3, every_build},
    {"rundebruijn          : default   :", rundebruijn, always, in_r3, every_build},
    {"rundebruj            : default   :", rundebruijn, always, in_r1, every_build},
    {"runboost             : default   :", runboost, always, in_r1 | in_r3, every_build},
    {"runlzcnt             : default   :", runlzcnt, abm_or_bmi, in_r3, every_build},
    {"runtzcnt             : default   :", runtzcnt, needs_bmi, in_r3, every_build},
    {"rundebruijn_bmi      : default   :", rundebruijn_bmi, needs_bmi, in_r3, every_build},
    {"rundebruj_bmi        : default   :", rundebruijn_bmi, needs_bmi, in_r1, every_build},
    {"runfloat_bmi         : default   :", runfloat_bmi, needs_bmi, in_r1 | in_r3, every_build},
    {"runpopcnt_bmi        : default   :", runpopcnt_bmi, needs_bmi, in_r3, every_build},
    {"runpopcnt_tbm        : default   :", KORVEL_TBM_KERNEL, needs_tbm, in_r1 | in_r3, tbm_method_only},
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
