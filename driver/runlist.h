// The run list: every kernel korvel can time, in order of execution, with the processor
// features it needs and the builds it belongs to, made from the registry of kernels
// (registry/kernels.def). Revisions and builds select rows.
#pragma once

#include <cstddef>

#include "measure/harness.h"
#include "registry/fields.h"

// The kernel's name padded to 21 characters, then ": default   :".
struct run_label {
    char text[35];
};

// Made at compile time; a name longer than the 21-character field does not compile.
constexpr run_label make_label(const char* name)
{
    run_label l{};
    const char tail[] = ": default   :";
    int n = 0;
    while (name[n] != '\0')
        ++n;
    if (n > 21)
        throw "kernel name longer than the label's first field";
    for (int k = 0; k < 21; ++k)
        l.text[k] = k < n ? name[k] : ' ';
    for (int k = 0; tail[k] != '\0'; ++k)
        l.text[21 + k] = tail[k];
    return l;
}

// Which builds hold an entry: those its row's build field names, or, for the run before
// the list that a row marked extra_run gets, only the builds with that run.
enum entry_build {
    entry_every_build = every_build,
    entry_tbm_method_only = tbm_method_only,
    entry_extra_first,
};

struct run_entry {
    run_label label;
    KernelFn kernel;
    run_condition when;
    int revisions;      // in_r1 | in_r3
    entry_build build;
};

struct run_flags {
    bool ABM, BMI, TBM;
};

struct build_kind {
    int revision;     // 1 or 3; revision 2 has no run list
    bool tbm_method;  // the build has runpopcnt_tbm
    bool extra_run;   // one run of runstdsetandget before the list
};

extern const run_entry* const run_list;
extern const size_t run_list_size;

// The build this program is.
build_kind this_build();

// Whether a processor with flags `f` meets `when`.
bool condition_holds(run_condition when, const run_flags& f);

// Whether an entry runs in build `b` on a processor with flags `f`.
bool entry_runs(const run_entry& e, const run_flags& f, const build_kind& b);

// The entries that run, in order, into out[0 .. cap); returns their number.
size_t select_runs(const run_entry** out, size_t cap, const run_flags& f, const build_kind& b);
