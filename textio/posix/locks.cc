#include "textio/posix/locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "textio/failure.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/file_systems.h"
#include "textio/posix/owner.h"
#include "textio/posix/replacement.h"
#include "textio/posix/timed_wait.h"
#include "textio/stop_signals.h"

namespace textio::posix {

namespace {

void wait_for_lock(int fd, std::chrono::milliseconds wait) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &whole) == 0) return;
  if (errno != EACCES && errno != EAGAIN && errno != EINTR) raise_errno();
  // Held by another node: wait for it, blocked in the kernel, so that this
  // run is served the moment the lock comes free.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  AlarmDuringWait alarm;
  for (;;) {
    raise_if_stopped();
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      raise(failure::kFileInUse,
            "held by another node for " + std::to_string(wait.count() / 1000) + " seconds");
    }
    // Woken at the deadline only (a hang-up interrupts the wait by itself).
    // On a FUSE file system every interruption of a lock request is a
    // request the server must answer; woken often, the nodes of a
    // GlusterFS volume were seen left waiting for each other for good.
    alarm.ring_in(left);
    if (::fcntl(fd, F_SETLKW, &whole) == 0) return;
    if (errno != EINTR) raise_errno();
  }
}

// A failure that names the lock file itself, not the file it locks: a lock
// file another user left is what the sysop must look at.
[[noreturn]] void raise_for_lock_file(const Place& lock, FailureNumber number, std::string reason) {
  Failure failure(number, std::move(reason));
  failure.name_file(lock.path);
  throw failure;
}

[[noreturn]] void raise_lock_file_errno(const Place& lock) {
  const int error = errno;
  std::string reason = reason_for_errno(error);
  if (error == EACCES || error == EPERM) {
    struct stat st;
    if (::fstatat(lock.dir(), lock.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      reason += " (owned by " + user_name(st.st_uid) + ")";
    } else {
      reason += " (cannot be made in a directory owned by " +
                user_name(lock.directory->status().st_uid) + ")";
    }
  }
  raise_for_lock_file(lock, failure_for_errno(error), reason);
}

// The lock file itself is never reached through a link. Most runs find it
// there; the first makes it.
Descriptor open_lock_file(const Place& lock, bool& made) {
  for (int tries = 0;; ++tries) {
    made = false;
    int fd = ::openat(lock.dir(), lock.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::openat(lock.dir(), lock.name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      made = fd >= 0;
      if (fd < 0 && errno == EEXIST && tries < 3) continue;  // another node made it just now
    }
    if (fd >= 0) return Descriptor(fd);
    if (errno == ELOOP) {
      raise_for_lock_file(lock, failure::kAccessDenied,
                          "a symbolic link; a lock file is never reached through one");
    }
    raise_lock_file_errno(lock);
  }
}

// The record a run left in the lock file is read by a descriptor opened by
// its name once the lock is held, for direct I/O where the file system has
// it: a network file system's client then asks its server, where a
// descriptor opened before the lock, or the page cache, could be answered
// from the client's own copy of an older record (GlusterFS's quick-read
// does so). It stays open until the lock is given back: closing any
// descriptor of the file would give back the process's lock on it.
Descriptor open_for_the_record(const Place& lock) {
  int fd = ::openat(lock.dir(), lock.name.c_str(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EINVAL) {  // no direct I/O on this file system
    fd = ::openat(lock.dir(), lock.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) raise_lock_file_errno(lock);
  return Descriptor(fd);
}

}  // namespace

// One holder of a lock in the table; the last to go gives the lock back.
class LockTable::Holder : public HostLock {
 public:
  Holder(LockTable& table, std::string key) : table_(table), key_(std::move(key)) {}
  ~Holder() override { table_.let_go(key_); }

 private:
  LockTable& table_;
  std::string key_;
};

namespace {

// A network client that keeps a copy of a small file and trusts its cached
// attributes for it (GlusterFS's quick-read, with md-cache's stat-prefetch)
// answers even a direct-I/O read by a new descriptor from that copy, and
// the record read would be an older one. A change made through the client
// itself makes it drop the copy: a preallocation that keeps the size
// changes neither the size nor a byte of the lock file. Where the file
// system has none, nothing is lost but that.
void forget_copies_of(int lock_fd) { ::fallocate(lock_fd, FALLOC_FL_KEEP_SIZE, 0, 1); }

}  // namespace

std::unique_ptr<HostLock> LockTable::take(const Place& target, std::chrono::milliseconds wait,
                                          bool guard_everywhere, bool shared) {
  std::string key = target.entry_key();
  const auto known = held_.find(key);
  if (known != held_.end()) {
    ++known->second.holders;
    return std::make_unique<Holder>(*this, std::move(key));
  }
  const Place lock = target.beside(target.name + kLockSuffix);
  bool made = false;
  Descriptor fd = open_lock_file(lock, made);
  // Nor is it a second name of another file: the record written into it
  // would overwrite that file.
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno();
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    raise_for_lock_file(lock, failure::kAccessDenied,
                        "not a plain file of its own (a hard link or a device)");
  }
  if (shared) require_on_shared_volume(fd.get(), lock, made);
  wait_for_lock(fd.get(), wait);
  // The directory is listed once the lock is held. On a network file
  // system that is what makes the client look again at every name there,
  // the file and its lock file among them: GlusterFS's client, which may
  // answer reads of a small file from a copy it took earlier, drops the
  // copy of a file the listing shows changed. The listing also removes the
  // new versions that runs killed while writing them left beside the
  // target: only the holder of its lock writes one, so every one there now
  // was abandoned.
  remove_abandoned_versions(target);
  // Where caches always agree (a local disk) the view needs no check; the
  // record is still written, for machines that mount the same directory.
  const bool guarded = guard_everywhere || !on_local_file_system(fd.get());
  if (guarded) forget_copies_of(fd.get());
  Descriptor record_fd = guarded ? open_for_the_record(lock) : Descriptor(-1);
  HeldLock held{fd.get(), guarded, record_fd.get(), std::nullopt};
  held_.emplace(key, Entry{std::move(fd), std::move(record_fd), held, 1});
  return std::make_unique<Holder>(*this, std::move(key));
}

const HeldLock* LockTable::find(const Place& target) const {
  const auto known = held_.find(target.entry_key());
  return known == held_.end() ? nullptr : &known->second.held;
}

void LockTable::let_go(const std::string& key) {
  const auto known = held_.find(key);
  if (known != held_.end() && --known->second.holders == 0) held_.erase(known);
}

}  // namespace textio::posix
