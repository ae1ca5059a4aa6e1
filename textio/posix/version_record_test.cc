#include "textio/posix/version_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "textio/failure.h"
#include "textio/files/files.h"
#include "textio/posix/file_host.h"
#include "textio/stop_signals.h"
#include "textio/testing/failure_of.h"
#include "textio/testing/fake_clock.h"
#include "textio/testing/scratch_dir.h"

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
  VersionRecord record_of(const std::string& bytes) {
    dir.write("MODEL.TXT", bytes);
    const int model = ::open((dir / "MODEL.TXT").c_str(), O_RDWR);
    const VersionRecord record = version_of(model);
    ::close(model);
    write_record(record);
    return record;
  }
  void write_record(const VersionRecord& record) {
    const int lock = ::open((dir / "LIST.TXT.LCK").c_str(), O_RDWR | O_CREAT, 0644);
    write_version_record(lock, record, VersionGuard{}.record_tag);
    ::close(lock);
  }
  VersionRecord recorded() {
    const int lock = ::open((dir / "LIST.TXT.LCK").c_str(), O_RDONLY);
    const std::optional<VersionRecord> record =
        read_version_record(lock, VersionGuard{}.record_tag);
    ::close(lock);
    EXPECT_TRUE(record.has_value());
    return record.value_or(VersionRecord{});
  }
  // What a run reads of the list under its lock: its first line.
  static std::string first_line(Files& from) {
    from.open("I", 1, "list.txt");
    std::string line = from.read_field(1);
    from.close(1);
    return line;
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
  const VersionRecord left = recorded();
  EXPECT_TRUE(left.same_version(record_of("new\r\n")));
  EXPECT_TRUE(left.written_at.has_value());
  files.remove("list.txt");
  EXPECT_FALSE(recorded().present);
}

// A view older than the record that stays so past the bound is refused:
// written over, it would lose what the runs since that version added.
// Records as runs of this and of older versions wrote them, and lines no
// run writes: each is read for what it says, or for no record at all.
TEST_F(RecordedVersionTest, RecordsAreReadForWhatTheySay) {
  const std::string tag(VersionGuard{}.record_tag);
  struct Case {
    std::string text;
    std::optional<VersionRecord> read;
  };
  const timespec at{1767225600, 5};
  const Case cases[] = {
      {"1276 00d37742ade78ef3 1767225600.000000005",
       VersionRecord{true, 1276, 0xd37742ade78ef3, at}},
      {"1276 d37742ade78ef3\n", VersionRecord{true, 1276, 0xd37742ade78ef3, {}}},  // no time: older
      {"removed 1767225600.000000005", VersionRecord{false, 0, 0, at}},
      {"removed\n", VersionRecord{}},
      {"1276 d37742ade78ef3 1767225600", std::nullopt},  // a time cut short
      {"1276", std::nullopt},
      {"removed soon", std::nullopt},
      {"x1276 d37742ade78ef3", std::nullopt},
      {"18446744073709551616 d37742ade78ef3", std::nullopt},  // past 64 bits
  };
  for (const Case& c : cases) {
    for (const std::string& padding :
         {std::string(), std::string(79 - tag.size() - 1 - c.text.size(), ' ') + "\n"}) {
      dir.write("LIST.TXT.LCK", tag + " " + c.text + padding);
      const int lock = ::open((dir / "LIST.TXT.LCK").c_str(), O_RDONLY);
      const std::optional<VersionRecord> read = read_version_record(lock, tag, false);
      ::close(lock);
      ASSERT_EQ(read.has_value(), c.read.has_value()) << c.text;
      if (!read) continue;
      EXPECT_TRUE(read->same_version(*c.read)) << c.text;
      EXPECT_EQ(record_text(*read), record_text(*c.read)) << c.text;
    }
  }
  // What is written is read back whole, the time to the nanosecond.
  for (const VersionRecord& written :
       {VersionRecord{true, 0, 0, {}}, VersionRecord{true, ~0ull, ~0ull, {}}, VersionRecord{}}) {
    write_record(written);
    const std::string line = dir.read("LIST.TXT.LCK");
    EXPECT_EQ(line.size(), 80u);
    EXPECT_EQ(line.back(), '\n');
    const VersionRecord read = recorded();
    EXPECT_TRUE(read.same_version(written));
    ASSERT_TRUE(read.written_at.has_value());
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, ".%09ld", read.written_at->tv_nsec);
    const std::string stamp = std::to_string(read.written_at->tv_sec) + nanoseconds;
    if (written.present) {
      char fields[64];
      std::snprintf(fields, sizeof fields, " %llu %016llx ",
                    static_cast<unsigned long long>(written.size),
                    static_cast<unsigned long long>(written.tail_hash));
      EXPECT_EQ(line.substr(0, tag.size() + std::strlen(fields) + stamp.size() + 1),
                tag + fields + stamp + " ");
    } else {
      EXPECT_EQ(line.substr(0, tag.size() + 10 + stamp.size()), tag + " removed " + stamp + " ");
    }
  }
}

TEST_F(RecordedVersionTest, AnOlderViewIsWaitedForItsBoundThenRefused) {
  dir.write("LIST.TXT", "old\r\n");
  let_time_pass();
  files.lock_for_update("list.txt", std::chrono::seconds(1));
  record_of("a version this client does not show\r\n");
  std::string reason;
  EXPECT_EQ(testing::failure_of([&] { first_line(files); }, &reason), failure::kDriveNotReady);
  EXPECT_NE(reason.find("still shows an older version than the last run left, 0.6 seconds on"),
            std::string::npos)
      << reason;
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(600))
      << "once it looked again for its bound";
  EXPECT_EQ(dir.read("LIST.TXT"), "old\r\n");
}

TEST_F(RecordedVersionTest, AFileChangedAfterTheRecordIsTakenAtOnce) {
  files.lock_for_update("list.txt", std::chrono::seconds(1));
  record_of("what the last run left\r\n");
  let_time_pass();
  dir.write("LIST.TXT", "the sysop's own list\r\n");  // an edit made since
  EXPECT_EQ(first_line(files), "the sysop's own list");
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(0)) << "no wait for an edit";
}

TEST_F(RecordedVersionTest, AListThatShouldBeGoneIsLookedAtAgain) {
  dir.write("LIST.TXT", "yesterday\r\n");
  let_time_pass();
  write_record(VersionRecord{});  // as --reset left it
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
  EXPECT_EQ(first_line(waiting), "new");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500))
      << "used as soon as it agreed";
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
  EXPECT_EQ(first_line(files), "second run");
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(0)) << "newer than the record: no wait";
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

}  // namespace
}  // namespace textio::posix
