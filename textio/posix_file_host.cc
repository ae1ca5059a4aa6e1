#include "textio/posix_file_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "textio/failure.h"
#include "textio/host_failures.h"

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

bool read_only(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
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
      if (errno != EINTR) raise_errno();
    }
  }

  std::size_t write(std::string_view bytes) override {
    for (;;) {
      ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) raise_errno();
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
};

// A new version written beside the file and renamed over it at close.
class Replacement : public PosixFile {
 public:
  Replacement(Descriptor fd, std::string temporary, std::string target)
      : PosixFile(std::move(fd), false),
        temporary_(std::move(temporary)),
        target_(std::move(target)) {}

  ~Replacement() override {
    if (!committed_) ::unlink(temporary_.c_str());
  }

  void adopt(mode_t mode, const struct stat* old) {
    if (::fchmod(fd_.get(), mode) != 0) raise_errno();
    if (old != nullptr && ::fchown(fd_.get(), old->st_uid, old->st_gid) != 0) {
      // Only the superuser may give a file away; the permissions still hold.
    }
  }

  void close() override {
    // Once flushing or closing the new version has failed, its contents cannot
    // be trusted: every later attempt fails the same way, and it is never put
    // in place. A failed rename, on the other hand, can be tried again.
    if (broken_ != 0) raise(broken_);
    if (fd_.get() >= 0 && (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0)) {
      broken_ = failure_for_errno(errno);
      raise(broken_);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) raise_errno();
    committed_ = true;
    // The rename itself is on disk only once the directory is.
    const std::string::size_type slash = target_.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
  }

 private:
  std::string temporary_;
  std::string target_;
  bool committed_ = false;
  FailureNumber broken_ = 0;
};

class PosixLock : public HostLock {
 public:
  explicit PosixLock(Descriptor fd) : fd_(std::move(fd)) {}

 private:
  Descriptor fd_;  // closing it gives the lock back
};

std::unique_ptr<HostFile> opened(Descriptor fd) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno();
  if (S_ISDIR(st.st_mode)) raise(failure::kAccessDenied);
  const bool device = !S_ISREG(st.st_mode);
  return std::make_unique<PosixFile>(std::move(fd), device);
}

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PosixFileHost::PosixFileHost() {
  // A write past the file-size limit must fail like a full disk, not kill the door.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, &ignore, &old) == 0) restore_file_size_signal_ = true;
  old_file_size_action_ = old;
}

PosixFileHost::~PosixFileHost() {
  if (restore_file_size_signal_) ::sigaction(SIGXFSZ, &old_file_size_action_, nullptr);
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
      if (errno == ENOENT || errno == ENOTDIR) raise(failure::kPathNotFound);
      return component;  // unreadable: the open will say why
    }
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (same_name(name, component) && (found.empty() || found > name)) {
        found = name;
      }
    }
    ::closedir(dir);
  }
  if (found.empty()) {
    if (!last) raise(failure::kPathNotFound);
    return component;
  }
  if (!last) directories_.emplace(key, found);
  return found;
}

std::string PosixFileHost::resolve(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) raise(failure::kBadFileName);
  std::string path;
  if (name.size() >= 2 && name[1] == ':' && name[0] >= 'A' && name[0] <= 'Z') {
    const std::string variable = std::string("TALLYON_DRIVE_") + name[0];
    const char* root = std::getenv(variable.c_str());
    if (root == nullptr || *root == '\0') raise(failure::kDeviceUnavailable);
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
  if (current.empty()) raise(failure::kBadFileName);  // a directory, not a file name
  components.push_back(std::move(current));

  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    path += find_entry(path, components[i], last);
    if (!last) path += '/';
  }
  return path;
}

std::unique_ptr<HostFile> PosixFileHost::open(std::string_view name, Direction direction) {
  const std::string path = resolve(name);
  const int flags = (direction == Direction::kInput ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
  Descriptor fd(::open(path.c_str(), flags));
  if (fd.get() < 0) raise_errno();
  if (direction == Direction::kOutput) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) raise_errno();
    if (read_only(st)) raise(failure::kAccessDenied);
  }
  return opened(std::move(fd));
}

std::unique_ptr<HostFile> PosixFileHost::create(std::string_view name) {
  const std::string path = resolve(name);
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) raise_errno();
  return opened(std::move(fd));
}

std::unique_ptr<HostFile> PosixFileHost::replace(std::string_view name) {
  std::string target = resolve(name);
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The link stays a link: the file it points to is the one replaced.
    char buffer[PATH_MAX];
    if (::realpath(target.c_str(), buffer) == nullptr) raise_errno();
    target = buffer;
  }
  mode_t mode = creation_mode();
  bool existed = false;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || read_only(st)) raise(failure::kAccessDenied);
    if (::access(target.c_str(), W_OK) != 0) raise_errno();
    mode = st.st_mode & 07777;
    existed = true;
  } else if (errno != ENOENT) {
    raise_errno();
  }
  std::string temporary = target + ".NEW-XXXXXX";
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) raise_errno();
  auto file = std::make_unique<Replacement>(std::move(fd), temporary, target);
  // The new version keeps the old one's permissions (and owner, where allowed).
  file->adopt(mode, existed ? &st : nullptr);
  return file;
}

std::unique_ptr<HostLock> PosixFileHost::lock(std::string_view name) {
  const std::string path = resolve(name);
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) raise_errno();
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fd.get(), F_SETLK, &whole) != 0) {
    if (errno == EACCES || errno == EAGAIN) raise(failure::kFileInUse);
    if (errno != EINTR) raise_errno();
  }
  return std::make_unique<PosixLock>(std::move(fd));
}

}  // namespace textio
