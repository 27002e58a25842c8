// Test builds only (toolchain.cmake), included before every source: what libc++'s headers
// expect of Microsoft's C run time and Wine's headers do not declare. Wine's ucrtbase
// exports these functions; only declarations are missing.
#pragma once

#include <ctype.h>
#include <math.h>
#include <stdlib.h>

// Microsoft's <math.h> has these as functions for C++; Wine's has them as macros, which
// libc++'s <cmath> removes and then finds nothing to name.
#ifdef isnan
#undef isnan
#endif
#ifdef isinf
#undef isinf
#endif
inline bool isnan(float x) { return __builtin_isnan(x); }
inline bool isnan(double x) { return __builtin_isnan(x); }
inline bool isnan(long double x) { return __builtin_isnan(x); }
inline bool isinf(float x) { return __builtin_isinf(x); }
inline bool isinf(double x) { return __builtin_isinf(x); }
inline bool isinf(long double x) { return __builtin_isinf(x); }

#ifndef MB_CUR_MAX
#define MB_CUR_MAX ___mb_cur_max_func()
#endif

extern "C" {
_ACRTIMP int __cdecl _islower_l(int, _locale_t);
_ACRTIMP int __cdecl _isupper_l(int, _locale_t);
_ACRTIMP float __cdecl _strtof_l(const char*, char**, _locale_t);
_ACRTIMP double __cdecl _strtod_l(const char*, char**, _locale_t);
}

// kernel32 exports it; Wine's <processthreadsapi.h> does not declare it.
extern "C" __declspec(dllimport) void __stdcall GetCurrentThreadStackLimits(unsigned __int64* low,
                                                                            unsigned __int64* high);
