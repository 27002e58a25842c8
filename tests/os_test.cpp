#include <gtest/gtest.h>

#include <chrono>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/config.h"
#include "bitarray/setandget.h"
#include "measure/os.h"

namespace {

// Runs `body` in a child process, so that limits and affinity changes stay there, and
// returns its exit status.
template <typename F>
int in_child(F body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(os, pins_to_the_lowest_processor_it_may_use)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all))
            cpus.push_back(c);
    if (cpus.size() < 2)
        GTEST_SKIP() << "needs two processors";
    // The two highest processors, so that processor 0 is not among them.
    const int lo = cpus[cpus.size() - 2], hi = cpus.back();
    const int status = in_child([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(lo, &two);
        CPU_SET(hi, &two);
        if (sched_setaffinity(0, sizeof two, &two) != 0)
            return 2;
        pin_first_processor();
        cpu_set_t now;
        CPU_ZERO(&now);
        sched_getaffinity(0, sizeof now, &now);
        return CPU_COUNT(&now) == 1 && CPU_ISSET(lo, &now) ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "processors " << lo << " and " << hi;
}

// The counter converted with its own frequency against another clock read around it: the
// inner interval can be no longer than the outer one, and no shorter than the sleep. That
// holds however loaded the machine is; a frequency that does not fit the counter's rate
// breaks it by orders of magnitude.
TEST(os, performance_counter_is_monotonic_and_runs_at_its_frequency)
{
    int64_t last = perf_counter();
    for (int k = 0; k < 100000; ++k) {
        const int64_t now = perf_counter();
        ASSERT_GE(now, last);
        last = now;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t a = perf_counter();
    usleep(50000);
    const int64_t b = perf_counter();
    const auto t1 = std::chrono::steady_clock::now();
    const double inner = static_cast<double>(b - a) / static_cast<double>(perf_frequency());
    const double outer = std::chrono::duration<double>(t1 - t0).count();
    EXPECT_GE(inner, 0.05);
    EXPECT_LE(inner, outer * 1.001 + 1e-5);
}

TEST(os, raises_a_low_soft_stack_limit_and_the_bitset_fits)
{
    const size_t need = static_cast<size_t>(element_count) / 8 + 256 * 1024;
    const int status = in_child([&] {
        rlimit lim;
        getrlimit(RLIMIT_STACK, &lim);
        lim.rlim_cur = 1024 * 1024;
        if (setrlimit(RLIMIT_STACK, &lim) != 0)
            return 2;
        char why[256];
        if (!secure_stack(need, why, sizeof why))
            return 3;
        getrlimit(RLIMIT_STACK, &lim);
        if (lim.rlim_cur < need)
            return 4;
        return runstdsetandget(element_count) == element_count ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

TEST(os, reports_a_hard_stack_limit_it_cannot_raise)
{
    const int status = in_child([] {
        rlimit lim{1024 * 1024, 1024 * 1024};
        if (setrlimit(RLIMIT_STACK, &lim) != 0)
            return 2;
        char why[256] = "";
        if (secure_stack(3 * 1024 * 1024, why, sizeof why))
            return 3;
        return std::string(why).find("1024 KiB") != std::string::npos ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
