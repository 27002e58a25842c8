// Prints the compiled registry of kernels, one line per row with its fields separated by
// |, for tests/registry_test.py to hold the Python tools' reading of driver/kernels.def
// against: what the compiler made of each row is the truth.
#include <cstdio>

#include "driver/registry.h"

#define LOOP_KERNEL(name, method, ...) #method,
#define KERNEL(name, ...) "",
const char* const methods[] = {
#include "driver/kernels.def"
};

int main()
{
    for (size_t k = 0; k < kernel_rows_size; ++k) {
        const kernel_row& r = kernel_rows[k];
        std::printf("%s|%s|%d|%d|%s|%d|%d|%d|%d|%d|%s|%s|%d\n", r.name, methods[k], r.family,
                    r.revisions, r.r1_name, r.when, r.build, r.extra, r.column.group,
                    r.column.place, r.named, r.forbidden, r.table);
    }
    return 0;
}
