// The loop every lowest-set-bit kernel shares.
#pragma once

#include <cstdint>

#include "base/opaque.h"
#include "lowbit/patterns.h"

// vn / 64 passes (none when that is 0 or negative), each applying `method` to
// values[0 .. 63] in order. The words are reached through a pointer the compiler cannot
// follow, renewed every pass: it must load and compute every word of every pass, and
// cannot evaluate one pass and multiply. That costs no instruction per word.
template <int32_t (*method)(uint64_t)>
inline int64_t passes(int32_t vn)
{
    int32_t sum = 0;
    const int32_t n = vn / 64;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t* w = values;
        hide(w);
        for (int32_t j = 0; j < 64; ++j)
            sum += method(w[j]);
    }
    return sum;
}
