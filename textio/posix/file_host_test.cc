#include "textio/posix/file_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "textio/failure.h"
#include "textio/files.h"
#include "textio/posix/file_systems.h"
#include "textio/posix/version_record.h"
#include "textio/stop_signals.h"
#include "textio/testing/drives.h"
#include "textio/testing/failure_of.h"
#include "textio/testing/fake_clock.h"
#include "textio/testing/scratch_dir.h"
#include "textio/text.h"

namespace textio::posix {
namespace {

class PosixFileHostTest : public ::testing::Test {
 protected:
  PosixFileHostTest() {
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
  }

  FailureNumber failure_resolving(std::string_view name) {
    try {
      host.resolve(name);
    } catch (const Failure& f) {
      return f.number();
    }
    return 0;
  }

  testing::ScratchDir dir;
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
  EXPECT_EQ(host.resolve("NODE1\\X"), "Node1/X");
  PosixFileHost fresh{testing::drive_c(dir.path())};
  dir.make_dir("NODE1");
  EXPECT_EQ(fresh.resolve("NODE1\\X"), "NODE1/X");
}

TEST_F(PosixFileHostTest, NamesThatCannotBeResolved) {
  dir.write("FILE", "");
  EXPECT_EQ(failure_resolving("D:\\X"), failure::kDeviceUnavailable);
  EXPECT_EQ(failure_resolving("MISSING\\X"), failure::kPathNotFound);
  EXPECT_EQ(failure_resolving("FILE\\X"), failure::kPathNotFound);
  EXPECT_EQ(failure_resolving("C:\\"), failure::kBadFileName);
}

// A name is walked once: once a file's directory has been reached, swapping
// it for a link (or moving it away) sends no later step anywhere else.
TEST_F(PosixFileHostTest, LaterStepsWorkInTheDirectoryTheWalkEndedIn) {
  dir.write("MISC/LIST.TXT", "old\r\n");
  dir.make_dir("ELSEWHERE");
  Files files(host);
  files.lock_for_update("C:\\MISC\\LIST.TXT", std::chrono::seconds(1));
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
  EXPECT_EQ(drives.roots[2], "/srv/bbs");
  EXPECT_EQ(drives.roots[25], "/mnt/z");
  EXPECT_EQ(drives.roots[3], "");
}

}  // namespace
}  // namespace textio::posix

namespace textio::posix {
namespace {

// Under its lock, a file must be the version the last run recorded in the
// lock file: a client with a stale view (a network file system's caches) is
// made to look again, for a bounded time. The guard is made to look on this
// local disk as it looks on a network file system.
class RecordedVersionTest : public ::testing::Test {
 protected:
  RecordedVersionTest() {
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
  }

  // Writes the record of a file holding `bytes` into LIST.TXT.LCK, as a run
  // that left it would, and gives back its size and hash.
  ViewRecord record_of(const std::string& bytes) {
    dir.write("MODEL.TXT", bytes);
    const int model = ::open((dir / "MODEL.TXT").c_str(), O_RDWR);
    const ViewRecord record = view_of(model);
    ::close(model);
    write_record(record);
    return record;
  }
  void write_record(const ViewRecord& record) {
    const int lock = ::open((dir / "LIST.TXT.LCK").c_str(), O_RDWR | O_CREAT, 0644);
    write_view_record(lock, record, ViewGuard{}.record_tag);
    ::close(lock);
  }
  ViewRecord recorded() {
    const int lock = ::open((dir / "LIST.TXT.LCK").c_str(), O_RDONLY);
    const std::optional<ViewRecord> record = read_view_record(lock, ViewGuard{}.record_tag);
    ::close(lock);
    EXPECT_TRUE(record.has_value());
    return record.value_or(ViewRecord{});
  }
  // A file's change time moves on by at least a tick, whatever its resolution.
  static void let_time_pass() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

  testing::ScratchDir dir;
  testing::FakeClock clock;
  PosixFileHost host{
      {},
      process_umask(),
      {.wait = std::chrono::milliseconds(600), .on_every_file_system = true, .clock = &clock}};
  Files files{host};
};

TEST_F(RecordedVersionTest, ARunRecordsTheVersionItLeft) {
  files.lock_for_update("list.txt", std::chrono::seconds(1));
  files.open_replacing(1, "list.txt");
  files.write_line(1, "new");
  files.close(1);
  const ViewRecord left = recorded();
  EXPECT_TRUE(left.same_version(record_of("new\r\n")));
  EXPECT_TRUE(left.written_at.has_value());
  files.remove("list.txt");
  EXPECT_FALSE(recorded().present);
}

TEST_F(RecordedVersionTest, AnOlderViewIsWaitedForItsBoundThenTaken) {
  dir.write("LIST.TXT", "old\r\n");
  let_time_pass();
  files.lock_for_update("list.txt", std::chrono::seconds(1));
  record_of("a version this client does not show\r\n");
  files.open("I", 1, "list.txt");
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(600)) << "it looked again for its bound";
  EXPECT_EQ(files.read_field(1), "old") << "then it goes on with what it sees";
  files.close(1);
}

TEST_F(RecordedVersionTest, AFileChangedAfterTheRecordIsTakenAtOnce) {
  files.lock_for_update("list.txt", std::chrono::seconds(1));
  record_of("what the last run left\r\n");
  let_time_pass();
  dir.write("LIST.TXT", "the sysop's own list\r\n");  // an edit made since
  files.open("I", 1, "list.txt");
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(0)) << "no wait for an edit";
  EXPECT_EQ(files.read_field(1), "the sysop's own list");
  files.close(1);
}

