#include "textio/posix/processor.h"

#if defined(__x86_64__)
// The C library's header spells its booleans _Bool, which g++ takes in C++
// and clang does not.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#endif

namespace textio::posix {

bool has_avx2_and_popcnt() {
#if defined(__x86_64__)
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
  return false;
#endif
}

bool has_avx2() {
#if defined(__x86_64__)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return false;
#endif
}

}  // namespace textio::posix
