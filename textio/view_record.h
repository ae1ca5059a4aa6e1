// What a run that updated a file writes down about it in the file's lock
// file, before it gives the lock back: the version it left (its size and a
// hash of its last bytes), or that it removed the file. The next holder of
// the lock compares the file it opens with that record. On one machine they
// always agree; on a network file system a client's caches can show an
// older version even under the lock, and the record is how the door knows.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace textio {

struct ViewRecord {
  bool present = false;  // false: the last run removed the file
  std::uint64_t size = 0;
  std::uint64_t tail_hash = 0;
  // When the change it records was made, by the file system's own clock: a
  // file changed after that was changed outside the door. Unknown in records
  // of older versions of the door.
  std::optional<timespec> written_at;

  // Whether a file seen with this record's size and tail is the version it
  // recorded.
  bool same_version(const ViewRecord& other) const {
    return present == other.present && size == other.size && tail_hash == other.tail_hash;
  }
};

// The record in the lock file open on `lock_fd`, read past the client's
// caches where the file system allows (O_DIRECT); nothing when there is none.
std::optional<ViewRecord> read_view_record(int lock_fd);

// Writes `record` into the lock file, after the change it records, stamped
// with the time the file system's own clock gives the write (the clock every
// machine's view of the file is stamped by too). Not flushed on its own: a
// record lost in a crash costs the next run one wait, never a caller.
void write_view_record(int lock_fd, const ViewRecord& record);

// Whether `changed` (a file's change time) is after the record was written.
bool changed_since(const ViewRecord& record, const timespec& changed);

// Whether the directory open on `fd`, or the file, is on a file system of
// this machine alone (ext4, xfs, btrfs, tmpfs and the like), whose caches
// always agree with the disk; a network or FUSE file system is not.
bool on_local_file_system(int fd);

// For a file at `path` (open on `fd`) on a volume said to be shared:
// raises 71 when it is on this machine's own disk after all (the volume went
// away under the program, and its mount point is an empty local directory
// now), with the file removed again when this program `made` it.
void require_on_shared_volume(int fd, const std::string& path, bool made);

// The record of the file open on `fd`, as this client sees it.
ViewRecord view_of(int fd);

}  // namespace textio
