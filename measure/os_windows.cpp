// Windows: the kernel32 calls as they are documented; results are ignored where the
// run can go on without them.
#include <windows.h>

#include <cstdio>

#include "measure/os.h"

int64_t perf_counter()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

int64_t perf_frequency()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

// "The first logical processor" is the lowest one in the process's affinity mask: a
// process started with an affinity, or in a job object, may not run on processor 0, and
// SetThreadAffinityMask fails for a mask outside the process's, leaving the thread
// unpinned. The mask covers the process's processor group only.
void pin_first_processor()
{
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return;
    SetThreadAffinityMask(GetCurrentThread(), process & (~process + 1));
}

void raise_priority_class()
{
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
}

void thread_priority_normal()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

// The main thread's stack is reserved at link time (--stack); this only confirms that
// the reserve is what the run needs, e.g. after an editbin on the executable.
bool secure_stack(size_t need, char* why, size_t whylen)
{
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const size_t room = static_cast<size_t>(high - low);
    if (room >= need)
        return true;
    std::snprintf(why, whylen,
                  "the main thread's stack reserve is %llu KiB, but the run needs %llu KiB; "
                  "relink with a larger stack reserve",
                  static_cast<unsigned long long>(room / 1024),
                  static_cast<unsigned long long>(need / 1024));
    return false;
}
