// The suite's own chain of dependent 64-bit register additions, written apart from
// bench/chain.h, with as many links a trip as the build gives it (CHAIN_LINKS): what
// korvel-cycles' and korvel-bench's ticks per core cycle are held to
// (tests/common/chainref.py), the check knowing every link it runs.
//
//   korvel-chainref TRIPS REPETITIONS    prints the fastest repetition's TSC ticks
#include <x86intrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define STR2(x) #x
#define STR(x) STR2(x)

namespace {

uint64_t chain(int64_t trips)
{
    uint64_t x = 0, step = 1;
    const uint64_t t0 = __rdtsc();
    __asm__ volatile(".p2align 6\n"
                     "1:\n\t"
                     ".rept " STR(CHAIN_LINKS) "\n\taddq %2, %0\n\t.endr\n\t"
                     "decq %1\n\t"
                     "jnz 1b"
                     : "+r"(x), "+r"(trips), "+r"(step) : : "cc");
    return __rdtsc() - t0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int64_t trips = std::atoll(argv[1]);
    const int repetitions = std::atoi(argv[2]);
    // The first three bring the core to the clock a running chain sees.
    for (int r = 0; r < 3; ++r)
        chain(trips);
    uint64_t best = UINT64_MAX;
    for (int r = 0; r < repetitions; ++r) {
        const uint64_t t = chain(trips);
        if (t < best)
            best = t;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(best));
    return 0;
}
