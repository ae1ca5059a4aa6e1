// The update locks a program holds: one lock per file, on `<file>.LCK` beside
// the file that a chain of links ends at, whatever name reached it, kept in
// a table keyed by that file's place. Taking a lock this program holds
// already shares it, so that letting one name go never drops the lock that
// another name still holds (closing any descriptor of a file gives back
// every POSIX lock the process has on it).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "textio/files/host.h"
#include "textio/posix/descriptor.h"
#include "textio/posix/walk.h"

namespace textio::posix {

inline constexpr char kLockSuffix[] = ".LCK";

// A lock held: its lock file, and whether the file it locks is read only
// once it is the version the lock file records (version_record.h); if so,
// the descriptor that record is read by.
struct HeldLock {
  int fd;
  bool guarded;
  int record_fd = -1;
  // The file as this program last opened it to read, under the lock: a new
  // version goes in its place only while it is still so (replacement.h).
  mutable std::optional<struct stat> read_as;
};

class LockTable {
 public:
  LockTable() = default;
  LockTable(const LockTable&) = delete;
  LockTable& operator=(const LockTable&) = delete;

  // Takes the lock of the file at `target`, waiting up to `wait` for another
  // process that holds it (70 after that), then lists the target's
  // directory: a network file system's client looks again at every name
  // there, and the new versions that killed runs left beside the target are
  // removed. `guard_everywhere`: the view is checked on every file system,
  // not only on those whose caches may disagree. `shared`: the target is
  // said to be on a shared volume, and a lock file that would be on this
  // machine's own disk is refused (71). A lock file that cannot be opened is
  // named in the failure, with its owner where access was denied.
  std::unique_ptr<HostLock> take(const Place& target, std::chrono::milliseconds wait,
                                 bool guard_everywhere, bool shared = false);

  // The lock held on the file at `target`, or nothing.
  const HeldLock* find(const Place& target) const;
  bool empty() const { return held_.empty(); }

 private:
  class Holder;
  struct Entry {
    Descriptor fd;
    Descriptor record_fd;
    HeldLock held;
    int holders;
  };
  void let_go(const std::string& key);

  std::map<std::string, Entry> held_;
};

}  // namespace textio::posix
