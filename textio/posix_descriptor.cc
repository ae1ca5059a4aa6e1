/*
 * Opens the directory holding a path read-only and fsyncs it, raising errno when either call
 * fails.
 */
#include "textio/posix_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include "textio/host_failures.h"

namespace textio::posix {

void flush_directory_of(const std::string& path) {
  Descriptor dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) raise_errno();
}

}  // namespace textio::posix
