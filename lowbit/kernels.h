// The lowest-set-bit kernels, declared from their rows in registry/kernels.def. Each makes
// vn / 64 passes over the 64 single-bit test words, adding the method's result for each
// word, and returns vn / 64 * 2016. The bit-array kernels are bitarray/setandget.h's.
#pragma once

#include <cstdint>

#define KORVEL_DECLARE_lowest_bit(name) int64_t name(int32_t vn);
#define KORVEL_DECLARE_bit_array(name)
#define KERNEL(name, family, ...) KORVEL_DECLARE_##family(name)
#define LOOP_KERNEL(name, method, family, ...) KORVEL_DECLARE_##family(name)
#include "registry/kernels.def"
#undef LOOP_KERNEL
#undef KERNEL
#undef KORVEL_DECLARE_bit_array
#undef KORVEL_DECLARE_lowest_bit
