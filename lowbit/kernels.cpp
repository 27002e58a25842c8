#include "lowbit/kernels.h"

#include "lowbit/passes.h"
#include "lowbit/scan.h"

// Every LOOP_KERNEL row's kernel: its method in the common loop. The TBM method's is in
// lowbit/tbm.cpp, which only the builds with that method compile.
#define KORVEL_IN_every_build(name, method)                                                   \
    KORVEL_SETS_##method int64_t name(int32_t vn) { return passes<method>(vn); }
#define KORVEL_IN_tbm_method_only(name, method)
#define LOOP_KERNEL(name, method, family, revisions, r1, when, build, ...)                    \
    KORVEL_IN_##build(name, method)
#define KERNEL(...)
#include "rows/kernels.def"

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
