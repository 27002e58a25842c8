// The kernels, declared from their rows in rows/kernels.def. The lowest-set-bit kernels
// make vn / 64 passes over the 64 single-bit test words, adding the method's result for
// each word, and return vn / 64 * 2016; the bit-array kernels (bitarray/setandget.h)
// return vn.
#pragma once

#include <cstdint>

#define KERNEL(name, ...) int64_t name(int32_t vn);
#define LOOP_KERNEL(name, ...) int64_t name(int32_t vn);
#include "rows/kernels.def"
#undef LOOP_KERNEL
#undef KERNEL
