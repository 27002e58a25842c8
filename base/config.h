// The build-time settings of one korvel program. cmake/korvel.cmake defines every one of
// them for every program from its row in cmake/programs.cmake; nothing is chosen at run
// time. Like the rest of base/ (the platform macros, the optimisation barriers), this
// includes nothing of korvel's and sits below every file that reads it.
#pragma once

#include <cstdint>

#if !defined(KORVEL_REVISION) || !defined(KORVEL_TBM) || !defined(KORVEL_COUNT) ||           \
    !defined(KORVEL_EXTRA_RUN) || !defined(KORVEL_DEBUG) || !defined(KORVEL_STATIC_RT) ||     \
    !defined(KORVEL_AVX) || !defined(KORVEL_WARMUP)
#error "the korvel settings come from the build: configure with cmake (cmake/korvel.cmake)"
#endif

// 1, 2 or 3: which revision of the program this is.
constexpr int revision = KORVEL_REVISION;
// Whether the TBM method (runpopcnt_tbm, its run-list entry, its self-test column) is built.
constexpr bool has_tbm = KORVEL_TBM;
// The element count the harness hands to every kernel; also the size of the std::bitset.
constexpr int32_t element_count = KORVEL_COUNT;
// One extra run of runstdsetandget before the others.
constexpr bool extra_std_run = KORVEL_EXTRA_RUN;
// Unoptimised build with debug checks.
constexpr bool debug_build = KORVEL_DEBUG;
// The run-time library is linked into the executable.
constexpr bool static_runtime = KORVEL_STATIC_RT;
// Code generation uses AVX; the processor must be checked before such code runs.
constexpr bool avx_build = KORVEL_AVX;
// Iterations of the warm-up loop (3,300,000,000 in every deliverable).
constexpr int64_t warmup_iterations = KORVEL_WARMUP;
