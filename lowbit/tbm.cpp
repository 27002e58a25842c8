// The TBM method. Only builds that have it compile this file.
#include "lowbit/kernels.h"
#include "lowbit/passes.h"
#include "lowbit/scan.h"

int64_t runpopcnt_tbm(int32_t vn) { return passes<scan_popcnt_tbm>(vn); }