TEST_F(RecordedVersionTest, AListThatShouldBeGoneIsLookedAtAgain) {
  dir.write("LIST.TXT", "yesterday\r\n");
  let_time_pass();
  write_record(ViewRecord{});  // as --reset left it
  PosixFileHost real_time{
      {}, process_umask(), {.wait = std::chrono::milliseconds(2000), .on_every_file_system = true}};
  Files waiting{real_time};
  waiting.lock_for_update("list.txt", std::chrono::seconds(1));
  testing::RunningProgram gone("/bin/sh", {"-c", "sleep 0.2; rm LIST.TXT"}, dir.path());
  EXPECT_EQ(testing::failure_of([&] { waiting.open("I", 1, "list.txt"); }), failure::kFileNotFound)
      << "not yesterday's list, but the fresh start the reset meant";
  EXPECT_EQ(gone.wait().exit_status, 0);
}

TEST_F(RecordedVersionTest, AViewThatComesToAgreeIsUsedAtOnce) {
  dir.write("LIST.TXT", "old\r\n");
  let_time_pass();
  PosixFileHost real_time{
      {}, process_umask(), {.wait = std::chrono::milliseconds(2000), .on_every_file_system = true}};
  Files waiting{real_time};
  waiting.lock_for_update("list.txt", std::chrono::seconds(1));
  record_of("new\r\n");
  // The recorded version arrives a little later, as a slow client would see it.
  dir.write("NEXT", "new\r\n");
  testing::RunningProgram arrives("/bin/sh", {"-c", "sleep 0.2; mv NEXT LIST.TXT"}, dir.path());
  const auto start = std::chrono::steady_clock::now();
  waiting.open("I", 1, "list.txt");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(waiting.read_field(1), "new");
  EXPECT_LT(waited, std::chrono::milliseconds(1500)) << "used as soon as it agreed";
  waiting.close(1);
  EXPECT_EQ(arrives.wait().exit_status, 0);
}

TEST_F(RecordedVersionTest, AVersionPutInPlaceByARunKilledBeforeItsRecordIsTakenAtOnce) {
  files.lock_for_update("list.txt", std::chrono::seconds(1));
  files.open_replacing(1, "list.txt");
  files.write_line(1, "first run");
  files.close(1);  // put in place, and recorded
  files.release_locks();
  let_time_pass();
  // The next run's rename, and then its kill before the record was written.
  dir.write("LIST.TXT.NEW-killed", "second run\r\n");
  ASSERT_EQ(::rename((dir / "LIST.TXT.NEW-killed").c_str(), (dir / "LIST.TXT").c_str()), 0);
  files.lock_for_update("list.txt", std::chrono::seconds(1));
  files.open("I", 1, "list.txt");
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(0)) << "newer than the record: no wait";
  EXPECT_EQ(files.read_field(1), "second run");
  files.close(1);
}

TEST_F(RecordedVersionTest, AHangUpEndsTheWaitForTheRecordedVersionAtOnce) {
  dir.write("LIST.TXT", "old\r\n");
  let_time_pass();
  record_of("a version this client does not show\r\n");
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    // The program's own handling of stop signals, in a process of its own.
    catch_stop_signals();
    PosixFileHost waiting_host{
        {}, process_umask(), {.wait = std::chrono::seconds(5), .on_every_file_system = true}};
    Files waiting{waiting_host};
    waiting.lock_for_update("list.txt", std::chrono::seconds(1));
    ::_exit(testing::failure_of([&] { waiting.open("I", 1, "list.txt"); }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(child, SIGHUP);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "not at the end of the five seconds' wait";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), failure::kStopped);
}

// Whether another process could take the lock on `lock_file` now.
bool another_process_could_lock(const std::string& lock_file) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(lock_file.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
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
  by_link.reset();
  EXPECT_FALSE(another_process_could_lock(dir / "LIST.TXT.LCK"))
      << "letting one name go keeps the lock the other holds";
  by_name.reset();
  EXPECT_TRUE(another_process_could_lock(dir / "LIST.TXT.LCK"));
}

TEST(ViewGuardTest, LocalDisksNeedNoCheck) {
  testing::ScratchDir dir;
  const int here = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(on_local_file_system(here)) << "the scratch directory is on a local disk";
  ::close(here);
  const int proc = ::open("/proc/self", O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(on_local_file_system(proc)) << "not a file system the list knows";
  ::close(proc);
}

}  // namespace
}  // namespace textio::posix
