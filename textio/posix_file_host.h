// The file host on a POSIX system: DOS-style names (dos_names.h), the
// protected-links rule (links.h), files read and written in place
// (posix_file.h), new versions put in place by rename (replacement.h), one
// update lock per file (file_locks.h), and the check that a file read under
// its lock is the version the last run left (recorded_view.h).
//
// A new version of a file is written beside it as `<name>.NEW-` and six
// characters, and its update lock is `<name>.LCK`, both beside the file that
// a chain of symbolic links ends at.
//
// A file whose write permission bits are all clear is read-only, as a DOS file
// with its read-only attribute is: opening it for output is refused with 75 for
// every user, the superuser included.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "textio/clock.h"
#include "textio/dos_names.h"
#include "textio/file_host.h"
#include "textio/file_locks.h"

namespace textio {

using posix::kNewVersionMark;

// The permission bits the process's umask takes off new files, read without
// changing it.
mode_t process_umask();

// A write past the file-size limit must fail like a full disk, not kill the
// program: made once, for the process, by its start-up.
void ignore_file_size_signal();

// The guard that keeps a run from reading an older version of a file under
// its lock (view_record.h): how long a run waits for its client to show the
// version the last run recorded before it takes what it sees as a change
// made outside the door, on which file systems it looks, and the clock it
// waits by.
struct ViewGuard {
  std::chrono::milliseconds wait{5000};
  bool on_every_file_system = false;  // else only where caches may disagree
  Clock* clock = nullptr;             // the host's own clock when none is given
};

class PosixFileHost : public FileHost {
 public:
  explicit PosixFileHost(DriveMap drives = {}, mode_t umask = process_umask(), ViewGuard guard = {})
      : names_(std::move(drives)),
        umask_(umask),
        guard_(guard),
        clock_(guard.clock != nullptr ? *guard.clock : host_clock_) {}

  std::unique_ptr<HostFile> open(std::string_view name, Direction direction) override;
  std::unique_ptr<HostFile> open(const NativeName& name, Direction direction) override;
  std::unique_ptr<HostFile> create(std::string_view name) override;
  std::unique_ptr<HostFile> replace(std::string_view name, Replacing replacing) override;
  std::unique_ptr<HostLock> lock(std::string_view name, std::chrono::milliseconds wait) override;
  void remove(std::string_view name) override;
  std::string contents(std::string_view name) override;
  void require_shared(std::string_view name) override;
  void publish(const std::string& path, std::string_view bytes, std::string_view like) override;
  void make_executable(std::string_view name) override;
  std::string where(std::string_view name) override;

  // The host path a DOS-style name stands for.
  std::string resolve(std::string_view name) { return names_.resolve(name); }

 private:
  std::unique_ptr<HostFile> open_path(const std::string& path, Direction direction);

  posix::DosNames names_;
  mode_t umask_;
  ViewGuard guard_;
  HostClock host_clock_;
  Clock& clock_;
  posix::LockTable locks_;
  bool shared_ = false;  // require_shared has passed: files made must be on the volume
};

}  // namespace textio
