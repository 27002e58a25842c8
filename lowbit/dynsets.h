// The test words of runboost: values[0 .. 63] (lowbit/patterns.h) once more, as 64-bit
// sets of 32-bit blocks, filled by fill_patterns. Apart from the other patterns, so that
// only the code that reads them compiles Boost.
#pragma once

#include <cstdint>

#include <boost/dynamic_bitset.hpp>

extern boost::dynamic_bitset<uint32_t> dynsets[64];
