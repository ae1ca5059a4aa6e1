#include "textio/posix_file_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "textio/failure.h"
#include "textio/host_failures.h"
#include "textio/stop_signals.h"
#include "textio/view_record.h"

namespace textio {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Letters compared without regard to case, A to Z only, whatever the locale.
bool same_name(const char* a, const std::string& b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string directory_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void raise_unfollowed_link() {
  raise(failure::kAccessDenied,
        "a symbolic link in a directory others may write to, not made by this user or the "
        "directory's owner");
}

// The protected-links rule: in a directory that others than its owner may
// write to, a symbolic link is followed only when it belongs to this user or
// to the directory's owner, so nobody can plant a link there that makes the
// door read, create or rewrite a file of their choosing.
bool may_follow(const std::string& path, const struct stat& link) {
  struct stat dir;
  if (::stat(directory_of(path).c_str(), &dir) != 0) return false;
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// The file a chain of symbolic links ends at (which may not exist yet), each
// link followed only where the protected-links rule allows it.
std::string final_target(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) raise(failure::kPathNotFound, "too many symbolic links on the way");
    if (!may_follow(path, st)) raise_unfollowed_link();
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) raise_errno();
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : directory_of(path) + "/" + link;
  }
}

// Opens `path` without following a link the protected-links rule refuses:
// the descriptor, or -1 with errno set.
int open_by_the_rule(const std::string& path, int flags, mode_t mode = 0) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!may_follow(path, st)) raise_unfollowed_link();
  } else {
    flags |= O_NOFOLLOW;  // what is not a link now must not become one
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0 && errno == ELOOP && (flags & O_NOFOLLOW) != 0) raise_unfollowed_link();
  return fd;
}

Descriptor open_checked(const std::string& path, int flags, mode_t mode = 0) {
  Descriptor fd(open_by_the_rule(path, flags, mode));
  if (fd.get() < 0) raise_errno();
  return fd;
}

// SIGALRM interrupts a wait in the kernel (for a lock, for a pipe's writer)
// at its deadline; the handler does nothing else. Installed for the wait
// only, and the timer stopped after it.
class AlarmDuringWait {
 public:
  AlarmDuringWait() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &old_);
  }
  ~AlarmDuringWait() {
    const itimerval stop{};
    ::setitimer(ITIMER_REAL, &stop, nullptr);
    ::sigaction(SIGALRM, &old_, nullptr);
  }
  void ring_in(std::chrono::microseconds after) {
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1000000);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
  }

 private:
  struct sigaction old_ {};
};

bool read_only(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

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

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      raise_if_stopped();
    } else if (n < 0) {
      raise_errno();
    } else if (n == 0) {
      raise(failure::kDiskFull, "no space left on the disk");
    } else {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
}

class PosixFile : public HostFile {
 public:
  PosixFile(Descriptor fd, bool device) : fd_(std::move(fd)), device_(device) {}

  bool is_device() const override { return device_; }

  std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = device_ ? ::read(fd_.get(), buffer, size)
                          : ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) {
        raise_if_stopped();
      } else if (errno == EAGAIN && device_) {
        wait_for_input();
      } else {
        raise_errno();
      }
    }
  }

  std::size_t write(std::string_view bytes) override {
    for (;;) {
      ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) raise_errno();
      raise_if_stopped();
    }
  }

  void cut(std::uint64_t length) override {
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) raise_errno();
    if (::lseek(fd_.get(), static_cast<off_t>(length), SEEK_SET) < 0) raise_errno();
  }

  void close() override {
    if (::close(fd_.release()) != 0) raise_errno();
  }

 protected:
  Descriptor fd_;
  bool device_;

 private:
  // A pipe or device that gives nothing for this long has failed: no read
  // waits for ever while the door holds the bulletin's lock.
  static constexpr int kDeviceWaitMs = 2000;

  void wait_for_input() {
    pollfd ready{fd_.get(), POLLIN, 0};
    const int n = ::poll(&ready, 1, kDeviceWaitMs);
    if (n == 0) raise(failure::kDeviceIo, "gave nothing to read for 2 seconds");
    if (n < 0 && errno != EINTR) raise_errno();
    raise_if_stopped();
  }
};

// A disk file read through a large buffer: one pread for many refills.
// Reaching the end of what is buffered asks the file again, so a file that
// grew is seen.
class BufferedInput : public PosixFile {
 public:
  static constexpr std::size_t kMaxBuffer = 1 << 20;

