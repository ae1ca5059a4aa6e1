// The real tallyon binary run by root on a board that another user owns, as
// a nightly reset left as root, or a sysop trying the door, runs it: the run
// acts as the board's owner, so the owner's links lead nowhere the owner
// could not write, a race on the board's names reaches nothing outside it,
// and what root's run makes the owner's next run can use.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/testing/board.h"
#include "textio/failure.h"

namespace {

namespace failure = textio::failure;
using door::testing::Board;
using textio::testing::RunAs;
using textio::testing::RunningProgram;

// nobody and nogroup: a user and a group every Debian system has.
constexpr RunAs kOwner{65534, 65534};
// Another member of the board's group, with no account of its own.
constexpr RunAs kMember{4243, 65534};

void give_to(const std::string& path, const RunAs& user) {
  ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0) << entry.path();
  }
}

uid_t owner_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

// The board's directories belong to its owner; beside them, in the scratch
// directory that stands for drive C:, `outside` belongs to root.
class OwnedBoard : public Board {
 public:
  OwnedBoard() {
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.make_dir("outside");
    caller("FIRST", "HERE", "300");
    give_to(dir / "doors", kOwner);
    give_to(dir / "bbs", kOwner);
  }

  // A link the board's owner (or `by`) made at `at`, to `to`.
  void plant(const std::string& at, const std::string& to, const RunAs& by = kOwner) {
    ASSERT_EQ(::symlink(to.c_str(), (dir / at).c_str()), 0) << at;
    ASSERT_EQ(::lchown((dir / at).c_str(), by.uid, by.gid), 0) << at;
  }

  std::string config() const { return dir / "doors/tally/TALLYON.CFG"; }
};

TEST(DoorOwnerTest, TheOwnersLinksLeadRootNowhereOutsideTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  for (const bool reset : {true, false}) {
    OwnedBoard board;
    const std::vector<std::string> outside = {"art.ans", "list", "log"};
    for (const std::string& name : outside) board.dir.write("outside/" + name, "root's " + name);
    board.plant("bbs/misc/CALLERS.BBS", board.dir / "outside/list");
    board.plant("bbs/misc/tallyon.log", board.dir / "outside/log");
    board.plant("bbs/misc/callers.ans", board.dir / "outside/art.ans");

    std::vector<std::string> arguments = {
        "--config", board.config(),
        "--log",    board.dir / "bbs/misc/tallyon.log",
        "--export", "ansi:" + (board.dir / "bbs/misc/callers.ans")};
    if (reset) arguments.push_back("--reset");
    const auto result = board.run("doors/tally", arguments);
    EXPECT_EQ(result.exit_status, failure::kAccessDenied) << reset << result.err;
    EXPECT_EQ(board.dir.list("outside"), outside) << "nothing made or removed there";
    for (const std::string& name : outside) {
      EXPECT_EQ(board.dir.read("outside/" + name), "root's " + name) << reset << name;
    }
  }
}

TEST(DoorOwnerTest, WhatRootsRunMakesIsTheOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the first run is root's";
  OwnedBoard board;
  const std::vector<std::string> logged = {"--log", board.dir / "bbs/misc/tallyon.log"};
  auto result = board.run("doors/tally", logged);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  for (const char* made :
       {"bbs/misc/CALLERS.BBS", "bbs/misc/CALLERS.BBS.LCK", "bbs/misc/tallyon.log"}) {
    EXPECT_EQ(owner_of(board.dir / made), kOwner.uid) << made;
  }

  result = board.run("doors/tally", logged, kOwner);
  EXPECT_EQ(result.exit_status, 0) << "the owner's own run: " << result.err;
  EXPECT_EQ(board.listed("FIRST"), 2);

  // Root's reset, then the owner's run: a fresh list, both logged.
  ASSERT_EQ(board.run("doors/tally", {"--reset", logged[0], logged[1]}).exit_status, 0);
  result = board.run("doors/tally", logged, kOwner);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(board.listed("FIRST"), 1);
  const std::string log = board.dir.read("bbs/misc/tallyon.log");
  std::size_t added = 0, removed = 0;
  for (std::size_t at = 0; (at = log.find("added", at)) != std::string::npos; ++at) ++added;
  for (std::size_t at = 0; (at = log.find("reset: removed", at)) != std::string::npos; ++at) {
    ++removed;
  }
  EXPECT_EQ(added, 3u) << log;
  EXPECT_EQ(removed, 1u) << log;
}

