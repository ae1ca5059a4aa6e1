// The file host on a POSIX system, and how it reads DOS-style names.
//
// `\` and `/` both separate components. `X:` at the start stands for the
// directory the drive map gives drive X (the program takes it from its
// environment); a drive that is not set up is failure 68. A name starting with a separator is taken
// from the host's root, any other from the current directory. Each component is looked up without
// regard to case: the upper-cased spelling itself when it exists, else the entry that matches it
// case-insensitively (the lowest in byte order when several do); a file that does not exist yet is
// created under the upper-cased spelling. A missing directory on the way is failure 76, so 53
// always means "no such file in a directory that exists".
//
// A new version of a file is written beside it as `<name>.NEW-` and six
// characters, and its update lock is `<name>.LCK`, both beside the file that
// a chain of symbolic links ends at. Links are followed only where Linux's
// protected-links rule would follow them (in a directory that others than
// its owner may write to, only a link of this user or of the directory's
// owner); a link the rule refuses is failure 75.
//
// A file whose write permission bits are all clear is read-only, as a DOS file
// with its read-only attribute is: opening it for output is refused with 75 for
// every user, the superuser included.
#pragma once

#include <sys/types.h>

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "textio/clock.h"
#include "textio/file_host.h"

namespace textio {

inline constexpr char kNewVersionMark[] = ".NEW-";

// A lock this process holds: its lock file, and whether the file it locks
// is read only once it is the version the lock file records.
struct HeldLock {
  int fd;
  bool guarded;
};

// The host directories that DOS drive letters stand for.
struct DriveMap {
  std::array<std::string, 26> roots;  // A to Z; empty: not set up
  std::string prefix;                 // the variables they came from, for reports

  // From the variables `prefix` + letter (TALLYON_DRIVE_C=/srv/bbs).
  static DriveMap from_environment(std::string_view prefix);
};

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
  explicit PosixFileHost(DriveMap drives = {}, mode_t umask = process_umask(),
                         ViewGuard guard = {})
      : drives_(std::move(drives)),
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
  void publish(const std::string& path, std::string_view bytes, std::string_view like) override;
  std::string where(std::string_view name) override;

  // The host path a DOS-style name stands for.
  std::string resolve(std::string_view name);

 private:
  std::string find_entry(const std::string& directory, const std::string& component, bool last);
  std::unique_ptr<HostFile> open_path(const std::string& path, Direction direction);
  int open_recorded_version(const std::string& path, int lock_fd);

  DriveMap drives_;
  mode_t umask_;
  ViewGuard guard_;
  HostClock host_clock_;
  Clock& clock_;
  std::map<std::string, HeldLock> locked_;  // by the file the lock is for
  std::map<std::string, std::string> directories_;  // resolved directory components
};

}  // namespace textio
