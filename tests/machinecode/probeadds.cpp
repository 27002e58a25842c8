// The count of additions a trip of korvel-cycles' probe is credited with (bench/probe.h):
// what its rates are divided by, which probe_code.py holds against the additions the
// probe's loop executes.
#include <cstdio>

#include "bench/probe.h"

int main()
{
    std::printf("%lld\n", static_cast<long long>(probe_adds));
    return 0;
}
