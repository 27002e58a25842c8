#include "bitarray/alloc.h"

#include <cstdio>
#include <cstdlib>

void* kernel_calloc(size_t n, size_t size, const char* kernel)
{
    void* p = std::calloc(n, size);
    if (p == nullptr && n != 0 && size != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "korvel: %s: cannot allocate %llu bytes\n", kernel,
                     static_cast<unsigned long long>(n) * static_cast<unsigned long long>(size));
        std::exit(1);
    }
    return p;
}
