#include "textio/posix/replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "textio/failure.h"
#include "textio/posix/file.h"
#include "textio/posix/file_systems.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/owner.h"
#include "textio/posix/version_record.h"
#include "textio/stop_signals.h"

namespace textio::posix {

namespace {

// A model's owner, group and mode as a file made after it in the directory
// `dir` may take them: nobody may write it who could not write the
// directory itself (and so replace it). The model's owner keeps it only
// where that owner may write there; group write where the group may; the
// others' write where everyone may.
struct stat within_directory(struct stat model, const struct stat& dir) {
  const bool owner_writes_dir =
      (model.st_uid == dir.st_uid && (dir.st_mode & S_IWUSR) != 0) || (dir.st_mode & S_IWOTH) != 0;
  if (!owner_writes_dir) model.st_uid = static_cast<uid_t>(-1);  // stays the writer's
  const bool group_writes_dir =
      (model.st_gid == dir.st_gid && (dir.st_mode & S_IWGRP) != 0) || (dir.st_mode & S_IWOTH) != 0;
  if (!group_writes_dir) model.st_mode &= ~static_cast<mode_t>(S_IWGRP);
  if ((dir.st_mode & S_IWOTH) == 0) model.st_mode &= ~static_cast<mode_t>(S_IWOTH);
  return model;
}

// A new file, just made in `dir`, takes `old`'s owner where this user may
// give it away and its group wherever this user is a member, each on its
// own, and then `mode` (a change of owner clears set-id bits). What it has
// already (this user, and the directory's group or this user's) is not
// given again.
void adopt_attributes(int fd, mode_t mode, const struct stat* old, const struct stat& dir) {
  if (old != nullptr) {
    if (old->st_uid != static_cast<uid_t>(-1) && old->st_uid != ::geteuid() &&
        ::fchown(fd, old->st_uid, static_cast<gid_t>(-1)) != 0) {
      // Only the superuser may give a file away.
    }
    const gid_t made_with = (dir.st_mode & S_ISGID) != 0 ? dir.st_gid : ::getegid();
    if (old->st_gid != made_with && ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
      // Only to a group this user belongs to; the permissions still hold.
    }
  }
  if (::fchmod(fd, mode) != 0) raise_errno();
}

// Six characters for a new version's name, different for every try.
std::string six_characters() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned long long counter = 0;
    unsigned long long mix = static_cast<unsigned long long>(
                                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             (static_cast<unsigned long long>(::getpid()) << 32) ^
                             ++counter * 0x9e3779b97f4a7c15ull;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix >> 8 | mix << 56;
    }
  }
  std::string six;
  for (unsigned char b : bytes) six += kAlphabet[b % (sizeof kAlphabet - 1)];
  return six;
}

[[noreturn]] void raise_cannot_make_in(const Directory& dir) {
  const int error = errno;
  if (error == ENOENT) raise(failure::kPathNotFound, "no such directory (removed meanwhile)");
  std::string reason = reason_for_errno(error);
  if (error == EACCES || error == EPERM) {
    reason +=
        " (cannot make a file in a directory owned by " + user_name(dir.status().st_uid) + ")";
  }
  raise(failure_for_errno(error), reason);
}

