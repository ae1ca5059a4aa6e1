// The version record: what a run that updated a file writes down about it
// in the file's lock file, before it gives the lock back (the version it
// left: its size and a hash of its last bytes; or that it removed the
// file), and the check the next holder of the lock makes with it. On one
// machine they always agree; on a network file system a client's caches can
// show an older version even under the lock, and the record is how a
// program knows: the view is let go and looked at again, for a bounded time,
// longer than such caches live. A file changed after the record was written
// was changed outside the programs (a sysop's edit) and is taken at once; a
// difference that outlasts the bound is taken as it is, and said in the
// system log.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/clock.h"
#include "textio/posix/descriptor.h"
#include "textio/posix/walk.h"

namespace textio::posix {

struct VersionRecord {
  bool present = false;  // false: the last run removed the file
  std::uint64_t size = 0;
  std::uint64_t tail_hash = 0;
  // When the change it records was made, by the file system's own clock: a
  // file changed after that was changed by another program. Unknown in
  // records of older versions.
  std::optional<timespec> written_at;

  // Whether a file seen with this record's size and tail is the version it
  // recorded.
  bool same_version(const VersionRecord& other) const {
    return present == other.present && size == other.size && tail_hash == other.tail_hash;
  }
};

// The record as one line of text: two records are the same change when
// their texts are equal (the time it was written down included).
std::string record_text(const VersionRecord& record);

// The record in the lock file open on `lock_fd`, read past the client's
// caches where the file system allows (O_DIRECT) when `past_caches` (a
// network file system's); nothing when there is none. Every record starts
// with `tag`, the program's own word for its records.
std::optional<VersionRecord> read_version_record(int lock_fd, std::string_view tag,
                                           bool past_caches = true);

// Writes `record` into the lock file, after the change it records, stamped
// with the time the file system's own clock gives the write (the clock every
// machine's view of the file is stamped by too). Not flushed on its own: a
// record lost in a crash costs the next run one wait, never a caller.
void write_version_record(int lock_fd, const VersionRecord& record, std::string_view tag);

// Whether `changed` (a file's change time) is after the record was written.
bool changed_since(const VersionRecord& record, const timespec& changed);

// The record of the file open on `fd`, as this client sees it.
VersionRecord version_of(int fd);

// Opens the file at `place` for reading under its lock, whose record is read
// by `record_fd`: once it is the version recorded, or changed since, or
// after `wait` has run out.
Descriptor open_recorded_version(const Place& place, int record_fd, std::string_view tag,
                                 std::chrono::milliseconds wait, Clock& clock);

}  // namespace textio::posix
