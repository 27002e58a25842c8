// The compiled registry of kernels, for tests/registry_test.py.
//
//   korvel-registry                      one line per row, its fields separated by |: what
//                                        the compiler made of each row of registry/kernels.def
//   korvel-registry words [--only N,..] W...
//                                        what each per-word method of the rows (the loop
//                                        kernels' and the self-test columns') gives for each
//                                        word W (hexadecimal), and what each lowest-set-bit
//                                        kernel adds up over 64 copies of each word
//
// The second form is how the test holds every method and every kernel against positions
// it computes from the words themselves: a kernel run over 64 copies of one word tells its
// method apart from another's, which the checksum over the 64 test words cannot. A method
// or kernel this processor cannot run is a `skip` line; --only names those to run (under
// the TBM emulation, where they can).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/kernel_rows.h"
#include "driver/runlist.h"
#include "lowbit/dynsets.h"
#include "lowbit/patterns.h"
#include "lowbit/scan.h"
#include "lowbit/selftest.h"
#include "measure/features.h"

namespace {

#define LOOP_KERNEL(name, method, ...) #method,
#define KERNEL(name, ...) "",
const char* const methods[] = {
#include "registry/kernels.def"
};
#undef KERNEL
#undef LOOP_KERNEL

struct method_use {
    const char* name;
    ScanFn fn;
    run_condition when;  // of the row that uses it
};

constexpr method_use use_of(const char* name, ScanFn fn, run_condition when)
{
    return method_use{name, fn, when};
}

constexpr method_use with_when(method_use u, run_condition when)
{
    u.when = when;
    return u;
}

// Every use of a method by a row: its loop kernel's, and its self-test column's.
#define COLUMN(group, place, method) use_of(#method, method, always)
#define NO_COLUMN use_of(nullptr, nullptr, always)
#define KERNEL(name, family, revisions, r1, when, build, extra, column) with_when(column, when),
#define LOOP_KERNEL(name, method, family, revisions, r1, when, ...)                          \
    use_of(#method, method, when), KERNEL(name, family, revisions, r1, when, __VA_ARGS__)
const method_use uses[] = {
#include "registry/kernels.def"
};
#undef LOOP_KERNEL
#undef KERNEL
#undef NO_COLUMN
#undef COLUMN

// Whether a method or kernel with condition `when` gives its own results here. LZCNT runs
// as BSR on a processor with BMI1 and without LZCNT: not the method's results.
bool runs(run_condition when, const features& f)
{
    if (when == abm_or_bmi)
        return f.ABM;
    return condition_holds(when, run_flags{f.ABM, f.BMI, f.TBM});
}

void fill(uint64_t w)
{
    for (int j = 0; j < 64; ++j) {
        values[j] = w;
        for (int b = 0; b < 64; ++b)
            dynsets[j][b] = ((w >> b) & 1) != 0;
    }
}

int dump_words(int argc, char** argv)
{
    std::string only;
    int a = 2;
    if (a < argc && std::strcmp(argv[a], "--only") == 0 && a + 1 < argc) {
        only = "," + std::string(argv[a + 1]) + ",";
        a += 2;
    }
    std::vector<uint64_t> words;
    for (; a < argc; ++a)
        words.push_back(std::strtoull(argv[a], nullptr, 16));
    auto wanted = [&](const char* name) {
        return only.empty() || only.find("," + std::string(name) + ",") != std::string::npos;
    };
    const features f = read_features();
    fill_patterns(false);

    std::vector<std::string> done;
    for (const method_use& u : uses) {
        if (u.name == nullptr || !wanted(u.name))
            continue;
        bool seen = false;
        for (const std::string& d : done)
            seen = seen || d == u.name;
        // A method several rows use runs where any of them runs.
        bool here = false;
        for (const method_use& v : uses)
            here = here || (v.name != nullptr && std::strcmp(v.name, u.name) == 0 && runs(v.when, f));
        if (seen)
            continue;
        done.push_back(u.name);
        if (!here) {
            std::printf("skip method %s\n", u.name);
            continue;
        }
        std::printf("method %s:", u.name);
        for (uint64_t w : words)
            std::printf(" %d", u.fn(w));
        std::printf("\n");
    }
    for (const kernel_row& r : kernel_rows) {
        if (r.family != lowest_bit || !wanted(r.name))
            continue;
        if (r.kernel == nullptr) {
            std::printf("absent kernel %s\n", r.name);
            continue;
        }
        if (!runs(r.when, f)) {
            std::printf("skip kernel %s\n", r.name);
            continue;
        }
        std::printf("kernel %s:", r.name);
        for (uint64_t w : words) {
            fill(w);
            std::printf(" %" PRId64, r.kernel(64));
        }
        std::printf("\n");
    }
    fill_patterns(false);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "words") == 0)
        return dump_words(argc, argv);
    for (size_t k = 0; k < kernel_rows_size; ++k) {
        const kernel_row& r = kernel_rows[k];
        std::printf("%s|%s|%d|%d|%s|%d|%d|%d|%d|%d\n", r.name, methods[k], r.family,
                    r.revisions, r.r1_name, r.when, r.build, r.extra, r.column.group,
                    r.column.place);
    }
    return 0;
}
