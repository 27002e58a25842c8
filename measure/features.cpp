#include "measure/features.h"

#include "measure/cpu.h"

static bool bit(uint32_t reg, int n)
{
    return ((reg >> n) & 1) != 0;
}

features decode_features(const cpuid_words& w)
{
    features f{};
    const bool has1 = w.maxbasic >= 1;
    const bool has7 = w.maxbasic >= 7;
    const bool hasx1 = w.maxext >= 0x80000001u;
    f.BMI = has7 && bit(w.leaf7ebx, 3);
    f.ABM = hasx1 && bit(w.ext1ecx, 5);
    f.TBM = hasx1 && bit(w.ext1ecx, 21);
    f.POPCNT = has1 && bit(w.leaf1ecx, 23);
    f.RDTSCP = hasx1 && bit(w.ext1edx, 27);
    return f;
}

cpuid_words read_cpuid_words(cpuid_query query)
{
    cpuid_words w{};
    uint32_t r[4];
    query(r, 0, 0);
    w.maxbasic = r[0];
    query(r, 0x80000000u, 0);
    w.maxext = r[0];
    if (w.maxbasic >= 1) {
        query(r, 1, 0);
        w.leaf1ecx = r[2];
    }
    if (w.maxbasic >= 7) {
        query(r, 7, 0);
        w.leaf7ebx = r[1];
    }
    if (w.maxext >= 0x80000001u) {
        query(r, 0x80000001u, 0);
        w.ext1ecx = r[2];
        w.ext1edx = r[3];
    }
    return w;
}

static void this_processor(uint32_t out[4], uint32_t leaf, uint32_t subleaf)
{
    cpuid(out, leaf, subleaf);
}

cpuid_words read_cpuid_words()
{
    return read_cpuid_words(this_processor);
}

features read_features()
{
    return decode_features(read_cpuid_words());
}