  BufferedInput(Descriptor fd, std::uint64_t size)
      : PosixFile(std::move(fd), false),
        capacity_(static_cast<std::size_t>(std::clamp<std::uint64_t>(size + 1, 4096, kMaxBuffer))),
        buffer_(new char[capacity_]) {}

  std::size_t read(std::uint64_t offset, char* out, std::size_t size) override {
    if (offset < start_ || offset >= start_ + length_) {
      start_ = offset;
      length_ = PosixFile::read(offset, buffer_.get(), capacity_);
    }
    const std::size_t n = std::min<std::uint64_t>(size, start_ + length_ - offset);
    std::memcpy(out, buffer_.get() + (offset - start_), n);
    return n;
  }

 private:
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

// A new version written beside the file and renamed over it at close (or,
// where nothing may be replaced, put in place only where no file is).
class Replacement : public PosixFile {
 public:
  Replacement(Descriptor fd, std::string temporary, std::string target, Replacing replacing,
              const std::map<std::string, HeldLock>& locked)
      : PosixFile(std::move(fd), false),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        replacing_(replacing),
        locked_(locked) {}

  bool reserve(std::uint64_t total) override {
    if (total == 0 || ::fallocate(fd_.get(), 0, 0, static_cast<off_t>(total)) != 0) return false;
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
    Descriptor dir(::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) raise_errno();
    // The next holder of the lock, maybe on another machine, can tell it
    // sees this version.
    const auto held = locked_.find(target_);
    if (held != locked_.end()) {
      try {
        write_view_record(held->second.fd, written_);
      } catch (const Failure&) {
        // The version is in place; a missing record only costs the next run its check.
      }
    }
  }

 private:
  static constexpr std::size_t kGathered = 1 << 16;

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
  const std::map<std::string, HeldLock>& locked_;
  ViewRecord written_;
  bool committed_ = false;
  FailureNumber broken_ = 0;
  std::string broken_reason_;
};

}  // namespace

// Held while it lives; the host knows it by its target, for the view record.
class PosixLock : public HostLock {
 public:
  PosixLock(Descriptor fd, std::map<std::string, HeldLock>& held, std::string target,
            bool guarded)
      : fd_(std::move(fd)), held_(held), target_(std::move(target)) {
    held_[target_] = HeldLock{fd_.get(), guarded};
  }
  ~PosixLock() override { held_.erase(target_); }

 private:
  Descriptor fd_;  // closing it gives the lock back
  std::map<std::string, HeldLock>& held_;
  std::string target_;
};

namespace {

// Opens `path` for reading without ever waiting for long: a named pipe waits
// for its writer two seconds at most, and pipes and devices are read
// without blocking (PosixFile::read waits for their bytes, bounded too).
Descriptor open_for_input(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    return open_checked(path, O_RDONLY | O_NONBLOCK);
  }
  AlarmDuringWait alarm;
  alarm.ring_in(std::chrono::seconds(2));
  Descriptor fd(open_by_the_rule(path, O_RDONLY));
  if (fd.get() < 0) {
    if (errno != EINTR) raise_errno();
    raise_if_stopped();
    raise(failure::kDeviceIo, "a pipe that nobody wrote to for 2 seconds");
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  return fd;
}

std::unique_ptr<HostFile> opened(Descriptor fd, Direction direction) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno();
  if (S_ISDIR(st.st_mode)) raise(failure::kAccessDenied, "a directory, not a file");
  if (!S_ISREG(st.st_mode)) return std::make_unique<PosixFile>(std::move(fd), true);
  if (direction == Direction::kInput) {
    return std::make_unique<BufferedInput>(std::move(fd), static_cast<std::uint64_t>(st.st_size));
  }
  return std::make_unique<PosixFile>(std::move(fd), false);
}

}  // namespace

DriveMap DriveMap::from_environment(std::string_view prefix) {
  DriveMap drives;
  drives.prefix = std::string(prefix);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* root = std::getenv((drives.prefix + letter).c_str());
    if (root != nullptr) drives.roots[static_cast<std::size_t>(letter - 'A')] = root;
  }
  return drives;
}

