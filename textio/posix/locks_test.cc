/*
 * Takes one file's lock under two names, then asks from outside whether it is still held after
 * each is let go. The question needs a second process: POSIX record locks never conflict within
 * one process, and closing a descriptor there would drop the very lock under test.
 */
#include "textio/posix/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "textio/posix/file_host.h"
#include "textio/testing/drives.h"
#include "textio/testing/scratch_dir.h"

namespace textio::posix {
namespace {

// Whether another process could take the lock on `lock_file` now.
bool another_process_could_lock(const std::string& lock_file) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child leaves by _exit, so the parent's scratch directory and test state are not cleaned
    // up twice. Any lock it took ends with it.
    const int fd = ::open(lock_file.c_str(), O_RDWR);
    // Start and length stay zero, which means the whole file, however long.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that ended by a signal counts as unable to lock.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LockTableTest, TwoNamesOfOneFileShareItsLockUntilBothLetGo) {
  testing::ScratchDir dir;
  dir.write("LIST.TXT", "x\r\n");
  ASSERT_EQ(::symlink("LIST.TXT", (dir / "ALIAS.TXT").c_str()), 0);
  PosixFileHost host{testing::drive_c(dir.path())};
  auto by_name = host.lock("C:\\LIST.TXT", std::chrono::seconds(1));
  auto by_link = host.lock("C:\\ALIAS.TXT", std::chrono::seconds(1));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ALIAS.TXT", "LIST.TXT", "LIST.TXT.LCK"}))
      << "one lock file, beside the file the link ends at";
  // The name taken second goes first, leaving one holder in the table entry.
  by_link.reset();
  EXPECT_FALSE(another_process_could_lock(dir / "LIST.TXT.LCK"))
      << "letting one name go keeps the lock the other holds";
  by_name.reset();
  EXPECT_TRUE(another_process_could_lock(dir / "LIST.TXT.LCK"));
}

}  // namespace
}  // namespace textio::posix
