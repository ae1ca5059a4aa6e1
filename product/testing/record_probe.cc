// Takes the update lock of a file as the door does, on a network file
// system, and prints the view record it reads under it: "SIZE HASH" as the
// lock file holds them, "removed", or "none". A test that runs the door on
// one client and this on another compares the output with the record on
// the server: a record read under the lock is the one the last holder left,
// whatever the client has cached.
//   record_probe FILE
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "product/host_names.h"
#include "textio/failure.h"
#include "textio/posix/locks.h"
#include "textio/posix/version_record.h"
#include "textio/posix/walk.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: record_probe FILE\n");
    return 2;
  }
  try {
    textio::posix::Walker walker;
    const textio::posix::Place& file = walker.walk(argv[1], textio::posix::Spelling::kNative);
    textio::posix::LockTable locks;
    const auto lock = locks.take(file, std::chrono::seconds(10), false);
    const textio::posix::HeldLock* held = locks.find(file);
    if (held == nullptr || !held->guarded) {
      std::fprintf(stderr, "record_probe: %s is on a local disk: no record is read there\n",
                   argv[1]);
      return 2;
    }
    const std::optional<textio::posix::VersionRecord> record =
        textio::posix::read_version_record(held->record_fd, product::kRecordTag);
    if (!record) {
      std::puts("none");
    } else if (!record->present) {
      std::puts("removed");
    } else {
      std::printf("%" PRIu64 " %016" PRIx64 "\n", record->size, record->tail_hash);
    }
  } catch (const textio::Failure& f) {
    std::fprintf(stderr, "record_probe: %s: failure %d: %s\n", argv[1], f.number(),
                 f.concerning().c_str());
    return 1;
  }
  return 0;
}
