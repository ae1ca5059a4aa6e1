// The file host on a POSIX system. Every name is walked once (walk.h) and
// every step on its file works relative to the directory the walk ended in:
// files read and written in place (file.h), new versions put in place by
// rename (replacement.h), one update lock per file (locks.h), and the check
// that a file read under its lock is the version the last run left
// (version_record.h). Run by root, a program asked to can act as the owner
// of the board it works in (owner.h).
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

#include <atomic>
#include <string>
#include <string_view>

#include "textio/files/host.h"
#include "textio/posix/descriptor.h"
#include "textio/posix/host_clock.h"
#include "textio/posix/locks.h"
#include "textio/posix/owner.h"
#include "textio/posix/walk.h"

namespace textio::posix {

// The permission bits the process's umask takes off new files, read without
// changing it.
mode_t process_umask();

// The same, read the cheap way, by setting it and setting it back: for a
// program's start, before it has a thread that might make a file meanwhile.
mode_t umask_before_threads();

// A write past the file-size limit must fail like a full disk, not kill the
// program: made once, for the process, by its start-up.
void ignore_file_size_signal();

// The guard that keeps a run from reading an older version of a file under
// its lock (version_record.h): how long a run waits for its client to show
// the version the last run recorded before it takes what it sees as a
// change made by another program, on which file systems it looks, and the
// clock it waits by.
struct VersionGuard {
  std::chrono::milliseconds wait{5000};
  // The first word of every version record: the program's own.
  std::string record_tag = "version";
  bool on_every_file_system = false;  // else only where caches may disagree
  Clock* clock = nullptr;             // the host's own clock when none is given
};

// What a program may do with the files it reaches.
struct HostRules {
  // Run by root, the program acts as the owner of the board it works in
  // (owner.h): for programs that write where a board's files say.
  bool act_as_owner = false;
  // Only a plain file is read: a pipe, a device or a socket at a name the
  // program reads is refused (75) as it is opened, never waited on or read
  // without end. For a program that reads each of its files whole.
  bool plain_inputs_only = false;
};

class PosixFileHost : public FileHost {
 public:
  explicit PosixFileHost(DriveMap drives = {}, mode_t umask = process_umask(),
                         VersionGuard guard = {}, HostRules rules = {})
      : owner_(rules.act_as_owner),
        walker_(std::move(drives), &owner_),
        umask_(umask),
        guard_(guard),
        plain_inputs_only_(rules.plain_inputs_only),
        clock_(guard.clock != nullptr ? *guard.clock : host_clock_) {}

  std::unique_ptr<HostFile> open(std::string_view name, Direction direction, Input input) override;
  std::unique_ptr<HostFile> open(const NativeName& name, Direction direction, Input input) override;
  std::unique_ptr<HostFile> create(std::string_view name) override;
  std::unique_ptr<HostFile> replace(std::string_view name, Replacing replacing) override;
  std::unique_ptr<HostLock> lock(std::string_view name, std::chrono::milliseconds wait,
                                 std::string_view aspect = {}) override;
  void remove(std::string_view name) override;
  std::string contents(std::string_view name) override;
  void require_shared(std::string_view name) override;
  std::unique_ptr<HostFile> publication(const std::string& path, const Publishing& how) override;
  std::string recorded_version(std::string_view name) override;
  void make_executable(std::string_view name) override;
  std::string where(std::string_view name) override;
  FileKey key_of(std::string_view name) override;
  FileKey key_of(const NativeName& name) override;
  FileKey lock_key_of(std::string_view name, std::string_view aspect = {}) override;

  // Whether the program has put a new version of a file in place or removed
  // one (a publication aside): its change is made. From any thread.
  bool changed_a_file() const { return changed_.load(); }

  // Run just before a program run by root becomes a board's owner (owner.h).
  void before_leaving_root(std::function<void()> prepare) {
    owner_.before_leaving_root(std::move(prepare));
  }

  // The host path a DOS-style name stands for.
  std::string resolve(std::string_view name);

  // The file a user run by hand names: the host path as it stands when a
  // file is there, else the DOS-style name resolved without regard to case.
  std::string find_named(const std::string& name);
  // When the file at the host path `path` last changed, in UTC
  // (utc_time_text); empty when that cannot be told.
  std::string changed_utc(const std::string& path);

  // Where the host path `path`, taken as it stands, leads (walk.h): a run
  // log, walked once at a program's start, to be written at `place` later.
  const Place& place_of_native(const std::string& path);
  // Opens the file at `place` to add to its end, made where it is not there,
  // without blocking (a pipe with no reader is refused at once).
  Descriptor open_to_append(const Place& place);

 private:
  const Place& place_of(std::string_view name) { return walker_.walk(name, Spelling::kDos); }
  void require_shared_above(std::string_view name);
  std::unique_ptr<HostFile> open_at(const Place& place, Direction direction,
                                    Input input = Input::kData);
  // Runs `body`; access refused while acting as a board's owner says so.
  template <class Body>
  auto acting(Body&& body) -> decltype(body());

  Owner owner_;
  Walker walker_;
  mode_t umask_;
  VersionGuard guard_;
  bool plain_inputs_only_;
  HostClock host_clock_;
  Clock& clock_;
  LockTable locks_;
  bool shared_ = false;  // require_shared has passed: files made must be on the volume
  std::atomic<bool> changed_ = false;
};

}  // namespace textio::posix
