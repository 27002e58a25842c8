#include "lowbit/kernels.h"

#include "lowbit/passes.h"
#include "lowbit/scan.h"

int64_t runfloat(int32_t vn) { return passes<scan_float>(vn); }
int64_t rundouble(int32_t vn) { return passes<scan_double>(vn); }
int64_t runpopcnt(int32_t vn) { return passes<scan_popcnt>(vn); }
int64_t runlin(int32_t vn) { return passes<scan_lin>(vn); }
int64_t runbsf(int32_t vn) { return passes<scan_bsf>(vn); }
int64_t runbsf0(int32_t vn) { return passes<scan_bsf0>(vn); }
int64_t rundebruijn(int32_t vn) { return passes<scan_debruijn>(vn); }
int64_t runlzcnt(int32_t vn) { return passes<scan_lzcnt>(vn); }
int64_t runtzcnt(int32_t vn) { return passes<scan_tzcnt>(vn); }
int64_t rundebruijn_bmi(int32_t vn) { return passes<scan_debruijn_bmi>(vn); }
int64_t runfloat_bmi(int32_t vn) { return passes<scan_float>(vn); }
int64_t runpopcnt_bmi(int32_t vn) { return passes<scan_popcnt_bmi>(vn); }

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