TEST(DoorOwnerTest, ALockFileTheRunMayNotWriteIsNamedWithItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a lock file of root's";
  OwnedBoard board;
  ASSERT_EQ(board.run().exit_status, 0);
  const std::string lock = board.dir / "bbs/misc/CALLERS.BBS.LCK";
  ASSERT_EQ(::lchown(lock.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  const auto result = board.run("doors/tally", {}, kOwner);
  EXPECT_EQ(result.exit_status, failure::kAccessDenied);
  EXPECT_NE(result.err.find("CALLERS.BBS.LCK: access denied (owned by root)"), std::string::npos)
      << result.err;
}

TEST(DoorOwnerTest, ABoardOfAUserThisMachineDoesNotKnowIsRefusedUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's";
  OwnedBoard board;
  give_to(board.dir / "bbs", {4244, 4244});
  give_to(board.dir / "doors", {4244, 4244});
  const auto result = board.run();
  EXPECT_EQ(result.exit_status, failure::kAccessDenied);
  EXPECT_NE(result.err.find("uid 4244, whom this machine does not know"), std::string::npos)
      << result.err;
  EXPECT_TRUE(board.dir.list("bbs/misc").empty()) << "nothing made there";
}

// A member of the board's group swaps the bulletin's directory and a link to
// a directory of root's, again and again, while root runs the door.
TEST(DoorOwnerTest, AnExchangeOfADirectoryAndALinkReachesNothingOutside) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  OwnedBoard board;
  for (const char* group_writable : {"bbs", "bbs/misc"}) {
    ASSERT_EQ(::chmod((board.dir / group_writable).c_str(), 0775), 0);
  }
  const std::string misc = board.dir / "bbs/misc";
  const std::string swap = board.dir / "bbs/swap";
  const pid_t exchanger = ::fork();
  ASSERT_GE(exchanger, 0);
  if (exchanger == 0) {
    textio::testing::become(kMember);
    if (::symlink((board.dir / "outside").c_str(), swap.c_str()) != 0) ::_exit(2);
    for (long exchanges = 0;; ++exchanges) {
      if (::renameat2(AT_FDCWD, misc.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) != 0) {
        ::_exit(3);
      }
    }
  }
  const std::vector<std::string> arguments = {"--config", board.config(),
                                              "--log",    misc + "/tallyon.log",
                                              "--export", "text:" + misc + "/callers.txt"};
  int added = 0;
  for (int round = 0; round < 16; ++round) {
    std::vector<std::unique_ptr<RunningProgram>> nodes;
    for (int node = 0; node < 16; ++node) {
      nodes.push_back(std::make_unique<RunningProgram>(TALLYON_BINARY, arguments, board.dir.path(),
                                                       board.environment()));
    }
    for (auto& node : nodes) added += node->wait().exit_status == 0 ? 1 : 0;
  }
  ::kill(exchanger, SIGKILL);
  int status = 0;
  ::waitpid(exchanger, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the exchanger stopped early: " << WEXITSTATUS(status);
  struct stat st {};
  if (::lstat(misc.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    ASSERT_EQ(::renameat2(AT_FDCWD, misc.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE), 0);
  }
  EXPECT_EQ(board.dir.list("outside"), std::vector<std::string>{}) << "written outside the board";
  EXPECT_GT(added, 0) << "no run got through";
  EXPECT_EQ(board.listed("FIRST"), added);
}

}  // namespace
