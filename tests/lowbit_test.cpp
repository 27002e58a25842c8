#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "driver/kernel_rows.h"
#include "driver/runlist.h"
#include "lowbit/dynsets.h"
#include "lowbit/kernels.h"
#include "lowbit/patterns.h"
#include "lowbit/scan.h"
#include "measure/harness.h"
#include "measure/features.h"

namespace {

const features cpu = read_features();

// The position of the lowest set bit, by looking at each bit in turn; 64 for zero.
int lowest(uint64_t v)
{
    for (int b = 0; b < 64; ++b)
        if ((v >> b) & 1)
            return b;
    return 64;
}

int highest(uint64_t v)
{
    for (int b = 63; b >= 0; --b)
        if ((v >> b) & 1)
            return b;
    return -1;
}

TEST(patterns, debruijn_table_follows_its_rule)
{
    std::set<int> seen;
    for (int i = 0; i < 64; ++i) {
        const uint64_t product = (uint64_t{1} << i) * debruijn_multiplier;
        EXPECT_EQ(debruijn_index[product >> 58], i) << "position " << i;
        seen.insert(debruijn_index[i]);
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(debruijn_index[0], 0);
    EXPECT_EQ(debruijn_index[3], 53);
    EXPECT_EQ(debruijn_index[32], 63);
}

TEST(patterns, words_and_dynamic_sets)
{
    fill_patterns(false);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(values[i], uint64_t{1} << i);
    EXPECT_EQ(values[31], 0x80000000u);
    EXPECT_EQ(values[63], 0x8000000000000000u);
    EXPECT_EQ(values[64], 0u);
    EXPECT_EQ(values[65], 0x5555555555555550u);
    EXPECT_EQ(values[66], 0xAAAAAAAAAAAAAAA0u);
    EXPECT_EQ(values[67], 0xFFFFFFFFFFFFFFF0u);
    // The kernels' words and the table each start a cache line, in every build.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(values) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(debruijn_index) % 64, 0u);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(dynsets[i].size(), 64u);
        ASSERT_EQ(dynsets[i].num_blocks(), 2u);
        std::vector<uint32_t> blocks;
        boost::to_block_range(dynsets[i], std::back_inserter(blocks));
        EXPECT_EQ(blocks[0], i < 32 ? uint32_t{1} << i : 0u) << i;
        EXPECT_EQ(blocks[1], i >= 32 ? uint32_t{1} << (i - 32) : 0u) << i;
    }
}


TEST(scan, every_method_on_every_test_word)
{
    fill_patterns(false);
    const struct {
        const char* name;
        int32_t (*fn)(uint64_t);
        bool runs_here;
        int zero; // result for the zero word (scan_bsf: none defined)
    } methods[] = {
        {"scan_lin", scan_lin, true, 64},
        {"scan_debruijn", scan_debruijn, true, 0},
        {"scan_bsf", scan_bsf, true, 999},
        {"scan_bsf0", scan_bsf0, true, 64},
        {"scan_float", scan_float, true, -127},
        {"scan_double", scan_double, true, -1023},
        {"scan_popcnt", scan_popcnt, cpu.POPCNT, 64},
        {"scan_tzcnt", scan_tzcnt, cpu.BMI, 64},
        {"scan_debruijn_bmi", scan_debruijn_bmi, cpu.BMI, 0},
        {"scan_float_bmi", scan_float_bmi, cpu.BMI, -127},
        {"scan_popcnt_bmi", scan_popcnt_bmi, cpu.BMI, 63},
        // BLSFILL cannot run on a processor without TBM; it is covered by the disassembly.
        {"scan_popcnt_tbm", scan_popcnt_tbm, cpu.TBM, 64},
    };
    for (const auto& m : methods) {
        if (!m.runs_here)
            continue;
        for (int i = 0; i < 68; ++i) {
            const uint64_t w = values[i];
            if (w == 0) {
                if (m.zero != 999) {
                    EXPECT_EQ(m.fn(w), m.zero) << m.name << " on 0";
                }
                continue;
            }
            EXPECT_EQ(m.fn(w), lowest(w)) << m.name << " on word " << i;
        }
    }
    if (cpu.ABM) {
        for (int i = 0; i < 68; ++i)
            EXPECT_EQ(scan_lzcnt(values[i]), 63 - highest(values[i])) << "scan_lzcnt on word " << i;
        EXPECT_EQ(scan_lzcnt(values[65]), 1);
        EXPECT_EQ(scan_lzcnt(values[64]), 64);
    }
}

// Whether this processor can run a kernel: its run condition, and POPCNT, which korvel
// needs everywhere.
bool runs_here(const kernel_row& r)
{
    if (r.kernel == nullptr || !cpu.POPCNT)
        return false;
    return condition_holds(r.when, run_flags{cpu.ABM, cpu.BMI, cpu.TBM});
}

// Every lowest-set-bit kernel of the registry, so that a new one is checked as it comes.
TEST(kernels, checksums)
{
    fill_patterns(false);
    const struct {
        int32_t vn;
        int64_t sum;
    } counts[] = {
        {1 << 24, 528482304}, {1 << 20, 33030144}, {64, 2016}, {127, 2016},
        {128, 4032},          {63, 0},             {0, 0},     {-64, 0},
    };
    int checked = 0;
    for (const kernel_row& k : kernel_rows) {
        if (k.family != lowest_bit || !runs_here(k))
            continue;
        ++checked;
        for (const auto& c : counts)
            EXPECT_EQ(k.kernel(c.vn), c.sum) << k.name << "(" << c.vn << ")";
    }
    // runfloat, rundouble, runpopcnt, runlin, runbsf, runbsf0, rundebruijn and runboost
    // run on every processor here.
    EXPECT_GE(checked, 8);
}

} // namespace
