// Linked into a copy of the small korvel-MSAVX in place of the library's operator new:
// every request of 256 bytes or more throws std::bad_alloc, as the library's own does
// when the memory is not there. In korvel only runboostsetandget asks for that much
// through operator new (its blocks, vn / 8 bytes: 512 at the small count); the test words'
// bitsets take 8 bytes each, and the other kernels' arrays come from calloc. So the run
// reaches that kernel and its dynamic_bitset cannot allocate its blocks.
#include <cstdlib>
#include <new>

void* operator new(std::size_t n)
{
    if (n < 256) {
        if (void* p = std::malloc(n != 0 ? n : 1))
            return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
