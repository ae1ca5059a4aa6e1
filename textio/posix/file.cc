/*
 * Opens host files relative to a directory found beforehand, wraps them as PosixFile, and judges
 * whether a disk file changed while it was in use. The usual path is a Place through open_at or
 * open_for_input to a Descriptor, which opened takes over and sorts by its status. For a disk file
 * that status is kept as at_open_, the baseline held_still compares with later. changed_outside
 * instead relies on the lock descriptor and record that read_under_lock stores, and answers
 * nothing before that call.
 */
#include "textio/posix/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "textio/failure.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/system_call.h"
#include "textio/posix/timed_wait.h"
#include "textio/stop_signals.h"

namespace textio::posix {

void raise_became_link() {
  raise(failure::kAccessDenied, "a symbolic link now, where the file was; not followed");
}

void write_all(int fd, std::string_view bytes) {
  // In pieces a slow disk takes in seconds: a watchdog sees each return,
  // and tells a disk that keeps answering from one that stopped.
  constexpr std::size_t kMostAtOnce = 1 << 17;
  // A write may take less than its piece, so only what was taken is dropped: 300000 bytes go as
  // 131072, 131072 and 37856 when each write is complete.
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMostAtOnce);
    const ssize_t n = unless_stopped([&] { return ::write(fd, bytes.data(), piece); });
    if (n < 0) raise_errno();
    if (n == 0) raise(failure::kDiskFull, "no space left on the disk");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

Descriptor open_at(const Place& place, int flags, mode_t mode) {
  Descriptor fd(::openat(place.dir(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    if (errno == ELOOP) raise_became_link();
    raise_errno();
  }
  return fd;
}

Descriptor append_to(const Place& place) {
  return open_at(place, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
}

Descriptor open_for_input(const Place& place) {
  if (place.type != S_IFIFO) return open_at(place, O_RDONLY | O_NONBLOCK);
  AlarmDuringWait alarm;
  alarm.ring_in(std::chrono::seconds(2));
  // Opened without O_NONBLOCK on purpose: a non-blocking open of a pipe succeeds with no writer,
  // and its reads would then look like end of file. The alarm ends the wait by interrupting the
  // open.
  Descriptor fd(::openat(place.dir(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != EINTR) raise_errno();
    // A stop request interrupts the open just as the alarm does, so it is ruled out before the
    // silent pipe is blamed.
    raise_if_stopped();
    raise(failure::kDeviceIo, "a pipe that nobody wrote to for 2 seconds");
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  return fd;
}

std::unique_ptr<PosixFile> opened(Descriptor fd, const Place& place) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno();
  return opened(std::move(fd), place, st);
}

std::unique_ptr<PosixFile> opened(Descriptor fd, const Place& place, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) raise(failure::kAccessDenied, "a directory, not a file");
  // The place is not passed on here, so path() is empty and held_still has nothing to compare.
  if (!S_ISREG(st.st_mode)) return std::make_unique<PosixFile>(std::move(fd), true);
  return std::make_unique<PosixFile>(std::move(fd), place, st);
}

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool PosixFile::held_still(std::uint64_t end_met_at) {
  if (device_ || !place_) return true;
  const auto size_then = static_cast<std::uint64_t>(at_open_.st_size);
  // With 500 bytes at open, a reader that met the end at 480 saw a different file, even if the
  // size is 500 again now.
  if (end_met_at != kNoEndMet && end_met_at != size_then) return false;
  auto as_opened = [&](const struct stat& now) {
    // The change time is compared too, because a program can set the modification time back.
    return static_cast<std::uint64_t>(now.st_size) == size_then &&
           same_time(now.st_ctim, at_open_.st_ctim) && same_time(now.st_mtim, at_open_.st_mtim);
  };
  struct stat now;
  if (::fstat(fd_.get(), &now) != 0 || !as_opened(now)) return false;
  // A new file put in its place meanwhile is a change too.
  struct stat named;
  return ::fstatat(place_->dir(), place_->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == now.st_dev && named.st_ino == now.st_ino && as_opened(named);
}

std::optional<std::chrono::milliseconds> PosixFile::changed_outside() {
  if (lock_fd_ < 0 || device_) return std::nullopt;
  if (record_ && record_->present && version_of(fd_.get()).same_version(*record_)) {
    return std::nullopt;
  }
  // How long it has been as it is, by the clock its change time was set by
  // (a network volume's server's): the lock file's times set to now, and
  // read back.
  struct stat file, lock;
  if (::fstat(fd_.get(), &file) != 0) raise_errno();
  if (::futimens(lock_fd_, nullptr) != 0 || ::fstat(lock_fd_, &lock) != 0) raise_errno();
  const auto at = [](const timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto since = at(lock.st_ctim) - at(file.st_ctim);
  // A file changed at 10.0 s and a lock file stamped 12.5 s give 2500 ms; a negative difference
  // counts as 0.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      since.count() > 0 ? since : std::chrono::nanoseconds(0));
}

}  // namespace textio::posix
