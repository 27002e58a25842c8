// The test words and lookup tables of the lowest-set-bit methods. values and dynsets
// (lowbit/dynsets.h) are filled once by the driver at start and only read afterwards.
#pragma once

#include <cstdint>

// 2^0 .. 2^63, then 0, 0x5555555555555550, 0xAAAAAAAAAAAAAAA0, 0xFFFFFFFFFFFFFFF0.
// Room for 128; entries 68 .. 127 are never used. The 64 words a kernel reads fill
// exactly eight cache lines in every build: where the array happens to land must not
// change the figures.
extern uint64_t values[128];

// The methods' lookup tables are defined in lowbit/tables.cpp, so that no kernel's
// translation unit can see the entries: a compiler that can read them may recognise the
// lookup for what it computes and replace it (the de Bruijn lookup becomes TZCNT or BSF,
// the multiplication and the load gone). A new table is declared here and defined there.

// The de Bruijn multiplier and its table: debruijn_index[(2^i * M) >> 58] = i.
constexpr uint64_t debruijn_multiplier = 0x022FDD63CC95386Dull;
extern const int32_t debruijn_index[64];

// values[0 .. 63], then dynsets, then (unless `singles_only`) values[64 .. 67].
void fill_patterns(bool singles_only);
