#include <gtest/gtest.h>

#include "measure/features.h"

namespace {

constexpr uint32_t bmi1 = 1u << 3;          // leaf 7 EBX
constexpr uint32_t lzcnt = 1u << 5;         // leaf 0x80000001 ECX
constexpr uint32_t tbm = 1u << 21;          // leaf 0x80000001 ECX
constexpr uint32_t popcnt = 1u << 23;       // leaf 1 ECX
constexpr uint32_t avx = (1u << 28) | (1u << 27); // AVX and OSXSAVE
constexpr uint32_t rdtscp = 1u << 27;       // leaf 0x80000001 EDX

struct feature_case {
    const char* what;
    cpuid_words w;
    bool ABM, BMI, TBM, POPCNT, AVX;
};

TEST(features, flags_come_from_their_bits_and_only_from_leaves_that_exist)
{
    const feature_case cases[] = {
        {"none", {0xd, 0x80000008, 0, 0, 0, 0, 0}, false, false, false, false, false},
        {"all", {0xd, 0x80000008, popcnt | avx, bmi1, lzcnt | tbm, 6, 0}, true, true, true, true, true},
        {"BMI1 without LZCNT", {0xd, 0x80000008, popcnt, bmi1, 0, 0, 0}, false, true, false, true, false},
        {"LZCNT without BMI1", {0xd, 0x80000008, popcnt, 0, lzcnt, 0, 0}, true, false, false, true, false},
        {"TBM alone", {0xd, 0x80000008, 0, 0, tbm, 0, 0}, false, false, true, false, false},
        {"other bits are ignored", {0xd, 0x80000008, ~popcnt & ~avx, ~bmi1, ~(lzcnt | tbm), 6, 0},
         false, false, false, false, false},
        // An Intel processor answers leaf 7 with the data of its highest basic leaf: bits
        // there are not features.
        {"highest basic leaf below 7", {5, 0x80000008, popcnt, bmi1, lzcnt, 0, 0}, true, false, false, true, false},
        {"no extended leaf 1", {0xd, 0x80000000, popcnt, bmi1, lzcnt | tbm, 0, 0}, false, true, false, true, false},
        {"no leaf 1", {0, 0x80000008, popcnt | avx, bmi1, 0, 6, 0}, false, false, false, false, false},
        {"AVX the system does not save", {0xd, 0x80000008, avx, 0, 0, 2, 0}, false, false, false, false, false},
        {"AVX without OSXSAVE", {0xd, 0x80000008, 1u << 28, 0, 0, 6, 0}, false, false, false, false, false},
    };
    for (const feature_case& c : cases) {
        const features f = decode_features(c.w);
        EXPECT_EQ(f.ABM, c.ABM) << c.what;
        EXPECT_EQ(f.BMI, c.BMI) << c.what;
        EXPECT_EQ(f.TBM, c.TBM) << c.what;
        EXPECT_EQ(f.POPCNT, c.POPCNT) << c.what;
        EXPECT_EQ(f.AVX, c.AVX) << c.what;
        EXPECT_FALSE(f.RDTSCP) << c.what;
    }
}

TEST(features, rdtscp_comes_from_extended_leaf_1_edx)
{
    struct {
        const char* what;
        cpuid_words w;
        bool RDTSCP;
    } const cases[] = {
        {"present", {0xd, 0x80000008, 0, 0, 0, 0, rdtscp}, true},
        {"other EDX bits", {0xd, 0x80000008, 0, 0, ~0u, 0, ~rdtscp}, false},
        {"no extended leaf 1", {0xd, 0x80000000, 0, 0, 0, 0, rdtscp}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_features(c.w).RDTSCP, c.RDTSCP) << c.what;
}

} // namespace
