// Set every bit of an array of vn bits in ascending order, read every bit back, and
// return how many were found set. The five differ only in how the bits are held.
#pragma once

#include <cstdint>

int64_t runboolsetandget(int32_t vn);
int64_t runucharsetandget(int32_t vn);
int64_t runintrinsicsetandget(int32_t vn);
int64_t runboostsetandget(int32_t vn);
int64_t runstdsetandget(int32_t vn);
