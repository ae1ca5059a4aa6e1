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

// Whether `f` is a file gone from under a descriptor that opened it (ENOENT
// or ESTALE where a network file system opened it lazily): worth opening
// again by its name.
bool gone_under_the_reader(const Failure& f);

}  // namespace textio
