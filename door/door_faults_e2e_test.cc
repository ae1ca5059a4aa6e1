// The real tallyon binary under what real boards do to it: hang-ups and kills
// mid-run, many nodes naming one bulletin through a link, pipes and devices
// where files should be, links planted by other users, and the nightly reset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "door/door.h"
#include "door/testing/board.h"
#include "product/failures.h"
#include "textio/failure.h"
#include "textio/posix/watchdog.h"
#include "textio/program/program.h"
#include "textio/testing/faulty_file_system.h"
#include "textio/testing/small_file_system.h"

namespace {

namespace failure = textio::failure;
using door::testing::Board;
using door::testing::split_lines;
using textio::testing::RunningProgram;
using textio::testing::SmallFileSystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> new_versions(const Board& board) {
  std::vector<std::string> found;
  for (const std::string& name : board.dir.list("bbs/misc")) {
    if (name.find(".NEW-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// Starts a run and returns once its new version is being written: on a disk
// that takes a second to flush a new version, so that what the test does
// next comes while it is written.
std::unique_ptr<RunningProgram> start_and_catch_writing(Board& board) {
  auto run = std::make_unique<RunningProgram>(TALLYON_BINARY, std::vector<std::string>{},
                                              board.dir / "doors/tally", board.environment());
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (new_versions(board).empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(new_versions(board).empty()) << "the run never started writing";
  return run;
}

TEST(DoorFaultTest, HangUpsAndTerminationsLeaveNothingBehind) {
  for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
    Board board;
    const std::string before = textio::testing::caller_list(1000);
    board.dir.write("disk/CALLERS.BBS", before);
    textio::testing::FaultyFileSystem disk("slow-new-versions", board.dir / "disk",
                                           board.dir / "bbs/misc");
    MOUNT_OR_SKIP(disk);
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    auto run = start_and_catch_writing(board);
    run->send(signal);
    const auto result = run->wait();
    EXPECT_EQ(result.exit_status, failure::kStopped) << signal;
    EXPECT_NE(result.err.find("stopped by SIG"), std::string::npos) << result.err;
    EXPECT_EQ(new_versions(board), std::vector<std::string>{}) << signal;
    EXPECT_TRUE(board.bulletin() == before) << "the list changed, signal " << signal;
  }
}

TEST(DoorFaultTest, TheNextRunRemovesWhatAKilledRunLeft) {
  Board board;
  board.dir.write("disk/CALLERS.BBS", textio::testing::caller_list(1000));
  textio::testing::FaultyFileSystem disk("slow-new-versions", board.dir / "disk",
                                         board.dir / "bbs/misc");
  MOUNT_OR_SKIP(disk);
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  auto killed = start_and_catch_writing(board);
  killed->send(SIGKILL);
  EXPECT_EQ(killed->wait().signal, SIGKILL);
  ASSERT_EQ(new_versions(board).size(), 1u) << "a kill leaves its new version";

  board.caller("RED FOX", "HILLTOP", "28800");
  ASSERT_EQ(board.run().exit_status, 0);
  EXPECT_EQ(new_versions(board), std::vector<std::string>{});
  EXPECT_EQ(board.listed("RED FOX"), 1);
  EXPECT_EQ(board.listed("NIGHT OWL"), 0);
}

TEST(DoorFaultTest, NodesNamingTheBulletinThroughALinkShareItsLock) {
  Board board;
  ASSERT_EQ(::symlink("CALLERS.BBS", (board.dir / "bbs/misc/CALLERS.LNK").c_str()), 0);
  board.caller("FIRST", "HERE", "300");
  ASSERT_EQ(board.run().exit_status, 0);
  constexpr int kNodes = 20;
  std::vector<std::unique_ptr<RunningProgram>> runs;
  for (int node = 1; node <= kNodes; ++node) {
    const std::string n = std::to_string(node);
    board.dir.make_dir("doors/node" + n);
    board.configure("doors/node" + n, "C:\\BBS\\N" + n,
                    node % 2 == 0 ? "C:\\BBS\\MISC\\CALLERS.LNK" : "C:\\BBS\\MISC\\CALLERS.BBS");
    board.caller("CALLER " + n, "NODE " + n, "33600", "bbs/n" + n);
  }
  for (int node = 1; node <= kNodes; ++node) {
    runs.push_back(std::make_unique<RunningProgram>(
        TALLYON_BINARY, std::vector<std::string>{},
        board.dir / ("doors/node" + std::to_string(node)), board.environment()));
  }
  for (auto& run : runs) EXPECT_EQ(run->wait().exit_status, 0);
  for (int node = 1; node <= kNodes; ++node) {
    EXPECT_EQ(board.listed("CALLER " + std::to_string(node)), 1) << node;
  }
  EXPECT_EQ(split_lines(board.bulletin()).size(), 7u + 1 + kNodes + 2);
  struct stat link;
  ASSERT_EQ(::lstat((board.dir / "bbs/misc/CALLERS.LNK").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST(DoorFaultTest, ALockFileThatIsALinkCreatesNothing) {
  for (const bool hard : {false, true}) {
    Board board;
    board.caller("FIRST", "HERE", "300");
    ASSERT_EQ(::chmod((board.dir / "bbs/misc").c_str(), 01777), 0);
    const std::string victim = board.dir / "victim";
    const std::string lock = board.dir / "bbs/misc/CALLERS.BBS.LCK";
    if (hard) {
      board.dir.write("victim", "a file of its own\n");
      ASSERT_EQ(::link(victim.c_str(), lock.c_str()), 0);
    } else {
      ASSERT_EQ(::symlink(victim.c_str(), lock.c_str()), 0);
    }
    const auto result = board.run();
    EXPECT_EQ(result.exit_status, failure::kAccessDenied) << hard << result.err;
    if (hard) {
      EXPECT_EQ(board.dir.read("victim"), "a file of its own\n") << "not cut to a record";
    } else {
      EXPECT_FALSE(board.dir.exists("victim"));
    }
    EXPECT_FALSE(board.dir.exists("bbs/misc/CALLERS.BBS"));
  }
}

// Links another user planted in a directory everyone may write to.
TEST(DoorFaultTest, PlantedLinksAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  struct Case {
    const char* name;
    const char* planted;  // in bbs/misc, pointing at the secret
    const char* drop_dir;
  };
  const Case cases[] = {
      {"a bulletin link to a file only root may write", "CALLERS.BBS", "C:\\BBS\\NODE1"},
      {"a drop file link to a file only root may read", "DOOR.SYS", "C:\\BBS\\MISC"},
  };
  for (const Case& c : cases) {
    Board board;
    board.caller("FIRST", "HERE", "300");
    if (std::string(c.drop_dir) == "C:\\BBS\\MISC") board.configure("doors/tally", c.drop_dir);
    ASSERT_EQ(::chmod((board.dir / "bbs/misc").c_str(), 01777), 0);
    const std::string secret = board.dir / "secret";
    const std::string secret_bytes =
        "root\r\nonly\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n";
    board.dir.write("secret", secret_bytes);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string link = board.dir / (std::string("bbs/misc/") + c.planted);
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
    const auto result = board.run();
    EXPECT_EQ(result.exit_status, failure::kAccessDenied) << c.name << ": " << result.err;
    EXPECT_EQ(board.dir.read("secret"), secret_bytes) << c.name;
  }
}

// A directory on the way to the bulletin, and the run log, planted as links
// by another user in a directory everyone may write to.
TEST(DoorFaultTest, PlantedLinksOnTheWayOrAtTheLogCreateNothingOutside) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  Board board;
  board.caller("FIRST", "HERE", "300");
  board.configure("doors/tally", "C:\\BBS\\NODE1", "C:\\BBS\\MISC\\TODAY\\CALLERS.BBS");
  ASSERT_EQ(::chmod((board.dir / "bbs/misc").c_str(), 01777), 0);
  board.dir.make_dir("victim");
  auto plant = [&](const std::string& at, const std::string& to) {
    ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0);
    ASSERT_EQ(::lchown(at.c_str(), 4242, 4242), 0);
  };
  plant(board.dir / "bbs/misc/TODAY", board.dir / "victim");
  auto result = board.run();
  EXPECT_EQ(result.exit_status, failure::kAccessDenied) << result.err;
  EXPECT_TRUE(board.dir.list("victim").empty()) << "no list, no lock file made there";
  EXPECT_NE(result.err.find("symbolic link"), std::string::npos) << result.err;

  // The log: a planted link, to a file and to none, is never written
  // through, and the run that added its caller still ends well.
  board.configure("doors/tally", "C:\\BBS\\NODE1");
  board.dir.write("victim/passwd", "root:x:0:0\n");
  plant(board.dir / "bbs/misc/tally.log", board.dir / "victim/passwd");
  plant(board.dir / "bbs/misc/dangling.log", board.dir / "victim/new.log");
  for (const char* log : {"tally.log", "dangling.log"}) {
    result = board.run("doors/tally", {"--log", board.dir / (std::string("bbs/misc/") + log)});
    EXPECT_EQ(result.exit_status, 0) << log << result.err;
    EXPECT_NE(result.err.find("cannot add to the log"), std::string::npos) << result.err;
  }
  EXPECT_EQ(board.dir.read("victim/passwd"), "root:x:0:0\n");
  EXPECT_FALSE(board.dir.exists("victim/new.log"));
  EXPECT_EQ(board.listed("FIRST"), 2);
}

TEST(DoorFaultTest, ALogThatIsAPipeNobodyReadsHoldsUpNoNode) {
  Board board;
  board.caller("FIRST", "HERE", "300");
  const std::string log = board.dir / "tally.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  for (int node = 1; node <= 2; ++node) {
    const auto start = Clock::now();
    const auto result = board.run("doors/tally", {"--log", log});
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << node;
    EXPECT_EQ(result.exit_status, 0) << "the caller was added; the log changes nothing";
    EXPECT_NE(result.err.find("cannot add to the log"), std::string::npos) << result.err;
  }
  EXPECT_EQ(board.listed("FIRST"), 2) << "the second node was not kept waiting";
}

// Something that is not a plain file where the bulletin should be.
// The door reads its files whole: a pipe, a socket or a device at the name
// of one (the configuration, the list, the drop file) is refused as soon as
// it is met, never waited on or read without end, never replaced by a file,
// and no other node waits for it.
TEST(DoorFaultTest, APipeASocketOrADeviceAtAnInputsNameIsRefusedAtOnce) {
  struct Case {
    const char* at;  // in the board
    const char* what;
    std::string reason;
  };
  const Case cases[] = {
      {"bbs/misc/CALLERS.BBS", "pipe", "CALLERS.BBS: a pipe, not a plain file: not read"},
      {"bbs/misc/CALLERS.BBS", "/dev/zero", "CALLERS.BBS: a device, not a plain file: not read"},
      {"bbs/misc/CALLERS.BBS", "socket", "CALLERS.BBS: a socket, not a plain file: not read"},
      {"bbs/node1/DOOR.SYS", "pipe", "DOOR.SYS: a pipe, not a plain file: not read"},
      {"bbs/node1/DOOR.SYS", "/dev/zero", "DOOR.SYS: a device, not a plain file: not read"},
      {"doors/tally/TALLYON.CFG", "pipe", "tallyon.cfg: a pipe, not a plain file: not read"},
  };
  for (const Case& c : cases) {
    Board board;
    board.caller("FIRST", "HERE", "300");
    ASSERT_EQ(board.run().exit_status, 0);  // a list, and its record
    const std::string path = board.dir / c.at;
    ASSERT_EQ(::unlink(path.c_str()), 0);
    const std::string what = c.what;
    if (what == "pipe") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (what == "socket") {
      ASSERT_EQ(::mknod(path.c_str(), S_IFSOCK | 0600, 0), 0);
    } else {
      ASSERT_EQ(::symlink(c.what, path.c_str()), 0);
    }
    board.dir.make_dir("doors/node2");
    board.configure("doors/node2", "C:\\BBS\\NODE2");
    board.caller("SECOND", "THERE", "1200", "bbs/node2");
    const auto start = Clock::now();
    RunningProgram refused(TALLYON_BINARY, {}, board.dir / "doors/tally", board.environment());
    RunningProgram other(TALLYON_BINARY, {}, board.dir / "doors/node2", board.environment());
    const auto result = refused.wait();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << c.at << " " << c.what;
    EXPECT_EQ(result.exit_status, failure::kAccessDenied) << c.at << " " << c.what;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    const auto other_result = other.wait();
    if (std::string(c.at) == "bbs/misc/CALLERS.BBS") {
      struct stat st;
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode)) << c.what << " was replaced";
      EXPECT_EQ(other_result.exit_status, failure::kAccessDenied);
    } else {
      EXPECT_EQ(other_result.exit_status, 0) << "the other node ran: " << other_result.err;
      EXPECT_EQ(board.listed("SECOND"), 1);
    }
    EXPECT_EQ(new_versions(board), std::vector<std::string>{}) << c.what;
  }
}

// Runs the door under the shell's limit `limit` ("ulimit -f 100"), timed.
std::pair<textio::testing::RunResult, Clock::duration> run_limited(Board& board,
                                                                   const std::string& limit) {
  const auto start = Clock::now();
  auto result =
      textio::testing::run_program("/bin/sh", {"-c", limit + " && exec \"$0\"", TALLYON_BINARY},
                                   board.dir / "doors/tally", board.environment());
  return {result, Clock::now() - start};
}

// A disk or a limit that leaves too little for the new version: found
// once, reported at once, the list as it was.
TEST(DoorFaultTest, TooLittleRoomEndsTheRunPromptlyWithTheListIntact) {
  const std::string list = textio::testing::caller_list(100000, std::string(90, '.'));
  const auto blocks = std::to_string(list.size() / 512);      // less than the list's size
  const auto kilobytes = std::to_string(list.size() / 2048);  // half the list
  struct Case {
    const char* name;
    std::string limit;
    bool small_disk;
    int status;
  };
  std::vector<Case> cases = {
      {"a nearly full disk", "true", true, failure::kDiskFull},
      {"the file-size limit", "ulimit -f " + blocks, false, failure::kDiskFull},
  };
  // The memory limit is tried where the program itself starts under it: an
  // emulator (qemu-user) or AddressSanitizer reserves more address space
  // than such a limit leaves, before the program runs at all.
  const auto starts = textio::testing::run_program(
      "/bin/sh", {"-c", "ulimit -v " + kilobytes + " && exec \"$0\" --version", TALLYON_BINARY},
      "/");
  if (starts.exit_status == 0) {
    cases.push_back({"too little memory", "ulimit -v " + kilobytes, false, failure::kOutOfMemory});
  } else {
    std::cout << "not tried here: a memory limit of " << kilobytes
              << " KB, under which the program cannot start on this machine\n";
  }
  for (const Case& c : cases) {
    Board board;
    board.dir.write("bbs/misc/CALLERS.BBS", list);
    board.caller("NIGHT OWL", "LAKE CITY", "2400");
    std::vector<Clock::duration> normal;
    for (int i = 0; i < 3; ++i) {
      auto [result, took] = run_limited(board, "true");
      ASSERT_EQ(result.exit_status, 0) << result.err;
      normal.push_back(took);
    }
    std::sort(normal.begin(), normal.end());
    const std::string before = board.bulletin();
    std::unique_ptr<SmallFileSystem> disk;
    if (c.small_disk) {
      // A tmpfs with room for the list and a megabyte more.
      board.dir.write("saved", before);
      disk = std::make_unique<SmallFileSystem>(board.dir / "bbs/misc",
                                               "size=" + std::to_string(before.size() + (1 << 20)));
      if (!disk->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
      board.dir.write("bbs/misc/CALLERS.BBS", before);
    }
    auto [result, took] = run_limited(board, c.limit);
    EXPECT_EQ(result.exit_status, c.status) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find("Error " + std::to_string(c.status)), std::string::npos)
        << result.err;
    // The list on the small disk was written there by the test, not by a
    // run: the run first waits the second a whole list another program
    // wrote must stay as it is.
    const auto quiet = c.small_disk ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(0);
    EXPECT_LE(took, 2 * normal[1] + quiet + std::chrono::milliseconds(20))
        << c.name << " took " << std::chrono::duration<double>(took).count() << " s, a normal run "
        << std::chrono::duration<double>(normal[1]).count() << " s";
    EXPECT_TRUE(board.bulletin() == before) << c.name << ": the list changed";
    EXPECT_EQ(board.dir.list("bbs/misc"),
              (std::vector<std::string>{"CALLERS.BBS", "CALLERS.BBS.LCK"}))
        << c.name << ": nothing left beside the list";
  }
}

// Nodes running as different users who share the bulletin through a group.
TEST(DoorFaultTest, TheNewVersionKeepsTheGroupOfTheList) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
  Board board;
  board.caller("FIRST", "HERE", "300");
  ASSERT_EQ(board.run().exit_status, 0);
  for (const char* d : {"", "doors", "doors/tally", "bbs", "bbs/node1"}) {
    ASSERT_EQ(::chmod((board.dir / d).c_str(), 0755), 0) << d;
  }
  const std::string misc = board.dir / "bbs/misc";
  const std::string list = board.dir / "bbs/misc/CALLERS.BBS";
  ASSERT_EQ(::chown(misc.c_str(), 0, 5000), 0);
  ASSERT_EQ(::chmod(misc.c_str(), 0775), 0);
  ASSERT_EQ(::chown(list.c_str(), 5001, 5000), 0);
  ASSERT_EQ(::chmod(list.c_str(), 0664), 0);
  ::unlink((board.dir / "bbs/misc/CALLERS.BBS.LCK").c_str());

  // Another node's user, a member of the list's group but not its owner.
  const auto result = textio::testing::run_program(
      "/usr/bin/setpriv", {"--reuid=5002", "--regid=5002", "--groups=5000", TALLYON_BINARY},
      board.dir / "doors/tally", board.environment());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  struct stat st;
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 5000u) << "the group every node's user shares";
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(board.listed("FIRST"), 2);
}

// A board with a one-caller list whose lock this test process then holds:
// the lock file's descriptor, or -1.
int list_held_by_another_process(Board& board) {
  board.caller("FIRST", "HERE", "300");
  if (board.run().exit_status != 0) return -1;
  const int held = ::open((board.dir / "bbs/misc/CALLERS.BBS.LCK").c_str(), O_RDWR);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (held >= 0 && ::fcntl(held, F_SETLK, &whole) != 0) return -1;
  return held;
}

TEST(DoorFaultTest, AResetWaitsForTheRunHoldingTheLock) {
  Board board;
  // Another process holds the bulletin's lock, as a run in progress does.
  const int held = list_held_by_another_process(board);
  ASSERT_GE(held, 0);

  RunningProgram reset(TALLYON_BINARY, {"--reset"}, board.dir / "doors/tally", board.environment());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(board.dir.exists("bbs/misc/CALLERS.BBS")) << "removed while the lock was held";
  const auto released = Clock::now();
  ::close(held);
  const auto result = reset.wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_LT(Clock::now() - released, std::chrono::milliseconds(500)) << "served when it freed";
  EXPECT_FALSE(board.dir.exists("bbs/misc/CALLERS.BBS"));

  board.caller("NEXT DAY", "HERE", "300");
  ASSERT_EQ(board.run().exit_status, 0);
  EXPECT_EQ(split_lines(board.bulletin()).size(), 10u) << "a fresh list";
}

TEST(DoorFaultTest, AHangUpWhileWaitingForTheLockEndsTheRunAtOnce) {
  Board board;
  // Another process holds the bulletin's lock, as a run in progress does.
  const int held = list_held_by_another_process(board);
  ASSERT_GE(held, 0);
  board.caller("SECOND", "THERE", "300");
  RunningProgram run(TALLYON_BINARY, {}, board.dir / "doors/tally", board.environment());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto hung_up = Clock::now();
  run.send(SIGHUP);
  const auto result = run.wait();
  EXPECT_LT(Clock::now() - hung_up, std::chrono::milliseconds(500))
      << "not at the end of the ten seconds' wait";
  EXPECT_EQ(result.exit_status, failure::kStopped) << result.err;
  ::close(held);
  EXPECT_EQ(board.listed("SECOND"), 0);
}

TEST(DoorFaultTest, AQuotedCommaFromTheDropFileKeepsEveryCallerLineOneItem) {
  Board board;
  board.caller("NIGHT OWL", "\"AUSTIN, TX\"", "2400");
  ASSERT_EQ(board.run().exit_status, 0);
  board.caller("RED \"FOX\"", "HILLTOP", "28800");
  ASSERT_EQ(board.run().exit_status, 0);
  board.caller("GREY HERON", "MILL POND", "38400");
  ASSERT_EQ(board.run().exit_status, 0);
  const std::vector<std::string> lines = split_lines(board.bulletin());
  ASSERT_EQ(lines.size(), 7u + 3 + 2);
  EXPECT_NE(lines[7].find("AUSTIN; TX"), std::string::npos) << lines[7];
  EXPECT_NE(lines[8].find("RED _FOX_%PO#"), std::string::npos) << lines[8];
  for (std::size_t i = 7; i < 10; ++i) EXPECT_EQ(lines[i].size(), 99u) << lines[i];
}

// A sysop's editor saving the list in place, as many editors save: the file
// cut to nothing, then the text in eight pieces over about 80 ms. A run that
// starts once the first piece is there finds a short list that holds still
// while it is read; it must wait for the save to settle, not take it for
// the whole list.
TEST(DoorFaultTest, AnEditorSavingTheListInPlaceLosesNoCaller) {
  Board board;
  board.dir.write("bbs/misc/CALLERS.BBS", textio::testing::caller_list(2000));
  board.caller("FIRST", "HERE", "300");
  ASSERT_EQ(board.run().exit_status, 0);  // a list a run left, and recorded
  const std::string path = board.dir / "bbs/misc/CALLERS.BBS";
  // The door takes a whole list that held still for a second as saved: a
  // round in which this machine kept the editor itself from writing for
  // that long (a loaded machine, a sanitizer build) is no editor's save,
  // and says nothing of the door.
  constexpr auto kHoldsStill = std::chrono::milliseconds(1000);
  int saves_like_an_editor = 0;
  for (int round = 1; round <= 5; ++round) {
    const std::string name = "CALLER " + std::to_string(round);
    board.caller(name, "HERE", "300");
    const std::string text = board.bulletin();  // what the editor saves
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    const std::size_t piece = text.size() / 8 + 1;
    ASSERT_GT(::write(fd, text.data(), piece), 0);
    auto last_piece = Clock::now();
    auto longest_pause = Clock::duration::zero();
    RunningProgram run(TALLYON_BINARY, {}, board.dir / "doors/tally", board.environment());
    for (std::size_t at = piece; at < text.size(); at += piece) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_GT(::write(fd, text.data() + at, std::min(piece, text.size() - at)), 0);
      longest_pause = std::max(longest_pause, Clock::now() - last_piece);
      last_piece = Clock::now();
    }
    ::close(fd);
    const auto result = run.wait();
    EXPECT_EQ(result.exit_status, 0) << round << ": " << result.err;
    EXPECT_EQ(board.listed(name), 1) << round;
    if (longest_pause >= kHoldsStill) continue;
    ++saves_like_an_editor;
    EXPECT_EQ(split_lines(board.bulletin()).size(), split_lines(text).size() + 1)
        << round << ": the whole save and the caller";
  }
  EXPECT_GE(saves_like_an_editor, 3) << "too few rounds wrote the pieces in time to tell";
}

