#include "driver/warmup.h"

void warmup(volatile int64_t& res, int64_t iterations)
{
    for (int64_t k = 0; k < iterations; ++k)
        res = res + 1;
}
