#include <gtest/gtest.h>

#include <stdexcept>

#include "bitarray/setandget.h"
#include "driver/config.h"
#include "measure/harness.h"

namespace {

const struct {
    const char* name;
    KernelFn fn;
} kernels[] = {
    {"runboolsetandget", runboolsetandget},
    {"runucharsetandget", runucharsetandget},
    {"runintrinsicsetandget", runintrinsicsetandget},
    {"runboostsetandget", runboostsetandget},
    {"runstdsetandget", runstdsetandget},
};

TEST(bitarray, every_bit_set_is_read_back)
{
    static_assert(element_count == 1 << 24, "the unit tests use the full element count");
    for (const auto& k : kernels) {
        // The counts that are not multiples of 64 end inside a word: the word array must
        // still hold bit vn - 1 (the sanitizer reports a BTS or BT beyond it).
        for (int32_t vn : {1 << 24, 1 << 20, 4096, 128, 100, 65, 64, 63, 1, 0}) {
            EXPECT_EQ(k.fn(vn), vn) << k.name << "(" << vn << ")";
            // Nothing carries over from one call to the next.
            EXPECT_EQ(k.fn(vn), vn) << k.name << "(" << vn << "), second call";
        }
    }
}

TEST(bitarray, std_bitset_tests_every_index)
{
    EXPECT_THROW(runstdsetandget(element_count + 1), std::out_of_range);
}

} // namespace