// A backup tool restoring the list's times, and its mode set again and
// again: the text never changes, and no caller is refused for it.
TEST(DoorFaultTest, TimesAndModeChangedAloneRefuseNoCaller) {
  Board board;
  board.dir.write("bbs/misc/CALLERS.BBS", textio::testing::caller_list(20000));
  board.caller("FIRST", "HERE", "300");
  ASSERT_EQ(board.run().exit_status, 0);
  const std::string path = board.dir / "bbs/misc/CALLERS.BBS";
  const pid_t toucher = ::fork();
  ASSERT_GE(toucher, 0);
  if (toucher == 0) {
    const timeval long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    for (int i = 0;; ++i) {
      ::utimes(path.c_str(), long_ago);
      ::chmod(path.c_str(), i % 2 == 0 ? 0664 : 0644);
    }
  }
  int added = 0;
  for (int n = 0; n < 10; ++n) {
    board.caller("CALLER " + std::to_string(n), "HERE", "300");
    const auto result = board.run();
    EXPECT_EQ(result.exit_status, 0) << n << ": " << result.err;
    added += result.exit_status == 0 ? 1 : 0;
  }
  ::kill(toucher, SIGKILL);
  ::waitpid(toucher, nullptr, 0);
  EXPECT_EQ(added, 10);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(board.listed("CALLER " + std::to_string(n)), 1) << n;
}

