/*
 * Checks which benchmark rows select_runs picks from run_list for a set of processor flags and a
 * kind of build. The names read back from the chosen labels are compared, in order, with lists
 * written out by hand in expected, and their number with a formula. Further tests go over the rows
 * themselves: the fixed layout of the label, and whether the name in it belongs to the kernel
 * function the row holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitarray/setandget.h"
#include "driver/runlist.h"
#include "lowbit/kernels.h"

namespace {

// The first word of a label: its first 21 characters without the padding.
std::string name_of(const std::string& label)
{
    // The name field has a fixed width because a long name leaves no space before the colon:
    // runintrinsicsetandget has exactly 21 characters. A field of blanks gives an empty name,
    // since npos + 1 wraps to 0.
    const std::string field = label.substr(0, 21);
    return field.substr(0, field.find_last_not_of(' ') + 1);
}

std::vector<std::string> names(const run_flags& f, const build_kind& b)
{
    // Room for 64 rows; the longest list expected below has 19. The count that comes back is used
    // as the loop bound without a check against 64.
    const run_entry* runs[64];
    const size_t n = select_runs(runs, 64, f, b);
    std::vector<std::string> out;
    for (size_t k = 0; k < n; ++k) {
        out.push_back(name_of(runs[k]->label.text));
    }
    return out;
}

// What each build runs, written out from the run lists as they are documented.
std::vector<std::string> expected(const run_flags& f, const build_kind& b)
{
    std::vector<std::string> e;
    if (b.revision == 3) {
        // The extra run comes first and is one more runstdsetandget, so that name occurs twice in
        // the list and a comparison by set would miss it.
        if (b.extra_run)
            e.push_back("runstdsetandget");
        e.insert(e.end(), {"runboolsetandget", "runucharsetandget", "runintrinsicsetandget",
                           "runboostsetandget", "runstdsetandget", "runfloat", "rundouble",
                           "runpopcnt", "runlin", "runbsf", "runbsf0", "rundebruijn", "runboost"});
        // BMI alone is enough for runlzcnt, but ABM alone does not bring in the BMI rows below.
        if (f.ABM || f.BMI)
            e.push_back("runlzcnt");
        if (f.BMI)
            e.insert(e.end(), {"runtzcnt", "rundebruijn_bmi", "runfloat_bmi", "runpopcnt_bmi"});
    } else {
        // Any revision other than 3 gets this list. It has no runbsf0 and no runlzcnt, whatever
        // ABM says, and spells the de Bruijn rows without the "ij".
        e.insert(e.end(), {"runboolsetandget", "runucharsetandget", "runintrinsicsetandget",
                           "runboostsetandget", "runstdsetandget", "runfloat", "rundouble",
                           "runpopcnt", "runlin", "runbsf", "rundebruj", "runboost"});
        if (f.BMI)
            e.insert(e.end(), {"rundebruj_bmi", "runfloat_bmi"});
    }
    // Needs both the processor flag and a build that has the method; the row comes last in both
    // revisions.
    if (f.TBM && b.tbm_method)
        e.push_back("runpopcnt_tbm");
    return e;
}

TEST(runlist, every_build_and_every_flag_combination)
{
    const build_kind builds[] = {
        {3, true, false},  // korvel-MSAVX
        {3, false, false}, // korvel-IntelAVX
        {3, false, true},  // korvel-Intel
        {1, true, false},  // korvel, Microsoft
        {1, false, false}, // korvel, Intel
    };
    for (const build_kind& b : builds) {
        for (int m = 0; m < 8; ++m) {
            // The bits of m are ABM, BMI and TBM from the lowest up, so m = 5 means ABM and TBM
            // without BMI, and 0 to 7 covers each combination once.
            const run_flags f{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0};
            EXPECT_EQ(names(f, b), expected(f, b))
                << "revision " << b.revision << " tbm method " << b.tbm_method << " extra "
                << b.extra_run << " ABM " << f.ABM << " BMI " << f.BMI << " TBM " << f.TBM;
        }
    }
}

TEST(runlist, result_line_counts)
{
    // 13 + (BMI or ABM) + 4 BMI + TBM for revision 3; 12 + 2 BMI + TBM for revision 1.
    for (int m = 0; m < 8; ++m) {
        // Conversion to bool matters for the sums: m & 2 is 2, but BMI is then 1, so 4u * BMI adds
        // 4 and not 8.
        const bool ABM = m & 1, BMI = m & 2, TBM = m & 4;
        const run_flags f{ABM, BMI, TBM};
        // With all three flags this is 13 + 1 + 4 + 1 = 19.
        EXPECT_EQ(names(f, {3, true, false}).size(), 13u + (ABM || BMI) + 4u * BMI + TBM);
        // No TBM term here, as a build without the method leaves the row out even when the flag is
        // set.
        EXPECT_EQ(names(f, {3, false, false}).size(), 13u + (ABM || BMI) + 4u * BMI);
        EXPECT_EQ(names(f, {3, false, true}).size(), 14u + (ABM || BMI) + 4u * BMI);
        EXPECT_EQ(names(f, {1, true, false}).size(), 12u + 2u * BMI + TBM);
        EXPECT_EQ(names(f, {1, false, false}).size(), 12u + 2u * BMI);
    }
    // Revision 2 matches no row, even with every flag on, so the list is empty and not that of a
    // neighbouring revision.
    EXPECT_TRUE(names({true, true, true}, {2, true, false}).empty());
}

TEST(runlist, labels_are_the_name_padded_to_21_then_default)
{
    for (size_t k = 0; k < run_list_size; ++k) {
        const std::string l = run_list[k].label.text;
        // 21 characters of name and 13 of ": default   :". The assertion ends the test on a wrong
        // length, before substr(21) could throw on a label shorter than that.
        ASSERT_EQ(l.size(), 34u) << l;
        EXPECT_EQ(l.substr(21), ": default   :") << l;
        const std::string name = name_of(l);
        EXPECT_EQ(name.find(' '), std::string::npos) << l;
        EXPECT_EQ(l.substr(0, 21), name + std::string(21 - name.size(), ' ')) << l;
    }
}

// The entry of a run list with the label of `name`, null for none.
const run_entry* entry(const run_flags& f, const build_kind& b, const std::string& name)
{
    const run_entry* runs[64];
    const size_t n = select_runs(runs, 64, f, b);
    for (size_t k = 0; k < n; ++k)
        if (name_of(runs[k]->label.text) == name)
            return runs[k];
    // When a name occurs twice the loop above has returned the first row, in list order.
    return nullptr;
}

TEST(runlist, revision_one_runs_the_zero_tested_bsf_under_the_old_name)
{
    // BMI has to be on, or the rundebruj_bmi row would not be selected and its lookup would give
    // null.
    const run_flags f{true, true, false};
    const build_kind r1{1, true, false}, r3{3, true, false};
    const struct {
        build_kind build;
        const char* label;
        KernelFn kernel;
    } cases[] = {
        {r1, "runbsf", runbsf0},           {r1, "rundebruj", rundebruijn},
        {r1, "rundebruj_bmi", rundebruijn_bmi}, {r3, "runbsf", runbsf},
        {r3, "runbsf0", runbsf0},          {r3, "rundebruijn", rundebruijn},
    };
    for (const auto& c : cases) {
        const run_entry* e = entry(f, c.build, c.label);
        // Stops the test before the null pointer would be dereferenced on the next line.
        ASSERT_NE(e, nullptr) << "revision " << c.build.revision << " has no " << c.label;
        EXPECT_EQ(e->kernel, c.kernel) << "revision " << c.build.revision << " " << c.label;
    }
    EXPECT_EQ(entry(f, r1, "runbsf0"), nullptr);
    EXPECT_EQ(entry(f, r1, "rundebruijn"), nullptr);
    EXPECT_STREQ(entry(f, r1, "runbsf")->label.text, "runbsf               : default   :");
}

// A row that printed one kernel's name and timed another would still compute the right
// checksum: every label must name the function its row calls.
TEST(runlist, every_label_names_the_kernel_it_runs)
{
    const struct {
        KernelFn fn;
        const char* name;
    } kernels[] = {
        {runboolsetandget, "runboolsetandget"}, {runucharsetandget, "runucharsetandget"},
        {runintrinsicsetandget, "runintrinsicsetandget"},
        {runboostsetandget, "runboostsetandget"}, {runstdsetandget, "runstdsetandget"},
        {runfloat, "runfloat"}, {rundouble, "rundouble"}, {runpopcnt, "runpopcnt"},
        {runlin, "runlin"}, {runbsf, "runbsf"}, {runbsf0, "runbsf0"},
        {rundebruijn, "rundebruijn"}, {runboost, "runboost"}, {runlzcnt, "runlzcnt"},
        {runtzcnt, "runtzcnt"}, {rundebruijn_bmi, "rundebruijn_bmi"},
        {runfloat_bmi, "runfloat_bmi"}, {runpopcnt_bmi, "runpopcnt_bmi"},
        {runpopcnt_tbm, "runpopcnt_tbm"},
    };
    // Revision 1 printed other names for these methods.
    const struct {
        const char* name;
        KernelFn fn;
    } older[] = {{"runbsf", runbsf0}, {"rundebruj", rundebruijn}, {"rundebruj_bmi", rundebruijn_bmi}};
    // Walks the whole table and not a selection, so each row is checked whatever flags or build it
    // needs.
    for (size_t k = 0; k < run_list_size; ++k) {
        const run_entry& e = run_list[k];
        const std::string label = name_of(e.label.text);
        // Stays "?" for a kernel missing from the table above, so a new row fails here until its
        // function is added there.
        std::string runs = "?";
        for (const auto& kn : kernels)
            if (kn.fn == e.kernel)
                runs = kn.name;
        bool renamed = false;
        // An old name is accepted only on a row for revision 1 alone and only with its own
        // function. A row shared with revision 3 that printed runbsf and ran runbsf0 would fail.
        for (const auto& o : older)
            renamed |= e.revisions == in_r1 && label == o.name && e.kernel == o.fn;
        EXPECT_TRUE(renamed || runs == label) << "row " << k << " prints " << label << ", runs " << runs;
    }
}

} // namespace
