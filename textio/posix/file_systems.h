// What kind of file system a file is on. A local one (ext4, xfs, tmpfs and
// the like) belongs to this machine alone, and its caches always agree with
// the disk; anything else (NFS, SMB, FUSE, Ceph, 9p) may be shared with other
// machines, whose views of a file can differ for a while. A list said to be
// shared (`--shared`) must be on such a volume, and one whose locks reach
// the other machines: NFS can be mounted with locks kept on one machine
// (nolock, local_lock=posix, local_lock=all), which defeats a lock meant to
// make several machines take turns; the mount table says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "textio/posix/walk.h"

namespace textio::posix {

// Whether the directory open on `fd`, or the file, is on a file system of
// this machine alone (ext4, xfs, btrfs, tmpfs and the like), whose caches
// always agree with the disk; a network or FUSE file system is not.
bool on_local_file_system(int fd);

// Raises 71 unless `dir` is on a file system that several machines share
// and whose locks reach all of them: a mount point that fell back to the
// local disk, or a network mount whose locks stay on this machine, is
// refused before anything is written there.
void require_shared(const Directory& dir);

// For a file just made or opened at `place` (open on `fd`) on a volume said
// to be shared: raises 71 when it is on this machine's own disk after all
// (the volume went away under the program, and its mount point is an empty
// local directory now), with the file removed again when this program
// `made` it.
void require_on_shared_volume(int fd, const Place& place, bool made);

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

}  // namespace textio::posix