// A disk that fails once the new list is renamed into place (its directory
// cannot be flushed): the caller is in the list, and the log, the exports
// and the exit status all say so, so that nobody runs the door again for
// that caller. The same for the reset.
TEST(DoorFaultTest, AFailureAfterTheNewListIsInPlaceSaysTheCallerIsIn) {
  Board board;
  board.dir.make_dir("disk");
  board.dir.make_dir("www");
  textio::testing::FaultyFileSystem disk("dir-flush-fails", board.dir / "disk",
                                         board.dir / "bbs/misc");
  MOUNT_OR_SKIP(disk);
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  const std::vector<std::string> logged = {"--log", board.dir / "tallyon.log", "--export",
                                           "json:" + (board.dir / "www/callers.json")};
  auto result = board.run("doors/tally", logged);
  EXPECT_EQ(result.exit_status, textio::Program::kDoneButFailedStatus) << result.err;
  EXPECT_EQ(board.listed("NIGHT OWL"), 1);
  std::string log = board.dir.read("tallyon.log");
  EXPECT_NE(log.find("added \"NIGHT OWL\""), std::string::npos) << log;
  EXPECT_NE(log.find("Error 57 at pgm-ctr: 46"), std::string::npos) << log;
  EXPECT_NE(board.dir.read("www/callers.json").find("NIGHT OWL"), std::string::npos);

  std::vector<std::string> reset = logged;
  reset.push_back("--reset");
  result = board.run("doors/tally", reset);
  EXPECT_EQ(result.exit_status, textio::Program::kDoneButFailedStatus) << result.err;
  EXPECT_FALSE(board.dir.exists("bbs/misc/CALLERS.BBS"));
  log = board.dir.read("tallyon.log");
  EXPECT_NE(log.find("reset: removed"), std::string::npos) << log;
  EXPECT_NE(log.find("Error 57 at pgm-ctr: 49"), std::string::npos) << log;
  EXPECT_NE(board.dir.read("www/callers.json").find("\"callers\": []"), std::string::npos);
}

