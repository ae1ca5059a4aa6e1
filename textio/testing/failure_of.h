// The failure number a piece of code raised, for tests of failing operations.
#pragma once

#include <functional>

#include "textio/failure.h"

namespace textio::testing {

// Runs `body`; the number of the failure it raised, or 0 when it completed.
inline FailureNumber failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const Failure& f) {
    return f.number();
  }
  return 0;
}

}  // namespace textio::testing
