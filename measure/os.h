// The operating-system services the harness and the driver use. One source file per
// system implements them (os_linux.cpp, os_windows.cpp); the build picks one.
#pragma once

#include <cstddef>
#include <cstdint>

// A monotonic, high-resolution counter and its ticks per second.
int64_t perf_counter();
int64_t perf_frequency();

// Restricts the calling thread to the lowest-numbered logical processor it may run on:
// the lowest of its allowed set on Linux, of the process's affinity mask on Windows.
// Failure is ignored: the run goes on with the affinity it had.
void pin_first_processor();

// Schedules the process ahead of normal-priority work for the rest of its life.
// Failure (no privilege) is ignored.
void raise_priority_class();

// Sets the calling thread's priority within its class back to normal.
void thread_priority_normal();

// Makes sure the main thread's stack can hold `need` bytes. Returns false, with a
// reason in `why`, when it cannot.
bool secure_stack(size_t need, char* why, size_t whylen);
