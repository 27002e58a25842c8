/*
 * Checks the text of the self-test table, in which each row shows one pattern word and the bit
 * index that several methods find for it. fill_patterns must run first, because both selftest_row
 * and expected_row take their words from the shared values array. One test compares all 68 rows in
 * both layouts with rows built by expected_row; the others compare chosen rows with literal text,
 * which does not depend on that helper.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lowbit/patterns.h"
#include "lowbit/selftest.h"
#include "lowbit/scan.h"
#include "measure/features.h"

namespace {

// BLSFILL does not run on this processor: the TBM column is fed, for the format, by the
// same formula in plain code.
int32_t blsfill_in_c(uint64_t v)
{
    // Sets the bits below the lowest set bit and counts them: 0x20 gives 0x3f ^ 0x20 = 0x1f, so 5.
    // For zero, v - 1 wraps to all ones and the count is 64.
    return __builtin_popcountll((v | (v - 1)) ^ v);
}

// The expected rows, written out from what each group must show.
std::string expected_row(int i, bool bmi, bool tbm, bool older)
{
    char w[32];
    std::snprintf(w, sizeof w, "%16llx", static_cast<unsigned long long>(values[i]));
    int all[5], b[4], t;
    // For the first 64 rows each method must give the row number: row 5 holds 0x20, whose lowest
    // set bit is 5.
    if (i < 64) {
        for (int& x : all) x = i;
        for (int& x : b) x = i;
        t = i;
    } else if (i == 64) {
        // For the zero word the methods disagree, so each column has its own value.
        const int a[5] = {64, 0, 0, -127, 64}, bb[4] = {64, 0, -127, 63};
        std::copy(a, a + 5, all);
        std::copy(bb, bb + 4, b);
        t = 64;
    } else {
        // Row 66 ends in hex a0, lowest set bit 5; row 65 ends in 50, lowest set bit 4.
        const int p = i == 66 ? 5 : 4;
        for (int& x : all) x = p;
        for (int& x : b) x = p;
        t = p;
    }
    char buf[160];
    // n counts the characters so far, and each later piece is written from there. The widest row
    // has 79 characters, so the space left in buf stays positive.
    int n = std::snprintf(buf, sizeof buf, older ? "%3d,%s, %3d,%3d,%3d,%3d,%3d" : "%3d,%s, all: %3d,%3d,%3d,%3d,%3d",
                          i, w, all[0], all[1], all[2], all[3], all[4]);
    if (bmi)
        n += older ? std::snprintf(buf + n, sizeof buf - n, "%3d,%3d,%3d", b[1], b[2], b[3])
                   : std::snprintf(buf + n, sizeof buf - n, " bmi: %3d,%3d,%3d,%3d", b[0], b[1], b[2], b[3]);
    if (tbm)
        n += std::snprintf(buf + n, sizeof buf - n, older ? "%3d" : " tbm: %3d", t);
    std::snprintf(buf + n, sizeof buf - n, "\n");
    return buf;
}

TEST(selftest, whole_table_for_every_flag_combination)
{
    fill_patterns(false);
    const features cpu = read_features();
    selftest_methods m = selftest_columns;
    // The TBM column would otherwise need an instruction this processor lacks, so it is replaced
    // before any row is made.
    m.tbm = blsfill_in_c;
    for (bool older : {false, true}) {
        for (int flags = 0; flags < 4; ++flags) {
            const bool bmi = flags & 1, tbm = flags & 2;
            // The BMI columns run the real instructions, so these combinations are left out on a
            // processor without them. TBM needs no such test after the replacement above.
            if (bmi && !cpu.BMI)
                continue;
            for (int i = 0; i < 68; ++i) {
                char row[160];
                const int n = selftest_row(row, sizeof row, i, values[i], bmi, tbm, older, m);
                // The returned length must equal that of the stored text, which also shows that
                // nothing was cut off.
                EXPECT_EQ(n, static_cast<int>(std::string(row).size()));
                EXPECT_EQ(row, expected_row(i, bmi, tbm, older))
                    << "bmi " << bmi << " tbm " << tbm << " older " << older;
            }
        }
    }
}

TEST(selftest, quoted_rows)
{
    fill_patterns(false);
    selftest_methods m = selftest_columns;
    m.tbm = blsfill_in_c;
    char row[160];
    if (read_features().BMI) {
        selftest_row(row, sizeof row, 0, values[0], true, true, false, m);
        EXPECT_STREQ(row, "  0,               1, all:   0,  0,  0,  0,  0 bmi:   0,  0,  0,  0 tbm:   0\n");
        selftest_row(row, sizeof row, 5, values[5], true, true, true, m);
        EXPECT_STREQ(row, "  5,              20,   5,  5,  5,  5,  5  5,  5,  5  5\n");
    }
    selftest_row(row, sizeof row, 5, values[5], false, false, false, m);
    EXPECT_STREQ(row, "  5,              20, all:   5,  5,  5,  5,  5\n");
    // 4 for the number, 16 for the word, 7 for ", all: ", 19 for five values with commas, and the
    // newline.
    EXPECT_EQ(std::string(row).size(), 47u);
    selftest_row(row, sizeof row, 65, values[65], false, false, false, m);
    EXPECT_STREQ(row, " 65,5555555555555550, all:   4,  4,  4,  4,  4\n");
    selftest_row(row, sizeof row, 66, values[66], false, true, false, m);
    EXPECT_STREQ(row, " 66,aaaaaaaaaaaaaaa0, all:   5,  5,  5,  5,  5 tbm:   5\n");
}

// Row 64, the zero word, is the widest: its -127 values take four places. The processor
// defines no BSF index for zero; korvel's BSF starts from the word itself, so its column
// is 0 (an index left unset would show whatever the register held).
TEST(selftest, quoted_zero_rows)
{
    fill_patterns(false);
    selftest_methods m = selftest_columns;
    m.tbm = blsfill_in_c;
    char row[160];
    // The rows without BMI come first, so they are checked even where the skip below ends the
    // test.
    selftest_row(row, sizeof row, 64, values[64], false, false, false, m);
    EXPECT_STREQ(row, " 64,               0, all:  64,  0,  0,-127, 64\n");
    selftest_row(row, sizeof row, 64, values[64], false, false, true, m);
    EXPECT_STREQ(row, " 64,               0,  64,  0,  0,-127, 64\n");
    if (!read_features().BMI)
        GTEST_SKIP() << "the BMI columns need BMI1";
    selftest_row(row, sizeof row, 64, values[64], true, true, false, m);
    EXPECT_STREQ(row, " 64,               0, all:  64,  0,  0,-127, 64 bmi:  64,  0,-127, 63 tbm:  64\n");
    // 78 characters and the newline.
    EXPECT_EQ(std::string(row).size(), 79u);
    selftest_row(row, sizeof row, 64, values[64], true, true, true, m);
    EXPECT_STREQ(row, " 64,               0,  64,  0,  0,-127, 64  0,-127, 63 64\n");
}

} // namespace
