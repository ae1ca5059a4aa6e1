#include "textio/file_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "textio/failure.h"
#include "textio/host_failures.h"
#include "textio/stop_signals.h"
#include "textio/timed_wait.h"
#include "textio/view_record.h"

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

}  // namespace

void remove_abandoned_versions(const std::string& target) {
  const std::string directory = directory_of(target);
  const std::string::size_type slash = target.rfind('/');
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + kNewVersionMark;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

namespace {

// The record a run left in the lock file is read by a descriptor opened by
// its name once the lock is held, for direct I/O where the file system has
// it: a network file system's client then asks its server, where a
// descriptor opened before the lock, or the page cache, could be answered
// from the client's own copy of an older record (GlusterFS's quick-read
// does so). It stays open until the lock is given back: closing any
// descriptor of the file would give back the process's lock on it.
Descriptor open_for_the_record(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EINVAL) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) raise_errno();  // (EINVAL: no direct I/O on this file system)
  return Descriptor(fd);
}

}  // namespace

// One holder of a lock in the table; the last to go gives the lock back.
class LockTable::Holder : public HostLock {
 public:
  Holder(LockTable& table, std::string target) : table_(table), target_(std::move(target)) {}
  ~Holder() override { table_.let_go(target_); }

 private:
  LockTable& table_;
  std::string target_;
};

std::unique_ptr<HostLock> LockTable::take(const std::string& target, std::chrono::milliseconds wait,
                                          bool guard_everywhere, bool shared) {
  const auto known = held_.find(target);
  if (known != held_.end()) {
    ++known->second.holders;
    return std::make_unique<Holder>(*this, target);
  }
  // The lock file itself is never reached through a link.
  const std::string path = target + ".LCK";
  struct stat there;
  const bool made = ::lstat(path.c_str(), &there) != 0;
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == ELOOP) raise(failure::kAccessDenied, "the lock file " + path + " is a link");
    raise_errno();
  }
  // Nor is it a second name of another file: the record written into it
  // would overwrite that file.
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno();
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    raise(failure::kAccessDenied,
          "the lock file " + path + " is not a plain file of its own (a hard link or a device)");
  }
  if (shared) require_on_shared_volume(fd.get(), path, made);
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
  Descriptor record_fd = guarded ? open_for_the_record(path) : Descriptor(-1);
  HeldLock held{fd.get(), guarded, record_fd.get()};
  held_.emplace(target, Entry{std::move(fd), std::move(record_fd), held, 1});
  return std::make_unique<Holder>(*this, target);
}

const HeldLock* LockTable::find(const std::string& target) const {
  const auto known = held_.find(target);
  return known == held_.end() ? nullptr : &known->second.held;
}

void LockTable::let_go(const std::string& target) {
  const auto known = held_.find(target);
  if (known != held_.end() && --known->second.holders == 0) held_.erase(known);
}

}  // namespace textio::posix
