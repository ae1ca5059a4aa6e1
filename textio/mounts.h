// What the mount table says about the file system a path is on: whether its
// locks reach the other machines that mount it. NFS can be mounted with
// locks kept on one machine (nolock, local_lock=posix, local_lock=all), which
// defeats a lock meant to make several machines take turns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace textio {

// For one line of /proc/self/mountinfo: the mount point, the file system
// type, and the option that keeps its locks on this machine, if any.
struct MountLine {
  std::string mount_point;
  std::string type;
  std::optional<std::string> local_locks;
};
std::optional<MountLine> parse_mount_line(std::string_view line);

// The mount that `path` (absolute, links resolved) is on, from the table in
// `mountinfo` (the contents of /proc/self/mountinfo).
std::optional<MountLine> mount_of(std::string_view path, std::string_view mountinfo);

}  // namespace textio
