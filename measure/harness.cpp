#include "measure/harness.h"

#include <cstdio>

#include "base/config.h"
#include "measure/cpu.h"
#include "measure/os.h"

static const int repetitions = 100;

int result_line(char* out, size_t cap, const char* label, int64_t tdmin, int64_t dmin,
                int64_t freq, int64_t res, int32_t count)
{
    const double n = static_cast<double>(count);
    return std::snprintf(out, cap, "%s %4.2f Clocks %f ns %f\n", label,
                         static_cast<double>(tdmin) / n,
                         static_cast<double>(dmin) / n / static_cast<double>(freq) * 1e9,
                         static_cast<double>(res));
}

void measure(KernelFn kernel, const char* label)
{
    // Read back from memory for every call, so the count cannot be folded into the
    // kernel through the pointer.
    volatile int32_t vn = element_count;
    int64_t res = 0;
    int64_t dmin = INT64_MAX;
    int64_t tdmin = INT64_MAX;
    int64_t freq = 0;
    uint32_t aux = 0;
    uint32_t serial[4];

    for (int r = 0; r < repetitions; ++r) {
        const int64_t start = perf_counter();
        const int64_t ta = static_cast<int64_t>(rdtsc());
        res = kernel(vn);
        const int64_t te = static_cast<int64_t>(rdtscp(&aux));
        // CPUID serialises: nothing after it starts before the RDTSCP reading is taken.
        cpuid(serial, 0, 0);
        const int64_t end = perf_counter();
        freq = perf_frequency();

        const int64_t d = end - start;
        if (d < dmin)
            dmin = d;
        const int64_t td = te - ta;
        if (td < tdmin)
            tdmin = td;
    }
    (void)aux;
    (void)serial;

    char line[256];
    result_line(line, sizeof line, label, tdmin, dmin, freq, res, element_count);
    std::fputs(line, stdout);
}
