#include <gtest/gtest.h>

#include <stdexcept>

#include "base/config.h"
#include "bitarray/setandget.h"
#include "driver/kernel_rows.h"
#include "measure/harness.h"

namespace {

// Every bit-array kernel of the registry, so that a new one is checked as it comes.
TEST(bitarray, every_bit_set_is_read_back)
{
    static_assert(element_count == 1 << 24, "the unit tests use the full element count");
    int checked = 0;
    for (const kernel_row& r : kernel_rows) {
        if (r.family != bit_array)
            continue;
        ++checked;
        // The counts that are not multiples of 64 end inside a word: the word array must
        // still hold bit vn - 1 (the sanitizer reports a BTS or BT beyond it).
        for (int32_t vn : {1 << 24, 1 << 20, 4096, 128, 100, 65, 64, 63, 1, 0}) {
            EXPECT_EQ(r.kernel(vn), vn) << r.name << "(" << vn << ")";
            // Nothing carries over from one call to the next.
            EXPECT_EQ(r.kernel(vn), vn) << r.name << "(" << vn << "), second call";
        }
    }
    // The five of every revision.
    EXPECT_GE(checked, 5);
}

TEST(bitarray, std_bitset_tests_every_index)
{
    EXPECT_THROW(runstdsetandget(element_count + 1), std::out_of_range);
}

} // namespace
