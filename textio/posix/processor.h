#pragma once

namespace textio::posix {

// Whether this processor and the kernel let a program use AVX2 and POPCNT.
// Read from what the C library found when it loaded the program, so that
// asking costs no CPUID of its own: under a hypervisor every CPUID is a
// trap to it, and a small run would pay for a dozen of them.
bool has_avx2_and_popcnt();
bool has_avx2();

}  // namespace textio::posix
