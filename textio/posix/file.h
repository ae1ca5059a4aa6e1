// A file of the host opened for reading or writing in place: a disk file,
// read at a position as the program asks (the file layer reads it a large
// block at a time), or a device or pipe, read and written as the program
// asks, and never waited on for long. Every file is opened at the place a
// walk found for it (walk.h), relative to its directory, never through a
// link that has appeared there since.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "textio/clock.h"
#include "textio/failure.h"
#include "textio/files/host.h"
#include "textio/posix/descriptor.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/system_call.h"
#include "textio/posix/version_record.h"
#include "textio/posix/walk.h"
#include "textio/stop_signals.h"

namespace textio::posix {

// A regular file whose write permission bits are all clear: read-only, as a
// DOS file with its read-only attribute is, for every user.
inline bool read_only(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A name the walk found a file at is a symbolic link now: 75, nothing followed.
[[noreturn]] void raise_became_link();

// Opens the file at `place` to add to its end, made where it is not there,
// without blocking: a log.
Descriptor append_to(const Place& place);

// Writes all of `bytes` at the position; a full disk is 61.
void write_all(int fd, std::string_view bytes);

class PosixFile : public HostFile {
 public:
  PosixFile(Descriptor fd, bool device) : fd_(std::move(fd)), device_(device) {}
  // A disk file opened at `place`, as `at_open` found it.
  PosixFile(Descriptor fd, Place place, const struct stat& at_open)
      : fd_(std::move(fd)), device_(false), place_(std::move(place)), at_open_(at_open) {}

  bool is_device() const override { return device_; }
  std::string path() const override { return place_ ? place_->path : std::string(); }
  std::uint64_t size_at_open() const override {
    return device_ ? 0 : static_cast<std::uint64_t>(at_open_.st_size);
  }

  std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = unless_stopped([&] {
        return device_ ? ::read(fd_.get(), buffer, size)
                       : ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
      });
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EAGAIN || !device_) raise_read_errno();
      wait_for_input();
    }
  }

  std::size_t write(std::string_view bytes) override {
    const ssize_t n =
        unless_stopped([&] { return ::write(fd_.get(), bytes.data(), bytes.size()); });
    if (n < 0) raise_errno();
    return static_cast<std::size_t>(n);
  }

  void cut(std::uint64_t length) override {
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) raise_errno();
    if (::lseek(fd_.get(), static_cast<off_t>(length), SEEK_SET) < 0) raise_errno();
  }

  bool held_still(std::uint64_t end_met_at) override;

  // The file is read under its lock, whose lock file is open on `lock_fd`
  // and whose last holder recorded `record` (nothing: no record there).
  void read_under_lock(int lock_fd, std::optional<VersionRecord> record) {
    lock_fd_ = lock_fd;
    record_ = std::move(record);
  }
  std::optional<std::chrono::milliseconds> changed_outside() override;

  void close() override {
    if (::close(fd_.release()) != 0) raise_errno();
  }

 protected:
  Descriptor fd_;
  bool device_;
  std::optional<Place> place_;  // of a disk file: where its name can be looked at again
  struct stat at_open_ {};
  int lock_fd_ = -1;  // read under its lock: the lock file
  std::optional<VersionRecord> record_;

 private:
  // A pipe or device that gives nothing for this long has failed: no read
  // waits for ever while the program holds a lock.
  static constexpr int kDeviceWaitMs = 2000;

  void wait_for_input() {
    pollfd ready{fd_.get(), POLLIN, 0};
    const int n = unless_stopped([&] { return ::poll(&ready, 1, kDeviceWaitMs); });
    if (n == 0) raise(failure::kDeviceIo, "gave nothing to read for 2 seconds");
    if (n < 0) raise_errno();
  }
};

// Opens the file at `place` for reading without ever waiting for long: a
// named pipe waits for its writer two seconds at most, and pipes and
// devices are read without blocking (PosixFile::read waits for their bytes,
// bounded too).
Descriptor open_for_input(const Place& place);

// Opens the file at `place` with `flags` (O_NOFOLLOW and O_CLOEXEC added),
// raising the failure of its cause.
Descriptor open_at(const Place& place, int flags, mode_t mode = 0);

// The host file for a descriptor just opened at `place`: a device or pipe,
// or a disk file; with `st`, its status, taken just now.
std::unique_ptr<PosixFile> opened(Descriptor fd, const Place& place);
std::unique_ptr<PosixFile> opened(Descriptor fd, const Place& place, const struct stat& st);

}  // namespace textio::posix
