// Drive maps for tests: drive C: on a scratch directory.
#pragma once

#include <string>

#include "product/host_names.h"
#include "textio/posix/file_host.h"

namespace textio::testing {

inline posix::DriveMap drive_c(const std::string& root) {
  posix::DriveMap drives;
  drives.roots['C' - 'A'] = root;
  drives.prefix = product::kDriveVariablePrefix;
  return drives;
}

}  // namespace textio::testing