mode_t process_umask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    unsigned mask = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        std::fclose(status);
        return static_cast<mode_t>(mask);
      }
    }
    std::fclose(status);
  }
  const mode_t mask = ::umask(0);  // no /proc: read it the old way
  ::umask(mask);
  return mask;
}

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::string PosixFileHost::find_entry(const std::string& directory, const std::string& component,
                                      bool last) {
  if (component == "." || component == "..") return component;
  const std::string key = directory + '\0' + component;
  if (!last) {
    auto known = directories_.find(key);
    if (known != directories_.end()) return known->second;
  }
  std::string found;
  struct stat st;
  if (::lstat((directory + component).c_str(), &st) == 0) {
    found = component;
  } else {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) raise(failure::kPathNotFound, "no such directory");
      if (errno == EIO) raise_errno();
      return component;  // unreadable: the open will say why
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const char* name = entry->d_name;
      if (same_name(name, component) && (found.empty() || found > name)) {
        found = name;
      }
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
      errno = error;
      raise_errno();
    }
  }
  if (found.empty()) {
    if (!last) raise(failure::kPathNotFound, "no such directory");
    return component;
  }
  if (!last) directories_.emplace(key, found);
  return found;
}

std::string PosixFileHost::resolve(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    raise(failure::kBadFileName, "a NUL byte in a file name");
  }
  std::string path;
  if (name.size() >= 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z') {
    const std::string& root = drives_.roots[static_cast<std::size_t>(name[0] - 'A')];
    if (root.empty()) {
      raise(failure::kDeviceUnavailable, "drive " + std::string(1, name[0]) + ": is not set up (" +
                                             drives_.prefix + name[0] + ")");
    }
    path = root;
    if (path.back() != '/') path += '/';
    name.remove_prefix(2);
  } else if (!name.empty() && is_separator(name.front())) {
    path = "/";
  }

  std::vector<std::string> components;
  std::string current;
  for (char c : name) {
    if (!is_separator(c)) {
      current += c;
    } else if (!current.empty()) {
      components.push_back(std::move(current));
      current.clear();
    }
  }
  if (current.empty()) raise(failure::kBadFileName, "a directory, not a file name");
  components.push_back(std::move(current));

  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    path += find_entry(path, components[i], last);
    if (!last) path += '/';
  }
  return path;
}

std::unique_ptr<HostFile> PosixFileHost::open(std::string_view name, Direction direction) {
  return open_path(resolve(name), direction);
}

std::unique_ptr<HostFile> PosixFileHost::open(const NativeName& name, Direction direction) {
  std::string path = name.path;
  struct stat st;
  if (!name.in_directory.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (path.back() != '/') path += '/';
    std::string wanted = name.in_directory;
    for (char& c : wanted) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    path += find_entry(path, wanted, true);
  } else if (::stat(directory_of(path).c_str(), &st) != 0) {
    raise(failure::kPathNotFound, "no such directory");
  }
  return open_path(path, direction);
}

std::unique_ptr<HostFile> PosixFileHost::open_path(const std::string& path, Direction direction) {
  Descriptor fd = [&] {
    if (direction == Direction::kOutput) return open_checked(path, O_WRONLY);
    const auto held = locked_.empty() ? locked_.end() : locked_.find(final_target(path));
    if (held == locked_.end() || !held->second.guarded) return open_for_input(path);
    return Descriptor(open_recorded_version(path, held->second.fd));
  }();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno();
  if (direction == Direction::kOutput && read_only(st)) {
    raise(failure::kAccessDenied, "read-only (no write permission at all)");
  }
  return opened(std::move(fd), direction);
}

int PosixFileHost::open_recorded_version(const std::string& path, int lock_fd) {
  // Under its lock, a file must be the version the last run recorded. A
  // client of a network file system may still show an older one from its
  // caches, or none: let the view go and look again, for a bounded time,
  // longer than such caches live. A file changed after the record was
  // written was changed outside the door (a sysop's edit) and is taken at
  // once; a difference that outlasts the bound is taken as it is.
  const auto deadline = clock_.now() + guard_.wait;
  constexpr auto kLookAgain = std::chrono::milliseconds(50);
  for (;;) {
    const std::optional<ViewRecord> record = read_view_record(lock_fd);
    if (!record) return open_for_input(path).release();
    const bool late = clock_.now() >= deadline;
    const int fd = open_by_the_rule(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT && !record->present) raise_errno();  // removed, as recorded
      if ((errno == ENOENT || errno == ESTALE) && !late) {
        clock_.sleep(kLookAgain);
        continue;
      }
      raise_errno();
    }
    struct stat st;
    // A file there although the last run removed it is a view of
    // yesterday's list, as much as an older version is.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || changed_since(*record, st.st_ctim) ||
        (record->present && view_of(fd).same_version(*record))) {
      return fd;
    }
    if (late) {
      syslog(LOG_WARNING, "%s is not the version the last run left; changed outside the door?",
             path.c_str());
      return fd;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    clock_.sleep(kLookAgain);
  }
}

