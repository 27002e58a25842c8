// The TBM method's kernel, from its LOOP_KERNEL row. Only builds that have the method
// compile this file.
#include "lowbit/kernels.h"
#include "lowbit/passes.h"
#include "lowbit/scan.h"

#define KORVEL_IN_every_build(name, method)
#define KORVEL_IN_tbm_method_only(name, method)                                               \
    KORVEL_SETS_##method int64_t name(int32_t vn) { return passes<method>(vn); }
#define LOOP_KERNEL(name, method, family, revisions, r1, when, build, ...)                    \
    KORVEL_IN_##build(name, method)
#define KERNEL(...)
#include "rows/kernels.def"
