#pragma once

#include <cstddef>

// calloc, or a message on standard error naming the kernel and the size, and exit
// status 1: a benchmark that cannot get its array has nothing to measure.
void* kernel_calloc(size_t n, size_t size, const char* kernel);