// A volume that stops answering while a run reads the list: the run is ended
// with its report a few seconds after the longest wait it may make, and the
// list is left as it was.
TEST(DoorFaultTest, AVolumeThatStopsAnsweringEndsTheRunWithItsReport) {
  Board board;
  const std::string list = textio::testing::caller_list(100);
  board.dir.write("disk/CALLERS.BBS", list);
  textio::testing::FaultyFileSystem disk("reads-hang:CALLERS.BBS", board.dir / "disk",
                                         board.dir / "bbs/misc");
  MOUNT_OR_SKIP(disk);
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  board.dir.write("tallyon.log", "");
  const auto start = Clock::now();
  const auto result = board.run("doors/tally", {"--log", board.dir / "tallyon.log"});
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.exit_status, failure::kDriveNotReady) << result.err;
  EXPECT_GE(took, std::chrono::seconds(15)) << "not before the longest wait and a margin";
  EXPECT_LT(took, std::chrono::seconds(18)) << "a few seconds past the lock's wait at most";
  EXPECT_NE(result.err.find("Error 71 at pgm-ctr: 12"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("no progress for 15 seconds: a call to the file system did not return"),
            std::string::npos)
      << result.err;
  EXPECT_NE(board.dir.read("tallyon.log").find("Error 71"), std::string::npos);
  EXPECT_TRUE(board.dir.read("disk/CALLERS.BBS") == list);
}

