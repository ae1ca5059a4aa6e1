// The door's own failure numbers, besides textio's (failure.h).
#pragma once

#include "textio/failure.h"

namespace product::failure {

// A drop file that names no caller: there is nobody to list.
inline constexpr textio::FailureNumber kNoCaller = 65;
// A file another program kept changing while it was read: what was read may
// be a mixture of versions, and nothing is made of it.
inline constexpr textio::FailureNumber kChangedWhileRead = 69;

}  // namespace product::failure
