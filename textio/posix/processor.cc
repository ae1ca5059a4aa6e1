#include "textio/posix/processor.h"

#if defined(__x86_64__)
#include <sys/platform/x86.h>
#endif

namespace textio::posix {

bool has_avx2_and_popcnt() {
#if defined(__x86_64__)
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
  return false;
#endif
}

}  // namespace textio::posix
