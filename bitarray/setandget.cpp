// Each kernel obtains a cleared container, sets bits 0 .. vn-1, reads them back, and
// releases the container, all inside the timed call: the figure per bit includes the
// allocation, the clearing and the release.
#include "bitarray/setandget.h"

#include <bitset>
#include <cstdlib>

#include <boost/dynamic_bitset.hpp>

#include "base/config.h"
#include "base/opaque.h"
#include "bitarray/alloc.h"
#include "bitarray/bittest.h"

int64_t runboolsetandget(int32_t vn)
{
    int32_t sum = 0;
    bool* bitset = static_cast<bool*>(kernel_calloc(vn, 1, "runboolsetandget"));
    for (int32_t i = 0; i < vn; ++i)
        bitset[i] = true;
    publish(bitset);
    for (int32_t i = 0; i < vn; ++i)
        sum += bitset[i] ? 1 : 0;
    std::free(bitset);
    return sum;
}

int64_t runucharsetandget(int32_t vn)
{
    int32_t sum = 0;
    unsigned char* bitset = static_cast<unsigned char*>(kernel_calloc(vn, 1, "runucharsetandget"));
    for (int32_t i = 0; i < vn; ++i)
        bitset[i] = 1;
    publish(bitset);
    for (int32_t i = 0; i < vn; ++i)
        sum += bitset[i];
    std::free(bitset);
    return sum;
}

// Enough words for vn bits, rounded up: BTS sets bit vn-1 in word (vn-1)/64. At the
// builds' counts, multiples of 64, that is exactly vn/64 words.
int64_t runintrinsicsetandget(int32_t vn)
{
    int32_t sum = 0;
    const int64_t words = (static_cast<int64_t>(vn) + 63) / 64;
    uint64_t* bitset = static_cast<uint64_t*>(kernel_calloc(words, 8, "runintrinsicsetandget"));
    for (int32_t i = 0; i < vn; ++i)
        bts_mem(bitset, i);
    for (int32_t i = 0; i < vn; ++i)
        sum += bt_mem(bitset, i);
    std::free(bitset);
    return sum;
}

// 32-bit blocks on every platform: where unsigned long is 64 bits wide the default block
// would halve the number of blocks and change what is measured. Each set gets an index
// the optimiser cannot relate to the previous one: Clang 19 otherwise sets two bits with
// one OR of the mask 3, and the figure would be half a set per bit.
int64_t runboostsetandget(int32_t vn)
{
    int32_t sum = 0;
    boost::dynamic_bitset<uint32_t> x(vn);
    for (int32_t i = 0; i < vn; ++i)
        x[conceal(i)] = 1;
    publish(&x);
    for (int32_t i = 0; i < vn; ++i)
        sum += x[i] ? 1 : 0;
    return sum;
}

// libstdc++'s operator[] does not test the index, so set() and test() are called
// directly: both compare i with the size and throw std::out_of_range, and the timed loops
// carry that one bounds test per set and per read. The index each call gets is concealed
// from the optimiser: otherwise GCC carries what the set pass proved (every i below vn
// passed the test) into the read pass and drops the test there, and Clang tests once
// before a pass, or once per two bits, instead of once per bit. The two compilers would
// time different work under one label. Concealing costs no instruction.
int64_t runstdsetandget(int32_t vn)
{
    int32_t sum = 0;
    std::bitset<element_count> x;
    for (int32_t i = 0; i < vn; ++i)
        x.set(conceal(i));
    publish(&x);
    for (int32_t i = 0; i < vn; ++i)
        sum += x.test(conceal(i)) ? 1 : 0;
    return sum;
}
