// A file system with one fault of a dying disk or a lost volume, for a test:
// the files of a directory seen at a mount point, through FUSE
// (faulty_fs.py). Where it cannot be mounted here, mounted() is false and
// why() says why; may_skip() tells whether that is for a reason no install
// can mend (not root, no /dev/fuse in this kernel).
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <string>

namespace textio::testing {

class FaultyFileSystem {
 public:
  // `fault`: "dir-flush-fails", "reads-hang:NAME", "stale-once:NAME",
  // "slow-new-versions[:S]", "slow-dir-flush:S", "trickle-reads:B" or
  // "trickle-writes:B", or several
  // of them joined by commas (faulty_fs.py).
  FaultyFileSystem(const std::string& fault, const std::string& root,
                   const std::string& mount_point);
  // Unmounted lazily (a volume that hangs cannot be unmounted otherwise)
  // and its server killed.
  ~FaultyFileSystem();
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  bool may_skip() const { return may_skip_; }

 private:
  std::string mount_point_;
  pid_t server_ = -1;
  bool mounted_ = false;
  bool may_skip_ = false;
  std::string why_;
};

}  // namespace textio::testing

// In a test: the faulty file system `fs` mounted, or the test skipped where
// that cannot be mended here (and failed under CI=true where it can).
#define MOUNT_OR_SKIP(fs)                                                  \
  do {                                                                     \
    if (!(fs).mounted()) {                                                 \
      const char* ci = std::getenv("CI");                                  \
      if ((fs).may_skip() || ci == nullptr || std::string(ci) != "true") { \
        GTEST_SKIP() << (fs).why();                                        \
      }                                                                    \
      FAIL() << (fs).why();                                                \
    }                                                                      \
  } while (0)
