#include <gtest/gtest.h>

#include <vector>

#include "driver/args.h"

namespace {

struct args_case {
    std::vector<const char*> argv; // after the program name
    bool dotest;
    bool dowarmup;
};

TEST(args, only_the_whole_first_argument_counts)
{
    const args_case cases[] = {
        {{}, false, true},
        {{"-t"}, true, true},
        {{"-n"}, false, false},
        {{"-t1"}, false, true},
        {{"-n "}, false, true},
        {{"-T"}, false, true},
        {{"-N"}, false, true},
        {{"--t"}, false, true},
        {{"t"}, false, true},
        {{""}, false, true},
        {{"-n", "-t"}, false, false},
        {{"-t", "-n"}, true, true},
        {{"x", "-t"}, false, true},
    };
    for (const args_case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("korvel")};
        for (const char* a : c.argv)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        bool dotest = !c.dotest, dowarmup = !c.dowarmup;
        read_args(static_cast<int>(argv.size() - 1), argv.data(), dotest, dowarmup);
        const char* first = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_EQ(dotest, c.dotest) << "first argument " << first;
        EXPECT_EQ(dowarmup, c.dowarmup) << "first argument " << first;
    }
}

} // namespace
