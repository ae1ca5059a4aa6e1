// Drive maps for tests: drive C: on a scratch directory.
#pragma once

#include <string>

#include "textio/posix/file_host.h"

namespace textio::testing {

// `prefix` names the variables in reports ("drive D: is not set up (PREFIX_D)").
inline posix::DriveMap drive_c(const std::string& root, std::string prefix = "TEST_DRIVE_") {
  posix::DriveMap drives;
  drives.roots['C' - 'A'] = root;
  drives.prefix = std::move(prefix);
  return drives;
}

}  // namespace textio::testing
