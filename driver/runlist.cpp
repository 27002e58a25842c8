#include "driver/runlist.h"

#include "base/config.h"
#include "driver/kernel_rows.h"

// A registry row names its kernel once, and the label is made from that name: a row
// cannot print one kernel's name and time another. A kernel revision 1 prints under an
// older name gets an entry of its own for revision 1; the kernel of the extra run comes
// first once more.
constexpr size_t entries_of(const kernel_row& r)
{
    return 1 + (r.r1_name[0] != '\0' && (r.revisions & in_r3) != 0) + (r.extra == extra_run);
}

constexpr size_t count_entries()
{
    size_t n = 0;
    for (const kernel_row& r : kernel_rows)
        n += entries_of(r);
    return n;
}

struct run_table {
    run_entry rows[count_entries()];
};

// An entry of row r under the label made from `name`.
constexpr run_entry entry_of(const kernel_row& r, const char* name, int revisions, entry_build b)
{
    return run_entry{make_label(name), r.kernel, r.when, revisions, b};
}

constexpr run_table make_run_list()
{
    run_table t{};
    size_t n = 0;
    for (const kernel_row& r : kernel_rows)
        if (r.extra == extra_run)
            t.rows[n++] = entry_of(r, r.name, in_r3, entry_extra_first);
    for (const kernel_row& r : kernel_rows) {
        const entry_build b = entry_build(r.build);
        if (r.r1_name[0] == '\0') {
            t.rows[n++] = entry_of(r, r.name, r.revisions, b);
            continue;
        }
        t.rows[n++] = entry_of(r, r.r1_name, in_r1, b);
        if ((r.revisions & in_r3) != 0)
            t.rows[n++] = entry_of(r, r.name, in_r3, b);
    }
    return t;
}

// constexpr: a label that does not fit is a compile error, not a start-up one.
constexpr run_table table = make_run_list();

const run_entry* const run_list = table.rows;
const size_t run_list_size = sizeof table.rows / sizeof table.rows[0];

build_kind this_build()
{
    return build_kind{revision, has_tbm, extra_std_run};
}

bool entry_runs(const run_entry& e, const run_flags& f, const build_kind& b)
{
    const int rev = b.revision == 1 ? in_r1 : b.revision == 3 ? in_r3 : 0;
    if ((e.revisions & rev) == 0)
        return false;
    if (e.build == entry_tbm_method_only && !b.tbm_method)
        return false;
    if (e.build == entry_extra_first && !b.extra_run)
        return false;
    return condition_holds(e.when, f);
}

bool condition_holds(run_condition when, const run_flags& f)
{
    switch (when) {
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
