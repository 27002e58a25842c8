// The lookup tables of the per-word methods, declared in lowbit/patterns.h: in a file of
// their own, which no kernel's translation unit includes, so that no compiler sees their
// entries where it compiles a kernel.
#include "lowbit/patterns.h"

alignas(64) const int32_t debruijn_index[64] = {
    0,  1,  2,  53, 3,  7,  54, 27, //
    4,  38, 41, 8,  34, 55, 48, 28, //
    62, 5,  39, 46, 44, 42, 22, 9,  //
    24, 35, 59, 56, 49, 18, 29, 11, //
    63, 52, 6,  26, 37, 40, 33, 47, //
    61, 45, 43, 21, 23, 58, 17, 10, //
    51, 25, 36, 32, 60, 20, 57, 16, //
    50, 31, 19, 15, 30, 14, 13, 12, //
};
