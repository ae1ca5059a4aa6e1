/*
 * Checks the POSIX file host against real files in a scratch directory. The first tests resolve
 * DOS-style names and compare the host paths or failure numbers that come back. The next two work
 * through Files, which locks, reads and replaces over the same host, and then look at what is left
 * on disk. The last builds a drive map from environment variables and needs no host.
 */
#include "textio/posix/file_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "textio/failure.h"
#include "textio/files/files.h"
#include "textio/posix/file_systems.h"
#include "textio/stop_signals.h"
#include "textio/testing/drives.h"
#include "textio/testing/failure_of.h"
#include "textio/testing/scratch_dir.h"
#include "textio/text/text.h"

namespace textio::posix {
namespace {

class PosixFileHostTest : public ::testing::Test {
 protected:
  PosixFileHostTest() {
    // The scratch directory is the root of drive C as well, so `BBS\X` and `C:\BBS\X` reach the
    // same file, the first as a relative path and the second as an absolute one.
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
  }

  // Gives 0 when the name resolves, so a failure that was expected and did not come shows as a
  // mismatch.
  FailureNumber failure_resolving(std::string_view name) {
    try {
      host.resolve(name);
    } catch (const Failure& f) {
      return f.number();
    }
    return 0;
  }

  testing::ScratchDir dir;
  // Declared after `dir`, whose path it is built from: members are built in this order.
  PosixFileHost host{testing::drive_c(dir.path())};
};

TEST_F(PosixFileHostTest, ResolvesDosNamesAgainstWhatExists) {
  dir.write("bbs/node1/door.sys", "");
  dir.write("Doors/Tally/TALLYON.CFG", "");
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"TALLYON.CFG", "TALLYON.CFG"},  // missing: the upper-cased spelling
      {"DOORS\\TALLY\\TALLYON.CFG", "Doors/Tally/TALLYON.CFG"},
      {"DOORS/TALLY/TALLYON.CFG", "Doors/Tally/TALLYON.CFG"},
      {"BBS\\NODE1\\DOOR.SYS", "bbs/node1/door.sys"},
      {"BBS\\\\NODE1\\DOOR.SYS", "bbs/node1/door.sys"},
      {".\\BBS\\..\\BBS\\NODE1\\NEW.TXT", "./bbs/../bbs/node1/NEW.TXT"},
      {"C:\\BBS\\NODE1\\DOOR.SYS", dir.path() + "/bbs/node1/door.sys"},
      {"C:BBS\\NODE1\\DOOR.SYS", dir.path() + "/bbs/node1/door.sys"},
  };
  for (const Case& c : cases) EXPECT_EQ(host.resolve(c.name), c.path) << c.name;

  // A native absolute path, upper-cased, still finds its directories.
  EXPECT_EQ(host.resolve(host_name(dir.path() + "/bbs/node1/door.sys")),
            dir.path() + "/bbs/node1/door.sys");
}

TEST_F(PosixFileHostTest, PrefersTheExactSpellingThenTheLowestInByteOrder) {
  dir.make_dir("node1");
  dir.make_dir("Node1");
  // Neither directory is spelled NODE1, so byte order decides: `N` is 0x4E and `n` is 0x6E, which
  // puts Node1 first.
  EXPECT_EQ(host.resolve("NODE1\\X"), "Node1/X");
  // A host that has walked nothing yet, so its answer cannot rest on the walk above.
  PosixFileHost fresh{testing::drive_c(dir.path())};
  dir.make_dir("NODE1");
  EXPECT_EQ(fresh.resolve("NODE1\\X"), "NODE1/X");
}

TEST_F(PosixFileHostTest, NamesThatCannotBeResolved) {
  dir.write("FILE", "");
  EXPECT_EQ(failure_resolving("D:\\X"), failure::kDeviceUnavailable);
  EXPECT_EQ(failure_resolving("MISSING\\X"), failure::kPathNotFound);
  // A plain file where a directory is needed fails as a missing directory does.
  EXPECT_EQ(failure_resolving("FILE\\X"), failure::kPathNotFound);
  EXPECT_EQ(failure_resolving("C:\\"), failure::kBadFileName);
}

// Taking the lock lists the directory whole, however many files it holds,
// and removes every new version killed runs left beside the file there.
TEST_F(PosixFileHostTest, TheLockRemovesEveryAbandonedVersionInALargeDirectory) {
  // Far more entries than one read of the listing holds.
  const std::string filler(60, 'f');
  for (int i = 0; i < 3000; ++i) dir.write("MISC/" + filler + std::to_string(i), "");
  const std::vector<std::string> killed = {"LIST.TXT.NEW-aaaaaa", "LIST.TXT.NEW-k1lled",
                                           "LIST.TXT.NEW-zzzzzz"};
  for (const std::string& name : killed) dir.write("MISC/" + name, "half a list");
  dir.write("MISC/LIST.TXT", "old\r\n");
  Files files(host);
  files.lock_for_update("C:\\MISC\\LIST.TXT", std::chrono::seconds(1));
  for (const std::string& name : killed) EXPECT_FALSE(dir.exists("MISC/" + name)) << name;
  EXPECT_EQ(dir.list("MISC").size(), 3000u + 2);  // the fillers, the list, its lock file
}

// A name is walked once: once a file's directory has been reached, swapping
// it for a link (or moving it away) sends no later step anywhere else.
TEST_F(PosixFileHostTest, LaterStepsWorkInTheDirectoryTheWalkEndedIn) {
  dir.write("MISC/LIST.TXT", "old\r\n");
  dir.make_dir("ELSEWHERE");
  Files files(host);
  files.lock_for_update("C:\\MISC\\LIST.TXT", std::chrono::seconds(1));
  // The lock is held while its directory moves and a link takes over the old name; a step that
  // walked `C:\MISC` again would end in ELSEWHERE.
  ASSERT_EQ(::rename((dir / "MISC").c_str(), (dir / "MOVED").c_str()), 0);
  ASSERT_EQ(::symlink("ELSEWHERE", (dir / "MISC").c_str()), 0);
  files.open("I", 1, "C:\\MISC\\LIST.TXT");
  EXPECT_EQ(files.read_field(1), "old");
  files.close(1);
  files.open_replacing(1, "C:\\MISC\\LIST.TXT");
  files.write_line(1, "new");
  files.close(1);
  EXPECT_EQ(dir.read("MOVED/LIST.TXT"), "new\r\n");
  EXPECT_EQ(dir.list("MOVED"), (std::vector<std::string>{"LIST.TXT", "LIST.TXT.LCK"}));
  EXPECT_TRUE(dir.list("ELSEWHERE").empty());
}

TEST(DriveMapTest, DrivesFromTheVariablesOfAPrefix) {
  setenv("DRIVE_TEST_C", "/srv/bbs", 1);
  setenv("DRIVE_TEST_Z", "/mnt/z", 1);
  const DriveMap drives = DriveMap::from_environment("DRIVE_TEST_");
  unsetenv("DRIVE_TEST_C");
  unsetenv("DRIVE_TEST_Z");
  // Roots are indexed by drive letter from A at 0: C is 2, Z is 25, and D, at 3, stays empty.
  EXPECT_EQ(drives.roots[2], "/srv/bbs");
  EXPECT_EQ(drives.roots[25], "/mnt/z");
  EXPECT_EQ(drives.roots[3], "");
}

}  // namespace
}  // namespace textio::posix
