// The timing harness: every kernel goes through measure().
#pragma once

#include <cstddef>
#include <cstdint>

// A benchmark kernel: applies its technique to vn elements and returns a checksum that
// keeps the work observable.
typedef int64_t (*KernelFn)(int32_t vn);

// Times `kernel` 100 times with the build's element count and prints one result line:
// the label, the minimum TSC ticks per element, the minimum nanoseconds per element and
// the checksum of the last call.
void measure(KernelFn kernel, const char* label);

// The result line, formatted into `out`; `count` is the element count the figures are
// divided by, `freq` the performance counter's ticks per second.
int result_line(char* out, size_t cap, const char* label, int64_t tdmin, int64_t dmin,
                int64_t freq, int64_t res, int32_t count);
