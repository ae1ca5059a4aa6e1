/*
 * Checks the reading of mount lines and the test for a local file system. The first test works on
 * a table given as text, so its answers do not depend on the machine it runs on. The second asks
 * the running system through open descriptors, and so needs a scratch directory on a local disk
 * and a mounted /proc.
 */
#include "textio/posix/file_systems.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "textio/testing/scratch_dir.h"

namespace textio::posix {
namespace {

// Lines as /proc/self/mountinfo has them, and the mount each path is on.
const char kTable[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 0:45 / /srv/bbs rw,relatime shared:20 - fuse.glusterfs node1:/bbs rw,user_id=0\n"
    "41 22 0:46 / /mnt/nfs rw,relatime - nfs4 server:/export rw,vers=4.2,local_lock=none\n"
    "42 22 0:47 / /mnt/old rw,relatime - nfs server:/old rw,vers=3,nolock\n"
    "43 22 0:48 / /mnt/posix rw - nfs server:/p rw,vers=3,local_lock=posix\n"
    "44 22 0:49 / /mnt/flock rw - nfs server:/f rw,vers=3,local_lock=flock\n"
    "45 22 0:50 / /mnt/with\\040space rw - nfs4 server:/s rw,local_lock=all\n";

TEST(MountsTest, TheMountAPathIsOnAndWhetherItsLocksStayHere) {
  struct Case {
    const char* path;
    const char* mount_point;
    const char* type;
    // The mount option that keeps locks on this machine, as the table spells it, or nothing.
    // local_lock=none and local_lock=flock both give nothing.
    std::optional<std::string> local_locks;
  };
  const Case cases[] = {
      {"/home/sysop", "/", "ext4", std::nullopt},
      {"/srv/bbs/misc", "/srv/bbs", "fuse.glusterfs", std::nullopt},
      {"/srv/bbsx", "/", "ext4", std::nullopt},  // not inside /srv/bbs
      {"/mnt/nfs/misc", "/mnt/nfs", "nfs4", std::nullopt},
      {"/mnt/old", "/mnt/old", "nfs", "nolock"},
      {"/mnt/posix/a", "/mnt/posix", "nfs", "local_lock=posix"},
      {"/mnt/flock/a", "/mnt/flock", "nfs", std::nullopt},  // flock() alone is local
      {"/mnt/with space/a", "/mnt/with space", "nfs4", "local_lock=all"},
  };
  for (const Case& c : cases) {
    const std::optional<MountLine> mount = mount_of(c.path, kTable);
    // Stops the test here, since the lines below read through the optional; the path printed tells
    // which row failed.
    ASSERT_TRUE(mount.has_value()) << c.path;
    EXPECT_EQ(mount->mount_point, c.mount_point) << c.path;
    EXPECT_EQ(mount->type, c.type) << c.path;
    EXPECT_EQ(mount->local_locks, c.local_locks) << c.path;
  }
  // Text without the fields of a mount line gives no value, not a mount with empty fields.
  EXPECT_FALSE(parse_mount_line("not a mount line").has_value());
}

TEST(ViewGuardTest, LocalDisksNeedNoCheck) {
  testing::ScratchDir dir;
  const int here = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(on_local_file_system(here)) << "the scratch directory is on a local disk";
  ::close(here);
  // procfs stands for any type outside the list: unknown counts as not local, which makes
  // LockTable::take guard the view.
  const int proc = ::open("/proc/self", O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(on_local_file_system(proc)) << "not a file system the list knows";
  ::close(proc);
}

}  // namespace
}  // namespace textio::posix
