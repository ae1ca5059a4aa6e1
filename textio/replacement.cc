#include "textio/replacement.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "textio/failure.h"
#include "textio/host_failures.h"
#include "textio/posix_file.h"
#include "textio/view_record.h"

namespace textio::posix {

namespace {

// A new file takes `old`'s owner where this user may give it away and its
// group wherever this user is a member, each on its own, and then `mode`
// (a change of owner clears set-id bits).
void adopt_attributes(int fd, mode_t mode, const struct stat* old) {
  if (old != nullptr) {
    if (::fchown(fd, old->st_uid, static_cast<gid_t>(-1)) != 0) {
      // Only the superuser may give a file away.
    }
    if (::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
      // Only to a group this user belongs to; the permissions still hold.
    }
  }
  if (::fchmod(fd, mode) != 0) raise_errno();
}

// A new version written beside the file and renamed over it at close (or,
// where nothing may be replaced, put in place only where no file is).
class Replacement : public PosixFile {
 public:
  Replacement(Descriptor fd, std::string temporary, std::string target, Replacing replacing,
              const LockTable& locks)
      : PosixFile(std::move(fd), false),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        replacing_(replacing),
        locks_(locks) {}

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
    if (reserved_ == 0) return PosixFile::write(bytes);
    if (broken_ != 0) raise(broken_, broken_reason_);
    pending_.append(bytes);
    if (pending_.size() >= kGathered) flush_pending();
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
    if (!committed_) ::unlink(temporary_.c_str());
  }

  void adopt(mode_t mode, const struct stat* old) { adopt_attributes(fd_.get(), mode, old); }

  void close() override {
    if (!committed_) commit();
    // The rename itself is on disk only once the directory is. A flush that
    // fails is reported, and tried again by the next close.
    flush_directory_of(target_);
    // The next holder of the lock, maybe on another machine, can tell it
    // sees this version.
    if (const HeldLock* held = locks_.find(target_)) {
      try {
        write_view_record(held->fd, written_);
      } catch (const Failure&) {
        // The version is in place; a missing record only costs the next run its check.
      }
    }
  }

 private:
  static constexpr std::size_t kGathered = 1 << 16;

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
      if (::fsync(fd_.get()) != 0) {
        broken_ = failure_for_errno(errno);
        broken_reason_ = reason_for_errno(errno);
        raise(broken_, broken_reason_);
      }
      written_ = view_of(fd_.get());
      if (::close(fd_.release()) != 0) {
        broken_ = failure_for_errno(errno);
        broken_reason_ = reason_for_errno(errno);
        raise(broken_, broken_reason_);
      }
    }
    put_in_place();
    committed_ = true;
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
    pending_.clear();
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
    if (replacing_ == Replacing::kWhatIsThere) {
      if (::rename(temporary_.c_str(), target_.c_str()) != 0) raise_errno();
      return;
    }
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) ==
        0) {
      return;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without a rename that refuses to replace: a second
      // name is refused just the same where a file is.
      if (::link(temporary_.c_str(), target_.c_str()) == 0) {
        ::unlink(temporary_.c_str());
        return;
      }
    }
    if (errno == EEXIST) raise(failure::kFileExists, "a file is there already; it is kept");
    raise_errno();
  }

  std::uint64_t reserved_ = 0;  // 0: nothing reserved, every write goes straight through
  std::uint64_t position_ = 0;  // what has gone to the file
  std::string pending_;
  std::string temporary_;
  std::string target_;
  Replacing replacing_;
  const LockTable& locks_;
  ViewRecord written_;
  bool committed_ = false;
  FailureNumber broken_ = 0;
  std::string broken_reason_;
};

}  // namespace

std::unique_ptr<HostFile> new_version(const std::string& target, Replacing replacing,
                                      mode_t new_mode, const LockTable& locks, bool shared) {
  mode_t mode = new_mode;
  struct stat st;
  bool existed = false;
  if (::lstat(target.c_str(), &st) == 0) {
    if (replacing == Replacing::kNothing) {
      raise(failure::kFileExists, "a file is there already; it is kept");
    }
    if (S_ISDIR(st.st_mode)) raise(failure::kAccessDenied, "a directory, not a file");
    // A pipe or a device where the file should be is not replaced by a file.
    if (!S_ISREG(st.st_mode)) {
      raise(failure::kAccessDenied, "not a plain file (a pipe or a device); it is kept");
    }
    if (read_only(st)) raise(failure::kAccessDenied, "read-only (no write permission at all)");
    if (::access(target.c_str(), W_OK) != 0) raise_errno();
    mode = st.st_mode & 07777;
    existed = true;
  } else if (errno != ENOENT) {
    raise_errno();
  }
  std::string temporary = target + kNewVersionMark + "XXXXXX";
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) raise_errno();
  if (shared) require_on_shared_volume(fd.get(), temporary, true);
  auto file = std::make_unique<Replacement>(std::move(fd), temporary, target, replacing, locks);
  file->adopt(mode, existed ? &st : nullptr);
  return file;
}

void publish_file(const std::string& target, std::string_view bytes, mode_t mode,
                  const struct stat* model) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    raise(failure::kAccessDenied, "a directory, not a file");
  }
  std::string temporary = target + kNewVersionMark + "XXXXXX";
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) raise(failure::kPathNotFound, "no such directory");
    raise_errno();
  }
  try {
    adopt_attributes(fd.get(), mode, model);
    write_all(fd.get(), bytes);
    if (::fsync(fd.get()) != 0) raise_errno();
    if (::close(fd.release()) != 0) raise_errno();
    if (::rename(temporary.c_str(), target.c_str()) != 0) raise_errno();
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  flush_directory_of(target);
}

}  // namespace textio::posix
