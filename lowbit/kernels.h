// The lowest-set-bit kernels: vn / 64 passes over the 64 single-bit test words, adding
// the method's result for each word. Every kernel returns vn / 64 * 2016.
#pragma once

#include <cstdint>

int64_t runfloat(int32_t vn);
int64_t rundouble(int32_t vn);
int64_t runpopcnt(int32_t vn);
int64_t runlin(int32_t vn);
int64_t runbsf(int32_t vn);
int64_t runbsf0(int32_t vn);
int64_t rundebruijn(int32_t vn);
int64_t runboost(int32_t vn);
int64_t runlzcnt(int32_t vn);        // LZCNT
int64_t runtzcnt(int32_t vn);        // BMI1
int64_t rundebruijn_bmi(int32_t vn); // BMI1
int64_t runfloat_bmi(int32_t vn);
int64_t runpopcnt_bmi(int32_t vn);   // BMI1, POPCNT
int64_t runpopcnt_tbm(int32_t vn);   // TBM, POPCNT; only in builds with the TBM method
