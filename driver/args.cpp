#include "driver/args.h"

#include <cstring>

void read_args(int argc, char** argv, bool& dotest, bool& dowarmup)
{
    dotest = false;
    dowarmup = true;
    if (argc < 2)
        return;
    if (std::strcmp(argv[1], "-t") == 0)
        dotest = true;
    if (std::strcmp(argv[1], "-n") == 0)
        dowarmup = false;
}
