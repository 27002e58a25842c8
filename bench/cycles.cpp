// korvel-cycles: TSC ticks per core cycle on the processor it runs on, the figure that
// turns korvel's Clocks into core cycles.
//
//   korvel-cycles                ticks_per_cycle 0.7712
//   korvel-cycles --chain imul   cycles_per_link 3.00
//   korvel-cycles --probe        ticks_per_cycle 0.7712
//                                probe_adds_per_tick 7.52
//                                probe_best_adds_per_tick 7.61
//
// Ticks per cycle is the TSC ticks one link of a chain of dependent 64-bit register
// additions takes (bench/chain.h), one core cycle each. --chain NAME times the chain NAME
// (add or imul) the same way, interleaved with the additions, and prints its ticks per
// link divided by theirs: the latency of its instruction in core cycles as this
// calibration sees it. A chain of known other latency coming out at that latency is how
// the calibration is checked (IMUL: 3 cycles).
//
// --probe times, beside the chain and interleaved with it, what the core can issue
// (bench/probe.h: independent additions) and prints their rate in additions per TSC tick
// over the probe's whole time (every repetition's ticks summed, so that time another task
// took on this processor counts), then the rate of its fastest repetition. A core shared
// with other work shows in the first, and in neither the chain nor the load counters when
// the work is on the core's other thread, outside this machine. korvel-compare runs it
// before and after each run.
//
// It pins itself to the lowest processor it may use, as the korvel programs do, so that
// `taskset -c N korvel-cycles` measures the processor `taskset -c N korvel-MSAVX` runs on.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/chain.h"
#include "bench/probe.h"
#include "measure/os.h"

namespace {

// One repetition of the additions is 50 million links, some 15 ms at 3.3 GHz: about as
// long as one call of a fast kernel (runlzcnt's 2^24 words take 5 ms, runlin's 200 ms).
// The core's clock moves by several per cent from one millisecond to the next on a
// shared machine; a repetition that long averages over that as a kernel's call does, and
// the minimum over the repetitions is the chain's cost at the best clock a call of that
// length met, as korvel's figure is the fastest of its calls. The two counter readings
// and the loop's entry are lost in it.
const int64_t trips = 500000;
const int warmup = 3;
const int repetitions = 20;

typedef uint64_t (*chain_fn)(int64_t trips);

struct chain {
    const char* name;
    chain_fn ticks;
};

const chain chains[] = {
    {"add", add_chain_ticks},
    {"imul", imul_chain_ticks},
};

const chain* find_chain(const char* name)
{
    for (const chain& c : chains)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

void usage(std::FILE* f)
{
    std::fprintf(f,
                 "usage: korvel-cycles [--chain add|imul | --probe]\n"
                 "  without arguments: TSC ticks per core cycle on the lowest processor this\n"
                 "  program may use, from a chain of dependent additions (ticks_per_cycle T)\n"
                 "  --chain NAME: the chain NAME timed the same way, in core cycles per link\n"
                 "  (cycles_per_link C): 1 for add, 3 for imul where the calibration holds\n"
                 "  --probe: also independent additions per TSC tick over the whole probe\n"
                 "  (probe_adds_per_tick R) and in its fastest repetition\n"
                 "  (probe_best_adds_per_tick B): what the core can issue\n");
}

uint64_t lower(uint64_t a, uint64_t b)
{
    return b < a ? b : a;
}

} // namespace

int main(int argc, char** argv)
{
    const chain* other = nullptr;
    bool probe = false;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--probe") == 0) {
        probe = true;
    } else if (argc == 3 && std::strcmp(argv[1], "--chain") == 0) {
        other = find_chain(argv[2]);
        if (other == nullptr) {
            std::fprintf(stderr, "korvel-cycles: no chain %s\n", argv[2]);
            usage(stderr);
            return 2;
        }
    } else if (argc != 1) {
        usage(stderr);
        return 2;
    }

    pin_first_processor();
    raise_priority_class();
    // The core may come out of a lower clock: the first repetitions bring it to the one a
    // running benchmark sees, and are not counted.
    for (int r = 0; r < warmup; ++r)
        add_chain_ticks(trips);
    // The other chain's repetitions alternate with the additions', so that both meet the
    // same clock; their minima are compared.
    uint64_t add = UINT64_MAX, link = UINT64_MAX, issue = UINT64_MAX, issued = 0;
    for (int r = 0; r < repetitions; ++r) {
        add = lower(add, add_chain_ticks(trips));
        if (other != nullptr)
            link = lower(link, other->ticks(trips));
        if (probe) {
            const uint64_t t = probe_ticks(trips);
            issue = lower(issue, t);
            issued += t;
        }
    }
    const double links = static_cast<double>(trips) * chain_links;
    const double tpc = static_cast<double>(add) / links;
    if (other == nullptr)
        std::printf("ticks_per_cycle %.4f\n", tpc);
    else
        std::printf("cycles_per_link %.2f\n", static_cast<double>(link) / links / tpc);
    if (probe) {
        const double adds = static_cast<double>(trips) * probe_adds;
        std::printf("probe_adds_per_tick %.3f\n",
                    adds * repetitions / static_cast<double>(issued));
        std::printf("probe_best_adds_per_tick %.3f\n", adds / static_cast<double>(issue));
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "korvel-cycles: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
