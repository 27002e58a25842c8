// The check that an AVX build may run here (measure/avxguard.cpp runs it before anything
// else of the program).
#pragma once

#include <cstdint>

// Whether code with AVX encodings may run, from CPUID leaf 1 ECX and XCR0: the processor
// has AVX (bit 28), the system uses XSAVE (bit 27) and saves both the XMM and the YMM
// registers on a context switch (XCR0 bits 1 and 2).
bool avx_state_usable(uint32_t leaf1ecx, uint64_t xcr0);
