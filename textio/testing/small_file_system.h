// A real full disk for a test: a small tmpfs mounted over a directory, where
// the machine lets the test mount one (as root), and unmounted whatever
// happens to it.
#pragma once

#include <sys/mount.h>

#include <string>

namespace textio::testing {

class SmallFileSystem {
 public:
  // `options`: the tmpfs's own, "size=256k" say.
  SmallFileSystem(std::string where, const std::string& options) : where_(std::move(where)) {
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(where_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_;
};

}  // namespace textio::testing
