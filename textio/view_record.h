// What a run that updated a file writes down about it in the file's lock
// file, before it gives the lock back: the version it left (its size and a
// hash of its last bytes), or that it removed the file. The next holder of
// the lock compares the file it opens with that record. On one machine they
// always agree; on a network file system a client's caches can show an
// older version even under the lock, and the record is how the door knows.
#pragma once

#include <cstdint>
#include <optional>

namespace textio {

struct ViewRecord {
  bool present = false;  // false: the last run removed the file
  std::uint64_t size = 0;
  std::uint64_t tail_hash = 0;
  bool operator==(const ViewRecord&) const = default;
};

// The record in the lock file open on `lock_fd`, read past the client's
// caches where the file system allows (O_DIRECT); nothing when there is none.
std::optional<ViewRecord> read_view_record(int lock_fd);

// Writes `record` into the lock file and flushes it.
void write_view_record(int lock_fd, const ViewRecord& record);

// The record of the file open on `fd`, as this client sees it.
ViewRecord view_of(int fd);

}  // namespace textio
