#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "measure/avxguard.h"
#include "measure/features.h"

namespace {

constexpr uint32_t bmi1 = 1u << 3;          // leaf 7 EBX
constexpr uint32_t lzcnt = 1u << 5;         // leaf 0x80000001 ECX
constexpr uint32_t tbm = 1u << 21;          // leaf 0x80000001 ECX
constexpr uint32_t popcnt = 1u << 23;       // leaf 1 ECX
constexpr uint32_t rdtscp = 1u << 27;       // leaf 0x80000001 EDX

struct feature_case {
    const char* what;
    cpuid_words w;
    bool ABM, BMI, TBM, POPCNT;
};

TEST(features, flags_come_from_their_bits_and_only_from_leaves_that_exist)
{
    const feature_case cases[] = {
        {"none", {0xd, 0x80000008, 0, 0, 0, 0}, false, false, false, false},
        {"all", {0xd, 0x80000008, popcnt, bmi1, lzcnt | tbm, 0}, true, true, true, true},
        {"BMI1 without LZCNT", {0xd, 0x80000008, popcnt, bmi1, 0, 0}, false, true, false, true},
        {"LZCNT without BMI1", {0xd, 0x80000008, popcnt, 0, lzcnt, 0}, true, false, false, true},
        {"TBM alone", {0xd, 0x80000008, 0, 0, tbm, 0}, false, false, true, false},
        {"other bits are ignored", {0xd, 0x80000008, ~popcnt, ~bmi1, ~(lzcnt | tbm), ~rdtscp},
         false, false, false, false},
        // An Intel processor answers leaf 7 with the data of its highest basic leaf: bits
        // there are not features.
        {"highest basic leaf below 7", {5, 0x80000008, popcnt, bmi1, lzcnt, 0}, true, false, false, true},
        {"no extended leaf 1", {0xd, 0x80000000, popcnt, bmi1, lzcnt | tbm, 0}, false, true, false, true},
        {"no leaf 1", {0, 0x80000008, popcnt, bmi1, 0, 0}, false, false, false, false},
        // Each leaf at the edge of what the processor reports, from both sides.
        {"highest basic leaf 6", {6, 0x80000008, popcnt, bmi1, 0, 0}, false, false, false, true},
        {"highest basic leaf 7", {7, 0x80000008, popcnt, bmi1, 0, 0}, false, true, false, true},
        {"highest basic leaf 1", {1, 0x80000008, popcnt, bmi1, 0, 0}, false, false, false, true},
        {"highest extended leaf 0x80000001", {0xd, 0x80000001, 0, 0, lzcnt | tbm, 0}, true,
         false, true, false},
        {"highest extended leaf below 0x80000000", {0xd, 0x7fffffff, 0, 0, lzcnt | tbm, 0},
         false, false, false, false},
    };
    for (const feature_case& c : cases) {
        const features f = decode_features(c.w);
        EXPECT_EQ(f.ABM, c.ABM) << c.what;
        EXPECT_EQ(f.BMI, c.BMI) << c.what;
        EXPECT_EQ(f.TBM, c.TBM) << c.what;
        EXPECT_EQ(f.POPCNT, c.POPCNT) << c.what;
        EXPECT_FALSE(f.RDTSCP) << c.what;
    }
}

// The check an AVX build runs before anything else: the processor's AVX is not enough,
// the system must save the YMM registers too.
TEST(features, avx_build_runs_only_where_the_system_saves_the_ymm_state)
{
    constexpr uint32_t avx = 1u << 28, osxsave = 1u << 27;
    struct {
        const char* what;
        uint32_t ecx;
        uint64_t xcr0;
        bool usable;
    } const cases[] = {
        {"AVX, XMM and YMM saved", avx | osxsave, 0x7, true},
        {"only the YMM and XMM bits count", avx | osxsave, 0x6, true},
        {"YMM state not saved", avx | osxsave, 0x3, false},
        {"XMM state not saved", avx | osxsave, 0x4, false},
        {"no AVX", osxsave, 0x7, false},
        {"system does not use XSAVE", avx, 0x7, false},
        {"other ECX bits are ignored", ~(avx | osxsave), 0x7, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avx_state_usable(c.ecx, c.xcr0), c.usable) << c.what;
}

TEST(features, rdtscp_comes_from_extended_leaf_1_edx)
{
    struct {
        const char* what;
        cpuid_words w;
        bool RDTSCP;
    } const cases[] = {
        {"present", {0xd, 0x80000008, 0, 0, 0, rdtscp}, true},
        {"other EDX bits", {0xd, 0x80000008, 0, 0, ~0u, ~rdtscp}, false},
        {"no extended leaf 1", {0xd, 0x80000000, 0, 0, 0, rdtscp}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_features(c.w).RDTSCP, c.RDTSCP) << c.what;
}

// A processor's CPUID as a test writes it: each leaf it reports, and for any other leaf
// what an Intel processor answers, the data of its highest basic leaf. The leaves asked
// for are noted.
struct fake_cpu {
    uint32_t maxbasic, maxext;
    uint32_t highest[4];                 // the highest basic leaf's answer
    uint32_t leaf1[4], leaf7[4], ext1[4];
    std::vector<uint32_t> asked;
};

fake_cpu* current = nullptr;

void fake_cpuid(uint32_t out[4], uint32_t leaf, uint32_t subleaf)
{
    EXPECT_EQ(subleaf, 0u) << "leaf " << std::hex << leaf;
    fake_cpu& c = *current;
    c.asked.push_back(leaf);
    const uint32_t* r = c.highest;
    uint32_t top[4] = {0, 0, 0, 0};
    if (leaf == 0) {
        top[0] = c.maxbasic;
        r = top;
    } else if (leaf == 0x80000000u) {
        top[0] = c.maxext;
        r = top;
    } else if (leaf == 1 && c.maxbasic >= 1) {
        r = c.leaf1;
    } else if (leaf == 7 && c.maxbasic >= 7) {
        r = c.leaf7;
    } else if (leaf == 0x80000001u && c.maxext >= 0x80000001u) {
        r = c.ext1;
    }
    for (int k = 0; k < 4; ++k)
        out[k] = r[k];
}

TEST(features, no_leaf_above_the_highest_one_reported_is_asked_for)
{
    // Every stray bit set in the highest basic leaf's answer: a leaf read beyond what is
    // reported would turn them into features.
    const uint32_t stray[4] = {~0u, ~0u, ~0u, ~0u};
    struct {
        const char* what;
        uint32_t maxbasic, maxext;
        std::vector<uint32_t> asked;
        bool ABM, BMI, TBM, POPCNT, RDTSCP;
    } const cases[] = {
        {"every leaf", 7, 0x80000001u, {0, 0x80000000u, 1, 7, 0x80000001u}, true, true, true,
         true, true},
        {"highest basic leaf 6", 6, 0x80000008u, {0, 0x80000000u, 1, 0x80000001u}, true, false,
         true, true, true},
        {"highest basic leaf 0", 0, 0x80000008u, {0, 0x80000000u, 0x80000001u}, true, false,
         true, false, true},
        {"highest extended leaf 0x80000000", 0xd, 0x80000000u, {0, 0x80000000u, 1, 7}, false,
         true, false, true, false},
        {"no extended leaves", 0xd, 0xd, {0, 0x80000000u, 1, 7}, false, true, false, true,
         false},
    };
    for (const auto& c : cases) {
        fake_cpu cpu{c.maxbasic, c.maxext, {}, {0, 0, popcnt, 0}, {0, bmi1, 0, 0},
                     {0, 0, lzcnt | tbm, rdtscp}, {}};
        std::copy(stray, stray + 4, cpu.highest);
        current = &cpu;
        const features f = decode_features(read_cpuid_words(fake_cpuid));
        current = nullptr;
        EXPECT_EQ(cpu.asked, c.asked) << c.what;
        EXPECT_EQ(f.ABM, c.ABM) << c.what;
        EXPECT_EQ(f.BMI, c.BMI) << c.what;
        EXPECT_EQ(f.TBM, c.TBM) << c.what;
        EXPECT_EQ(f.POPCNT, c.POPCNT) << c.what;
        EXPECT_EQ(f.RDTSCP, c.RDTSCP) << c.what;
    }
}

} // namespace
