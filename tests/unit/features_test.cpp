#include <gtest/gtest.h>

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

} // namespace