// The new version's file, made beside the target under a name nobody else has.
Descriptor make_beside(const Place& target, std::string& name) {
  for (int tries = 0;; ++tries) {
    name = target.name + kNewVersionMark + six_characters();
    const int fd = ::openat(target.dir(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return Descriptor(fd);
    if (errno != EEXIST || tries == 100) raise_cannot_make_in(*target.directory);
  }
}

// A new version written beside the file and renamed over it at close (or,
// where nothing may be replaced, put in place only where no file is).
class Replacement : public PosixFile {
 public:
  Replacement(Descriptor fd, Place temporary, Place target, const NewVersion& how)
      : PosixFile(std::move(fd), false),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        replacing_(how.replacing),
        locks_(how.locks),
        record_tag_(how.record_tag),
        put_in_place_(how.put_in_place),
        flush_directory_later_(how.flush_directory_later) {}

  bool reserve(std::uint64_t total) override {
    if (total == 0) return false;
    if (::fallocate(fd_.get(), 0, 0, static_cast<off_t>(total)) != 0) {
      const int error = errno;
      // A full disk, a quota or the file-size limit: the new version cannot
      // be written whole, and that is known before a line of it is.
      if (error == ENOSPC || error == EFBIG || error == EDQUOT) no_room(error, total);
      // A file system that cannot reserve: where the room is there now, the
      // lines are gathered all the same; a write that fails then leaves the
      // new version broken, never put in place.
      struct statvfs fs;
      if (::fstatvfs(fd_.get(), &fs) == 0 && fs.f_frsize > 0 &&
          fs.f_bavail < (total + fs.f_frsize - 1) / fs.f_frsize) {
        no_room(ENOSPC, total);
      }
    }
    reserved_ = total;
    return true;
  }

  // With the space reserved, lines are gathered and written in large writes;
  // without it, each goes to the file at once, so that a full disk is met by
  // the line that fills it.
  std::size_t write(std::string_view bytes) override {
    if (reserved_ == 0) {
      const std::size_t taken = PosixFile::write(bytes);
      written_behind(taken);
      return taken;
    }
    if (broken_ != 0) raise(broken_, broken_reason_);
    if (pending_.size() + bytes.size() < kGathered) {
      pending_.append(bytes);
      return bytes.size();
    }
    // A large write goes as it is, after what was gathered before it.
    flush_pending();
    try {
      write_all(fd_.get(), bytes);
    } catch (const Failure& f) {
      broken_ = f.number();
      broken_reason_ = f.concerning();
      throw;
    }
    position_ += bytes.size();
    written_behind(bytes.size());
    return bytes.size();
  }

  void cut(std::uint64_t length) override {
    if (reserved_ == 0) return PosixFile::cut(length);
    const std::uint64_t flushed = position_;
    if (length >= flushed && length - flushed <= pending_.size()) {
      pending_.resize(static_cast<std::size_t>(length - flushed));
      return;
    }
    pending_.clear();
    PosixFile::cut(length);
    position_ = length;
  }

  ~Replacement() override {
    if (!committed_) ::unlinkat(temporary_.dir(), temporary_.name.c_str(), 0);
  }

  void close() override {
    if (!committed_) {
      commit();
      // The next holder of the lock, maybe on another machine, can tell it
      // sees this version; and a change another program makes to the file
      // from now on is later than the record, so it is told for one. (Done
      // at once, before the directory's flush, which may take long.)
      if (const HeldLock* held = locks_ != nullptr ? locks_->find(target_) : nullptr) {
        try {
          write_version_record(held->fd, written_, record_tag_);
        } catch (const Failure&) {
          // The version is in place; a missing record only costs the next run its check.
        }
      }
    }
    if (!flush_directory_later_) flush_directory();
  }

  // The rename itself is on disk only once the directory is. A flush that
  // fails is reported as coming after the change: the new version is in
  // place, and closing again would not take it back.
  void flush_directory() override {
    if (!committed_) return;
    try {
      target_.directory->flush();
    } catch (Failure& f) {
      f.mark_after_the_change();
      throw;
    }
  }

 private:
  static constexpr std::size_t kGathered = 1 << 16;
  static constexpr std::size_t kWriteBehind = 1 << 18;

  [[noreturn]] static void no_room(int error, std::uint64_t total) {
    raise(failure::kDiskFull,
          reason_for_errno(error) + " (the new version needs " + std::to_string(total) + " bytes)");
  }

  // Writes out, flushes and closes the new version, and puts it in place.
  // Once flushing or closing it has failed, its contents cannot be trusted:
  // every later attempt fails the same way, and it is never put in place. A
  // failed rename, on the other hand, can be tried again.
  void commit() {
    if (broken_ != 0) raise(broken_, broken_reason_);
    if (fd_.get() >= 0) {
      try {
        finish_writing();
      } catch (const Failure& f) {
        broken_ = f.number();
        broken_reason_ = f.concerning();
        throw;
      }
      if (::fsync(fd_.get()) != 0) break_with(errno);
      // What the record in its lock file will say, where this program holds one.
      if (locks_ != nullptr && locks_->find(target_) != nullptr) written_ = version_of(fd_.get());
      if (::close(fd_.release()) != 0) break_with(errno);
    }
    // The last moment a hang-up can still leave everything as it was: one
    // that came while the new version was written or flushed ends the run
    // here, not after the change.
    raise_if_stopped();
    // Nor does it undo what another program did to the file since this one
    // read it (a sysop's editor saving): the program reads it again.
    if (!target_as_read()) throw ChangedSinceRead{};
    put_in_place();
    committed_ = true;
    if (put_in_place_ != nullptr) *put_in_place_ = true;
  }

  // Whether the file this new version replaces is still the one this
  // program read under the lock, as it read it (or nothing was read): the
  // same file, of the same size, modified at the same time. Its mode, owner
  // or change time alone may differ (a backup tool setting them).
  bool target_as_read() const {
    const HeldLock* held = locks_ != nullptr ? locks_->find(target_) : nullptr;
    if (held == nullptr || !held->read_as) return true;
    const struct stat& then = *held->read_as;
    struct stat now;
    if (::fstatat(target_.dir(), target_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
           same(now.st_mtim, then.st_mtim);
  }

  [[noreturn]] void break_with(int error) {
    broken_ = failure_for_errno(error);
    broken_reason_ = reason_for_errno(error);
    raise(broken_, broken_reason_);
  }

  void flush_pending() {
    try {
      write_all(fd_.get(), pending_);
    } catch (const Failure& f) {
      broken_ = f.number();
      broken_reason_ = f.concerning();
      throw;
    }
    position_ += pending_.size();
    written_behind(pending_.size());
    pending_.clear();
  }

  // What is written goes on to the disk a stretch at a time while the rest
  // is made, so that the flush at the close waits for the last stretch, not
  // for the whole file. (This only starts the disk's writes, and looks at
  // no failure: the flush still decides, and reports what failed.)
  void written_behind(std::size_t written) {
    since_written_behind_ += written;
    if (since_written_behind_ < kWriteBehind) return;
    ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    since_written_behind_ = 0;
  }

  // What is gathered goes to the file, and the reservation is cut to what
  // was written.
  void finish_writing() {
    if (reserved_ == 0) return;
    flush_pending();
    if (position_ != reserved_ && ::ftruncate(fd_.get(), static_cast<off_t>(position_)) != 0) {
      raise_errno();
    }
  }

  void put_in_place() {
    const int dir = target_.dir();
    const char* from = temporary_.name.c_str();
    const char* to = target_.name.c_str();
    if (replacing_ == Replacing::kWhatIsThere) {
      if (::renameat(dir, from, dir, to) != 0) raise_errno();
      return;
    }
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without a rename that refuses to replace: a second
      // name is refused just the same where a file is.
      if (::linkat(dir, from, dir, to, 0) == 0) {
        ::unlinkat(dir, from, 0);
        return;
      }
    }
    if (errno == EEXIST) raise(failure::kFileExists, "a file is there already; it is kept");
    raise_errno();
  }

  std::uint64_t reserved_ = 0;  // 0: nothing reserved, every write goes straight through
  std::uint64_t position_ = 0;  // what has gone to the file
  std::uint64_t since_written_behind_ = 0;
  std::string pending_;
  Place temporary_;
  Place target_;
  Replacing replacing_;
  const LockTable* locks_;
  std::string record_tag_;
  std::atomic<bool>* put_in_place_;
  bool flush_directory_later_;
  VersionRecord written_;
  bool committed_ = false;
  FailureNumber broken_ = 0;
  std::string broken_reason_;
};

}  // namespace

std::unique_ptr<HostFile> new_version(const Place& target, const NewVersion& how) {
  mode_t mode = how.new_mode;
  const struct stat* model = how.model;
  struct stat st;
  if (::fstatat(target.dir(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (how.replacing == Replacing::kNothing) {
      raise(failure::kFileExists, "a file is there already; it is kept");
    }
    if (S_ISDIR(st.st_mode)) raise(failure::kAccessDenied, "a directory, not a file");
    // A pipe or a device where the file should be is not replaced by a file.
    if (!S_ISREG(st.st_mode)) {
      raise(failure::kAccessDenied, "not a plain file (a pipe, a device or a link); it is kept");
    }
    if (read_only(st)) raise(failure::kAccessDenied, "read-only (no write permission at all)");
    if (::faccessat(target.dir(), target.name.c_str(), W_OK, AT_EACCESS) != 0) raise_errno();
    if (model == nullptr) {
      model = &st;
      mode = st.st_mode & 07777;
    }
  } else if (errno != ENOENT) {
    raise_errno();
  }
  struct stat modelled;
  if (how.model != nullptr) {
    modelled = within_directory(*how.model, target.directory->status());
    model = &modelled;
    mode = modelled.st_mode & 0777;
  }
  mode &= ~how.never;
  std::string name;
  Descriptor fd = make_beside(target, name);
  Place temporary = target.beside(name);
  if (how.on_shared_volume) require_on_shared_volume(fd.get(), temporary, true);
  adopt_attributes(fd.get(), mode, model, target.directory->status());
  return std::make_unique<Replacement>(std::move(fd), std::move(temporary), target, how);
}

void remove_abandoned_versions(const Place& target) {
  const std::string prefix = target.name + kNewVersionMark;
  const int dir = target.dir();
  target.directory->list([&](const char* entry) {
    const std::string_view name = entry;
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) {
      ::unlinkat(dir, entry, 0);
    }
  });
}

}  // namespace textio::posix