std::unique_ptr<HostFile> PosixFileHost::create(std::string_view name) {
  const std::string path = resolve(name);
  return opened(open_checked(path, O_WRONLY | O_CREAT, 0666), Direction::kOutput);
}

std::unique_ptr<HostFile> PosixFileHost::replace(std::string_view name, Replacing replacing) {
  // A link stays a link: the file it ends at is the one replaced.
  const std::string target = final_target(resolve(name));
  mode_t mode = 0666 & ~umask_;
  struct stat st;
  bool existed = false;
  if (::lstat(target.c_str(), &st) == 0) {
    if (replacing == Replacing::kNothing) {
      raise(failure::kFileExists, "a file is there already; it is kept");
    }
    if (S_ISDIR(st.st_mode)) raise(failure::kAccessDenied, "a directory, not a file");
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
  auto file = std::make_unique<Replacement>(std::move(fd), temporary, target, replacing, locked_);
  file->adopt(mode, existed ? &st : nullptr);
  return file;
}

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
    alarm.ring_in(left);
    if (::fcntl(fd, F_SETLKW, &whole) == 0) return;
    if (errno != EINTR) raise_errno();
  }
}

// Removes the new versions that runs killed while writing them left beside
// `target`. Only the holder of the target's lock writes a new version, so
// every one there now was abandoned.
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

}  // namespace

std::unique_ptr<HostLock> PosixFileHost::lock(std::string_view name,
                                              std::chrono::milliseconds wait) {
  // One file, one lock: the lock sits beside the file that a chain of links
  // ends at, whatever name reached it. The lock file itself is never reached
  // through a link.
  const std::string target = final_target(resolve(name));
  const std::string path = target + ".LCK";
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == ELOOP) raise(failure::kAccessDenied, "the lock file " + path + " is a link");
    raise_errno();
  }
  wait_for_lock(fd.get(), wait);
  remove_abandoned_versions(target);
  // Where caches always agree (a local disk) the view needs no check; the
  // record is still written, for machines that mount the same directory.
  const bool guarded = guard_.on_every_file_system || !on_local_file_system(fd.get());
  return std::make_unique<PosixLock>(std::move(fd), locked_, target, guarded);
}

std::string PosixFileHost::where(std::string_view name) {
  std::string path = resolve(name);
  if (path.front() == '/') return path;
  char* current = ::getcwd(nullptr, 0);
  if (current == nullptr) return path;
  std::string absolute = std::string(current) + "/" + path;
  std::free(current);
  return absolute;
}

void PosixFileHost::remove(std::string_view name) {
  const std::string target = final_target(resolve(name));
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) raise_errno();
  Descriptor dir(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) raise_errno();
  // Other machines learn that the file is gone on purpose.
  const auto held = locked_.find(target);
  if (held != locked_.end()) write_view_record(held->second.fd, ViewRecord{});
}

std::string PosixFileHost::contents(std::string_view name) {
  const Descriptor fd = open_checked(final_target(resolve(name)), O_RDONLY);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (errno == EINTR) {
      raise_if_stopped();
    } else {
      raise_errno();
    }
  }
}

void PosixFileHost::publish(const std::string& path, std::string_view bytes,
                            std::string_view like) {
  struct stat model;
  const bool modelled = !like.empty() && ::stat(final_target(resolve(like)).c_str(), &model) == 0;
  const mode_t mode = modelled ? model.st_mode & 0777 : 0666 & ~umask_;
  // A link stays a link, as for every file the programs replace.
  const std::string target = final_target(path);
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
    adopt_attributes(fd.get(), mode, modelled ? &model : nullptr);
    write_all(fd.get(), bytes);
    if (::fsync(fd.get()) != 0) raise_errno();
    if (::close(fd.release()) != 0) raise_errno();
    if (::rename(temporary.c_str(), target.c_str()) != 0) raise_errno();
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  Descriptor dir(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace textio
