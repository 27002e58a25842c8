#pragma once

#include <cstdint>

// Spins the core so that it reaches its turbo frequency before the first measurement:
// `iterations` read-add-write rounds of the volatile counter, none of which the optimiser
// may drop.
void warmup(volatile int64_t& res, int64_t iterations);
