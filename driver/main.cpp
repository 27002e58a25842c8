// The program's only control flow: start-up, then the self-test table or the benchmark.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "base/config.h"
#include "driver/args.h"
#include "driver/report.h"
#include "driver/runlist.h"
#include "driver/warmup.h"
#include "lowbit/patterns.h"
#include "lowbit/selftest.h"
#include "measure/features.h"
#include "measure/harness.h"
#include "measure/os.h"

// Failures korvel does not run through silently end here: a message on standard error
// and exit status 1, so that a script never takes a broken run for a result.
static int fail(const char* what)
{
    std::fprintf(stderr, "korvel: %s\n", what);
    return 1;
}

// Flushed between kernels (never while one is timed), so that each line arrives when it
// is made, also through a pipe; a write error is noticed at once.
static bool output_ok()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    const int e = errno;
    std::fprintf(stderr, "korvel: cannot write to standard output: %s\n",
                 e != 0 ? std::strerror(e) : "write error");
    return false;
}

// A kernel that throws (the containers do: std::bad_alloc when they cannot get their
// storage, std::out_of_range for an index past their end) ends the run like the other
// failures, under the kernel's name. measure() prints a line only after its last call,
// so no line is cut off; what was printed before is flushed first, in its order.
static int kernel_failed(const char* label, const char* what, const char* detail)
{
    std::fflush(stdout);
    const int name = static_cast<int>(std::strcspn(label, " :"));
    if (detail != nullptr)
        std::fprintf(stderr, "korvel: %.*s: %s (%s)\n", name, label, what, detail);
    else
        std::fprintf(stderr, "korvel: %.*s: %s\n", name, label, what);
    return 1;
}

static void print_banner()
{
    std::printf("Benchprogramm bitmanipulation Velmiro\n");
    std::printf("\n");
    std::printf("Compilerinfo:\n");
    print_compilerinfo();
    std::printf("\n");
}

static void print_feature(const char* name, bool on)
{
    if (on)
        std::printf("%s supported\n", name);
    else
        std::printf("%s not supported \n", name);
}

// The std::bitset of runstdsetandget lives on this thread's stack, beside the rest of
// the program's use of it.
static bool stack_ok()
{
    char why[256];
    const size_t need = static_cast<size_t>(element_count) / 8 + 256 * 1024;
    if (secure_stack(need, why, sizeof why))
        return true;
    std::fflush(stdout);
    std::fprintf(stderr, "korvel: %s\n", why);
    return false;
}

static int benchmark(const features& f, bool dowarmup)
{
    // The harness reads the counter with RDTSCP at the end of every repetition.
    if (!f.RDTSCP) {
        std::fflush(stdout);
        return fail("this processor does not support RDTSCP, with which korvel times every "
                    "kernel");
    }
    if (!stack_ok())
        return 1;
    volatile int64_t res = 0;
    raise_priority_class();
    if (dowarmup) {
        std::printf("Kern fuer Turbo Mode ein paar s hochfahren\n");
        if (!output_ok())
            return 1;
        warmup(res, warmup_iterations);
    }
    std::printf("ok, Messung startet\n");
    if (!output_ok())
        return 1;

    const run_entry* runs[64];
    const size_t n = select_runs(runs, 64, run_flags{f.ABM, f.BMI, f.TBM}, this_build());
    // Caught around the whole list, not inside measure(): the 100 timed calls stay as
    // they are.
    size_t k = 0;
    try {
        for (; k < n; ++k) {
            measure(runs[k]->kernel, runs[k]->label.text);
            if (!output_ok())
                return 1;
        }
    } catch (const std::bad_alloc& e) {
        return kernel_failed(runs[k]->label.text, "cannot allocate memory", e.what());
    } catch (const std::out_of_range& e) {
        return kernel_failed(runs[k]->label.text, "index out of range", e.what());
    } catch (const std::exception& e) {
        return kernel_failed(runs[k]->label.text, e.what(), nullptr);
    } catch (...) {
        return kernel_failed(runs[k]->label.text, "an exception that is not a std::exception",
                             nullptr);
    }
    thread_priority_normal();
    return 0;
}

static int revision3(int argc, char** argv, const features& f)
{
    bool dotest = false;
    bool dowarmup = true;
    read_args(argc, argv, dotest, dowarmup);
    pin_first_processor();
    print_banner();
    print_feature("ABM", f.ABM);
    print_feature("BMI", f.BMI);
    print_feature("TBM", f.TBM);
    if (!output_ok())
        return 1;
    fill_patterns(false);
    if (dotest) {
        print_selftest(f.BMI, f.TBM);
        return output_ok() ? 0 : 1;
    }
    return benchmark(f, dowarmup);
}

// The first revision: no command line, no ABM line, and the warm-up always runs.
static int revision1(const features& f)
{
    fill_patterns(true);
    pin_first_processor();
    print_banner();
    print_feature("BMI", f.BMI);
    print_feature("TBM", f.TBM);
    if (!output_ok())
        return 1;
    return benchmark(f, true);
}

// The second revision prints its self-test table and nothing else.
static int revision2(const features& f)
{
    fill_patterns(false);
    print_selftest(f.BMI, f.TBM);
    return output_ok() ? 0 : 1;
}

int main(int argc, char** argv)
{
    const features f = read_features();
    // runpopcnt and the self-test's POPCNT column execute it unconditionally.
    if (!f.POPCNT)
        return fail("this processor does not support POPCNT, which korvel's popcount methods "
                    "execute unconditionally");
    switch (revision) {
    case 1:
        return revision1(f);
    case 2:
        return revision2(f);
    default:
        return revision3(argc, argv, f);
    }
}
