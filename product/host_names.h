// What the programs are called on the host, handed to textio, which names
// no product: the environment variables that map DOS drive letters, the tag
// of the version record in a lock file.
#pragma once

#include "textio/posix/host_program.h"

namespace product {

// TALLYON_DRIVE_C=/srv/bbs stands for drive C:.
inline constexpr char kDriveVariablePrefix[] = "TALLYON_DRIVE_";

// The first word of every version record (what another machine's run reads):
// the word lock files on running boards hold, kept as it was first written.
inline constexpr char kRecordTag[] = "tallyon-view";

// The settings every program of the product starts on the host with.
inline textio::HostSettings host_settings() {
  textio::HostSettings settings;
  settings.drive_variable_prefix = kDriveVariablePrefix;
  settings.record_tag = kRecordTag;
  return settings;
}

}  // namespace product
