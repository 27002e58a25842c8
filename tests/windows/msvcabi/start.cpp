// Test builds only (toolchain.cmake): the console program's start-up, in place of the
// Microsoft run time's mainCRTStartup. Wine's own start-up code does not run the tables of
// initialisers that the compiler leaves in the .CRT$XI* (C) and .CRT$XC* (C++: the
// constructors of globals, and korvel's AVX check) sections; this does, then calls main
// with the command line and ends the process through exit, which flushes standard output
// and runs the atexit functions.
#include <stdlib.h>

extern "C" {
typedef int(__cdecl* init_fn)(void);
typedef void(__cdecl* ctor_fn)(void);

// The run time's table walkers and command-line parsing (ucrtbase).
__declspec(dllimport) int __cdecl _initterm_e(init_fn* first, init_fn* last);
__declspec(dllimport) void __cdecl _initterm(ctor_fn* first, ctor_fn* last);
__declspec(dllimport) int __cdecl _configure_narrow_argv(int mode);
__declspec(dllimport) int* __cdecl __p___argc(void);
__declspec(dllimport) char*** __cdecl __p___argv(void);
}

// The bounds of the two tables: the linker sorts the sections by the name after the $,
// so A comes before every entry and Z after.
#pragma section(".CRT$XIA", long, read)
#pragma section(".CRT$XIZ", long, read)
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)
__declspec(allocate(".CRT$XIA")) static init_fn xi_first[] = {nullptr};
__declspec(allocate(".CRT$XIZ")) static init_fn xi_last[] = {nullptr};
__declspec(allocate(".CRT$XCA")) static ctor_fn xc_first[] = {nullptr};
__declspec(allocate(".CRT$XCZ")) static ctor_fn xc_last[] = {nullptr};

int main(int argc, char** argv);

extern "C" void korvel_start()
{
    const int unexpanded = 1; // _crt_argv_unexpanded_arguments: no wildcard expansion
    _configure_narrow_argv(unexpanded);
    if (_initterm_e(xi_first, xi_last) != 0)
        exit(255);
    _initterm(xc_first, xc_last);
    exit(main(*__p___argc(), *__p___argv()));
}
