// The one table that turns a POSIX error into the failure number of its cause.
#pragma once

#include <string>

#include "textio/failure.h"

namespace textio {

FailureNumber failure_for_errno(int error);

// The cause in a few words, as the sysop reads it in a log.
std::string reason_for_errno(int error);

// Raises the failure for errno as it stands.
[[noreturn]] void raise_errno();

// Raises the failure for errno as it stands after a read of an open file:
// ENOENT and ESTALE there mean the file was gone from under the descriptor
// (a network file system that opened it lazily), and the failure says so.
[[noreturn]] void raise_read_errno();

}  // namespace textio
