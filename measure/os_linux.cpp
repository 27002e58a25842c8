// Linux: the performance counter is CLOCK_MONOTONIC_RAW in nanoseconds (not slewed by
// NTP), the priority class is the nice value, the affinity is the scheduler's CPU set.
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

#include "measure/os.h"

int64_t perf_counter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t perf_frequency()
{
    return 1000000000;
}

// "The first logical processor" is the lowest-numbered one this process may use: under
// taskset -c 3,5 that is 3, and processor 0 may not be ours at all.
void pin_first_processor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(c, &one);
            sched_setaffinity(0, sizeof one, &one);
            return;
        }
    }
}

// A raised nice value, never a real-time policy: a runaway kernel under SCHED_FIFO
// would lock up the processor it is pinned to.
void raise_priority_class()
{
    setpriority(PRIO_PROCESS, 0, -10);
}

// Linux has no priority relative to a class: the nice value raised above is the class,
// and it stays raised for the life of the process, so there is nothing to reset.
void thread_priority_normal()
{
}

// The main thread's stack grows on demand up to the soft RLIMIT_STACK, read at the
// time of the fault, so raising the soft limit now is enough for the deep frames later.
bool secure_stack(size_t need, char* why, size_t whylen)
{
    rlimit lim;
    if (getrlimit(RLIMIT_STACK, &lim) != 0)
        return true; // cannot tell; let the run try
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= need)
        return true;
    if (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= need) {
        lim.rlim_cur = need;
        if (setrlimit(RLIMIT_STACK, &lim) == 0)
            return true;
    }
    std::snprintf(why, whylen,
                  "the stack is limited to %llu KiB (hard limit %llu KiB), but the run needs "
                  "%llu KiB; raise it with ulimit -s",
                  static_cast<unsigned long long>(lim.rlim_cur / 1024),
                  static_cast<unsigned long long>(lim.rlim_max / 1024),
                  static_cast<unsigned long long>(need / 1024));
    return false;
}
