// The processor features korvel looks at, read once at start.
#pragma once

#include <cstdint>

struct features {
    bool ABM;    // LZCNT: CPUID 0x80000001 ECX bit 5
    bool BMI;    // BMI1 (TZCNT, BLSI, BLSMSK): CPUID 7.0 EBX bit 3
    bool TBM;    // TBM (BLSFILL): CPUID 0x80000001 ECX bit 21
    bool POPCNT; // CPUID 1 ECX bit 23
    bool RDTSCP; // CPUID 0x80000001 EDX bit 27
};

// The raw registers the flags come from. A leaf above the highest one the processor
// reports is not queried at all: Intel processors answer such a leaf with the data of
// their highest basic leaf, which would make stray bits look like features.
struct cpuid_words {
    uint32_t maxbasic;  // CPUID 0 EAX
    uint32_t maxext;    // CPUID 0x80000000 EAX
    uint32_t leaf1ecx;  // CPUID 1 ECX
    uint32_t leaf7ebx;  // CPUID 7.0 EBX
    uint32_t ext1ecx;   // CPUID 0x80000001 ECX
    uint32_t ext1edx;   // CPUID 0x80000001 EDX
};

// Pure decoding, so that processors this machine is not can be tested.
features decode_features(const cpuid_words& w);

// One CPUID: EAX, EBX, ECX, EDX of `leaf`, `subleaf`.
typedef void (*cpuid_query)(uint32_t out[4], uint32_t leaf, uint32_t subleaf);

// The words from `query`'s answers, asking for no leaf above the highest one it reports:
// from a processor that is not this one, in the tests.
cpuid_words read_cpuid_words(cpuid_query query);

// Queries this processor.
cpuid_words read_cpuid_words();
features read_features();
