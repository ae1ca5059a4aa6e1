// The one table that turns a POSIX error into the failure number of its cause.
#pragma once

#include "textio/failure.h"

namespace textio {

FailureNumber failure_for_errno(int error);

// Raises the failure for errno as it stands.
[[noreturn]] void raise_errno();

}  // namespace textio
