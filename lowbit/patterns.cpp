#include "lowbit/patterns.h"

#include "lowbit/dynsets.h"

alignas(64) uint64_t values[128];
boost::dynamic_bitset<uint32_t> dynsets[64];

void fill_patterns(bool singles_only)
{
    for (int i = 0; i < 64; ++i)
        values[i] = uint64_t{1} << i;
    for (int i = 0; i < 64; ++i) {
        dynsets[i].resize(64, false);
        for (int j = 0; j < 64; ++j)
            dynsets[i][j] = ((values[i] >> j) & 1) != 0;
    }
    if (singles_only)
        return;
    values[64] = 0;
    values[65] = 0x5555555555555550ull;
    values[66] = 0xAAAAAAAAAAAAAAA0ull;
    values[67] = 0xFFFFFFFFFFFFFFF0ull;
}
