#include "lowbit/kernels.h"

#include "lowbit/dynsets.h"
#include "lowbit/passes.h"
#include "lowbit/scan.h"
#include "registry/macros.h"

// Every LOOP_KERNEL row's kernel: its method in the common loop, in the builds that have
// it (the TBM method's only where the build has that method).
#define LOOP_KERNEL(name, method, family, revisions, r1, when, build, ...)                    \
    KORVEL_IN_##build(KORVEL_TARGET_##method int64_t name(int32_t vn) {                       \
        return passes<method>(vn);                                                            \
    })
#define KERNEL(...)
#include "registry/kernels.def"
#undef KERNEL
#undef LOOP_KERNEL

// The library's find_first on each set; its size_t result is cut to its low 32 bits.
int64_t runboost(int32_t vn)
{
    int32_t sum = 0;
    const int32_t n = vn / 64;
    for (int32_t i = 0; i < n; ++i) {
        const boost::dynamic_bitset<uint32_t>* s = dynsets;
        hide(s);
        for (int32_t j = 0; j < 64; ++j)
            sum += static_cast<int32_t>(s[j].find_first());
    }
    return sum;
}
