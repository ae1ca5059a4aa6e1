// What every part of the POSIX file host shares: a descriptor closed when it
// goes out of scope, and the directory a path names a file in.
#pragma once

#include <unistd.h>

#include <string>

namespace textio::posix {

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

inline std::string directory_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the directory of `path`: a rename or a removal there is on disk
// once this returns. Its failure is raised: what was renamed may not last.
void flush_directory_of(const std::string& path);

}  // namespace textio::posix
