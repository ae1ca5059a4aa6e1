// The failure number a piece of code raised, for tests of failing operations.
#pragma once

#include <functional>
#include <string>

#include "textio/failure.h"

namespace textio::testing {

// Runs `body`; the number of the failure it raised, or 0 when it completed.
// With `reason`, what the failure said of its cause goes there.
inline FailureNumber failure_of(const std::function<void()>& body, std::string* reason = nullptr) {
  try {
    body();
  } catch (const Failure& f) {
    if (reason != nullptr) *reason = f.concerning();
    return f.number();
  }
  return 0;
}

}  // namespace textio::testing