// A sysop's editor saving the list in place: emptied, then written in four
// pieces with `pause` between them.
class Save {
 public:
  Save(const std::string& path, std::string text, std::chrono::milliseconds pause)
      : thread_([this, path, text = std::move(text), pause] {
          const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
          const std::size_t piece = text.size() / 4 + 1;
          for (std::size_t at = 0; fd >= 0 && at < text.size(); at += piece) {
            if (at > 0) std::this_thread::sleep_for(pause);
            if (::write(fd, text.data() + at, std::min(piece, text.size() - at)) < 0) break;
            if (at == 0) started_ = true;
          }
          if (fd >= 0) ::close(fd);
        }) {}
  ~Save() { thread_.join(); }
  // Returns once the first piece is written.
  void wait_for_first_piece() const {
    while (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> started_ = false;
  std::thread thread_;
};

// The save's text: the list as the editor loaded it, a line of the sysop's
// own added above its closing lines; whole.
std::string saved_text(const std::string& list) {
  const std::size_t closing = list.rfind("\r\n", list.size() - 3);
  const std::size_t at = list.rfind("\r\n", closing - 1) + 2;
  return list.substr(0, at) + "|15|23 SYSOP'S NOTE: BACK AT EIGHT\r\n" + list.substr(at);
}

// The list the run that follows a save must leave: the save whole, with
// the run's caller above the closing lines when it ran, or the save as it
// is when it ended with its report; never a save taken half-written, and
// never one undone.
void expect_the_save_kept(const Board& board, const std::string& save, const std::string& caller,
                          int status, const std::string& what) {
  const std::vector<std::string> saved = split_lines(save);
  std::vector<std::string> now = split_lines(board.bulletin());
  const auto listed = std::find_if(now.begin(), now.end(), [&](const std::string& line) {
    return line.find("|01|23" + caller + "%PO#") != std::string::npos;
  });
  if (status == 0) {
    ASSERT_NE(listed, now.end()) << what << ": the caller is not listed";
    now.erase(listed);
  } else {
    EXPECT_EQ(status, product::failure::kChangedWhileRead) << what;
    EXPECT_EQ(listed, now.end()) << what;
  }
  EXPECT_EQ(now, saved) << what << ": the save was not kept whole";
}

enum class SaveStarts { kWhileNoRunGoes, kJustAfterARunsRename, kBetweenARunsReadAndRename };

void PrintTo(SaveStarts starts, std::ostream* os) { *os << static_cast<int>(starts); }

class SaveTest : public ::testing::TestWithParam<SaveStarts> {};

// However long the save pauses, and whenever it starts, the run that meets
// it keeps it: whole, with the caller or without (69).
TEST_P(SaveTest, ASaveInPiecesIsNeverTakenHalfWrittenNorUndone) {
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(200),
                           std::chrono::milliseconds(500)}) {
    const std::string what = std::to_string(pause.count()) + " ms pauses";
    Board board;
    board.dir.write("disk/CALLERS.BBS", textio::testing::caller_list(2000));
    board.caller("FIRST", "HERE", "300");
    const char* fault = GetParam() == SaveStarts::kJustAfterARunsRename ? "slow-dir-flush:1"
                                                                        : "slow-new-versions:1";
    textio::testing::FaultyFileSystem disk(fault, board.dir / "disk", board.dir / "bbs/misc");
    MOUNT_OR_SKIP(disk);
    ASSERT_EQ(board.run().exit_status, 0);  // a list a run left, and recorded
    const std::string path = board.dir / "bbs/misc/CALLERS.BBS";
    board.dir.make_dir("doors/node2");
    board.configure("doors/node2", "C:\\BBS\\NODE2");
    board.caller("SECOND", "THERE", "1200", "bbs/node2");
    board.caller("THIRD", "HERE", "2400");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::unique_ptr<RunningProgram> first;
    std::string save;
    if (GetParam() == SaveStarts::kWhileNoRunGoes) {
      save = saved_text(board.bulletin());
    } else {
      first = std::make_unique<RunningProgram>(TALLYON_BINARY, std::vector<std::string>{},
                                               board.dir / "doors/tally", board.environment());
      // The moment to start the save at: the run's new version in place
      // (its directory not flushed yet, its record not written), or being
      // flushed (the list read, nothing in place yet).
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      for (struct stat now {};; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
        ASSERT_LT(Clock::now(), deadline) << what << ": the moment never came";
        if (GetParam() == SaveStarts::kBetweenARunsReadAndRename) {
          if (!new_versions(board).empty()) break;
        } else if (::stat(path.c_str(), &now) == 0 && now.st_ino != before.st_ino) {
          break;
        }
      }
      save = saved_text(board.bulletin());
    }
    {
      Save saving(path, save, pause);
      saving.wait_for_first_piece();
      if (GetParam() == SaveStarts::kBetweenARunsReadAndRename) {
        // The run under way meets the save before its rename.
        const auto result = first->wait();
        expect_the_save_kept(board, save, "THIRD", result.exit_status, what);
        continue;
      }
      RunningProgram second(TALLYON_BINARY, {}, board.dir / "doors/node2", board.environment());
      if (first) {
        EXPECT_EQ(first->wait().exit_status, 0) << what;
      }
      const auto result = second.wait();
      expect_the_save_kept(board, save, "SECOND", result.exit_status, what);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, SaveTest,
                         ::testing::Values(SaveStarts::kWhileNoRunGoes,
                                           SaveStarts::kJustAfterARunsRename,
                                           SaveStarts::kBetweenARunsReadAndRename),
                         [](const ::testing::TestParamInfo<SaveStarts>& info) {
                           switch (info.param) {
                             case SaveStarts::kWhileNoRunGoes:
                               return "WhileNoRunGoes";
                             case SaveStarts::kJustAfterARunsRename:
                               return "JustAfterARunsRename";
                             case SaveStarts::kBetweenARunsReadAndRename:
                               return "BetweenARunsReadAndRename";
                           }
                           return "";
                         });

// A disk that is slow, or stalls, at one step of a run. The watchdog ends
// only a run that makes no progress for 15 seconds at one step, and says
// what it saw; ended after the rename, it says the caller is listed, its
// log has the caller's line, and the status is 3.
struct Slowness {
  const char* name;
  const char* fault;
  int callers;  // in the list, each line 100 bytes
  int status;
  bool listed;
};

void PrintTo(const Slowness& slowness, std::ostream* os) { *os << slowness.fault; }

class SlowDiskTest : public ::testing::TestWithParam<Slowness> {};

TEST_P(SlowDiskTest, TheWatchdogEndsOnlyARunThatIsStuckAndSaysWhatItSaw) {
  const Slowness& c = GetParam();
  Board board;
  board.dir.write("bbs/misc/CALLERS.BBS",
                  textio::testing::caller_list(c.callers, std::string(88, '.')));
  board.caller("FIRST", "HERE", "300");
  ASSERT_EQ(board.run().exit_status, 0);  // a list a run left, and recorded
  board.dir.make_dir("disk");
  for (const char* name : {"CALLERS.BBS", "CALLERS.BBS.LCK"}) {
    ASSERT_EQ(::rename((board.dir / "bbs/misc/" + name).c_str(), (board.dir / "disk/" + name).c_str()),
              0);
  }
  textio::testing::FaultyFileSystem disk(c.fault, board.dir / "disk", board.dir / "bbs/misc");
  MOUNT_OR_SKIP(disk);
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  board.dir.write("tallyon.log", "");
  const auto start = Clock::now();
  RunningProgram run(TALLYON_BINARY, {"--log", board.dir / "tallyon.log"},
                     board.dir / "doors/tally", board.environment());
  // When the watchdog says it ended the run: the process itself ends only
  // once the file system answers the call it was in.
  auto took = Clock::duration::max();
  while (Clock::now() - start < std::chrono::seconds(25)) {
    if (board.dir.read("tallyon.log").find("Error 71") != std::string::npos) {
      took = Clock::now() - start;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto result = run.wait();
  if (c.status == 0) took = Clock::now() - start;
  EXPECT_EQ(result.exit_status, c.status) << c.name << ": " << result.err;
  const std::string log = board.dir.read("tallyon.log");
  EXPECT_EQ(board.listed("NIGHT OWL"), c.listed ? 1 : 0) << c.name;
  EXPECT_EQ(log.find("added \"NIGHT OWL\"") != std::string::npos, c.listed) << c.name << log;
  if (c.status == 0) {
    EXPECT_GT(took, door::kStallLimit) << c.name << ": slower than the watchdog's limit";
    return;
  }
  EXPECT_LT(took, door::kStallLimit + std::chrono::seconds(2)) << c.name;
  EXPECT_NE(log.find("no progress for 15 seconds"), std::string::npos) << c.name << log;
  EXPECT_EQ(log.find("the caller is listed") != std::string::npos, c.listed) << c.name << log;
}

INSTANTIATE_TEST_SUITE_P(
    Disks, SlowDiskTest,
    ::testing::Values(
        Slowness{"DirectoryFlushOf20sAfterTheRename", "slow-dir-flush:20", 100,
                 textio::Program::kDoneButFailedStatus, true},
        Slowness{"TwoFlushesOf9sEach", "slow-new-versions:9,slow-dir-flush:9", 100, 0, true},
        // 450 KB: longer than the limit to read, or to write, at 25 KB/s.
        Slowness{"ReadsAt25KBps", "trickle-reads:25000", 4500, 0, true},
        Slowness{"WritesAt25KBps", "trickle-writes:25000", 4500, 0, true},
        Slowness{"OneFlushOf20sBeforeTheRename", "slow-new-versions:20", 100,
                 textio::posix::Watchdog::kStuckStatus, false}),
    [](const ::testing::TestParamInfo<Slowness>& info) { return std::string(info.param.name); });

// A termination that comes while the exports are made, after the caller is
// listed, ends the run with 3: listed, then stopped; never a status a board
// would run the door again for.
TEST(DoorFaultTest, AStopDuringTheExportsSaysTheCallerIsListed) {
  Board board;
  board.dir.make_dir("disk");
  board.dir.make_dir("www");
  textio::testing::FaultyFileSystem www("slow-new-versions:2", board.dir / "disk",
                                        board.dir / "www");
  MOUNT_OR_SKIP(www);
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  RunningProgram run(TALLYON_BINARY,
                     {"--log", board.dir / "tallyon.log", "--export",
                      "json:" + (board.dir / "www/callers.json")},
                     board.dir / "doors/tally", board.environment());
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  auto exporting = [&] {
    for (const std::string& name : board.dir.list("www")) {
      if (name.find(".NEW-") != std::string::npos) return true;
    }
    return false;
  };
  while (!exporting() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(exporting()) << "the export was never being made";
  run.send(SIGTERM);
  const auto result = run.wait();
  EXPECT_EQ(result.exit_status, textio::Program::kDoneButFailedStatus) << result.err;
  EXPECT_EQ(board.listed("NIGHT OWL"), 1);
  EXPECT_NE(board.dir.read("tallyon.log").find("added \"NIGHT OWL\""), std::string::npos);
}

}  // namespace
