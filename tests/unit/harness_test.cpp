#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "measure/harness.h"

namespace {

const char* label = "runtzcnt             : default   :";

std::string line(int64_t tdmin, int64_t dmin, int64_t freq, int64_t res, int32_t count = 1 << 24)
{
    char buf[256];
    result_line(buf, sizeof buf, label, tdmin, dmin, freq, res, count);
    return buf;
}

TEST(harness, result_line_formats)
{
    struct {
        int64_t tdmin, dmin, freq, res;
        int32_t count;
        const char* tail; // everything after the label and its blank
    } cases[] = {
        {50331648, 8388608, 10000000, 2016, 1 << 24, "3.00 Clocks 50.000000 ns 2016.000000\n"},
        {50331648, 8388608, 10000000, -5, 1 << 24, "3.00 Clocks 50.000000 ns -5.000000\n"},
        {int64_t{1234} << 24, 1 << 24, 1000000000, 0, 1 << 24, "1234.00 Clocks 1.000000 ns 0.000000\n"},
        {int64_t{1} << 23, 1 << 23, 1000000000, 528482304, 1 << 24, "0.50 Clocks 0.500000 ns 528482304.000000\n"},
        {3 << 20, 1 << 20, 1000000000, 1048576, 1 << 20, "3.00 Clocks 1.000000 ns 1048576.000000\n"},
        // The ns figure is dmin / count / frequency * 1e9, in doubles and in that order.
        // Multiplying by 1e9 before dividing by the frequency prints ...442.832031 here;
        // with a count that is no power of two, every other order prints
        // 158023743082686185472.000000.
        {0, 1398718974982464983, 10000000, 0, 1 << 24,
         "0.00 Clocks 8337014764442.831055 ns 0.000000\n"},
        {0, 3974600860163762345, 8383974, 0, 3,
         "0.00 Clocks 158023743082686152704.000000 ns 0.000000\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(c.tdmin, c.dmin, c.freq, c.res, c.count), std::string(label) + " " + c.tail);
}

TEST(harness, clocks_start_in_column_36)
{
    const std::string s = line(50331648, 8388608, 10000000, 2016);
    EXPECT_EQ(s.find("3.00"), 35u); // column 36, counted from 1
    const std::string wide = line(int64_t{100} << 24, 8388608, 10000000, 2016);
    EXPECT_EQ(wide.substr(35, 6), "100.00");
}

// The harness itself, with a kernel whose results differ from call to call.
int calls = 0;
int32_t seen_vn = 0;
int64_t counting_kernel(int32_t vn)
{
    seen_vn = vn;
    return ++calls;
}

TEST(harness, measure_calls_100_times_and_prints_the_last_checksum)
{
    calls = 0;
    testing::internal::CaptureStdout();
    measure(counting_kernel, label);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 100);
    EXPECT_EQ(seen_vn, 1 << 24);
    ASSERT_EQ(out.compare(0, 35, std::string(label) + " "), 0) << out;
    EXPECT_NE(out.find(" Clocks "), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 12), " 100.000000\n") << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

} // namespace
