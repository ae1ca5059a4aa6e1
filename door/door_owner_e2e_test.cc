// The real tallyon binary run by root on a board that another user owns, as
// a nightly reset left as root, or a sysop trying the door, runs it: the run
// acts as the board's owner, so the owner's links lead nowhere the owner
// could not write, a race on the board's names reaches nothing outside it,
// and what root's run makes the owner's next run can use.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/testing/board.h"
#include "textio/failure.h"
#include "textio/program/program.h"
#include "textio/testing/bbs_files.h"
#include "textio/testing/faulty_file_system.h"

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

// The door run on `board` by root, in a mount namespace of its own where
// each file or directory of the test's stands in place of the system's
// (first over second): its exit status, kNoNamespace where the namespace
// could not be made, -1 where the run was killed.
constexpr int kNoNamespace = 120;
int run_with_mounts(OwnedBoard& board,
                    const std::vector<std::pair<std::string, std::string>>& mounts) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(kNoNamespace);
    }
    for (const auto& [ours, system] : mounts) {
      if (::mount(ours.c_str(), system.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        ::_exit(kNoNamespace);
      }
    }
    ::_exit(board.run().exit_status);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A board whose owner only another user database knows (a directory
// server; here the extrausers files, switched on in a mount namespace of the
// test's own): root's run finds the owner and the owner's groups all the
// same, and acts as it. The list's directory lets in only a group the owner
// has beside its own, so the run works there only with every group found.
TEST(DoorOwnerTest, AnOwnerOnlyAnotherUserDatabaseKnowsIsFoundWithItsGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's";
  if (!std::filesystem::is_directory("/var/lib/extrausers")) {
    GTEST_SKIP() << "needs libnss-extrausers, which scripts/deps.sh installs";
  }
  constexpr RunAs kFaraway{4245, 4245};
  constexpr gid_t kFriends = 4246;
  OwnedBoard board;
  give_to(board.dir / "doors", kFaraway);
  give_to(board.dir / "bbs", kFaraway);
  const std::string misc = board.dir / "bbs/misc";
  ASSERT_EQ(::chown(misc.c_str(), 0, kFriends), 0);
  ASSERT_EQ(::chmod(misc.c_str(), 02770), 0);
  board.dir.write("users/passwd", "faraway:x:4245:4245::/nonexistent:/usr/sbin/nologin\n");
  board.dir.write("users/group", "faraway:x:4245:\nfriends:x:4246:faraway\n");
  board.dir.write("nsswitch.conf", "passwd: files extrausers\ngroup: files extrausers\n");

  const int status = run_with_mounts(board, {{board.dir / "nsswitch.conf", "/etc/nsswitch.conf"},
                                             {board.dir / "users", "/var/lib/extrausers"}});
  ASSERT_NE(status, kNoNamespace) << "the mount namespace could not be made";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(board.listed("FIRST"), 1);
  EXPECT_EQ(owner_of(board.dir / "bbs/misc/CALLERS.BBS"), kFaraway.uid);
}

// getent is asked only for a user the account files do not hold, once a
// run, and what it says is taken only when it is a whole entry for that
// very user, given in time: one that hangs (a directory server that stopped
// answering) is ended within its 5 seconds, and the board is refused as one
// of a user this machine does not know. getent is put in place, here, in a mount
// namespace of the test's own.
TEST(DoorOwnerTest, AnAnswerOfGetentThatIsNoneIsTakenForNone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's";
  const std::pair<const char*, const char*> answers[] = {
      {"hangs", "sleep 60"},
      {"another user's entry", "echo someone:x:4999:4999::/:/bin/sh"},
      {"no entry at all", "echo garbage"},
      {"an entry, then a failure", "echo faraway:x:4244:4244::/:/bin/sh; exit 2"},
  };
  for (const auto& [what, script] : answers) {
    OwnedBoard board;
    give_to(board.dir / "bbs", {4244, 4244});
    give_to(board.dir / "doors", {4244, 4244});
    board.dir.write("getent", std::string("#!/bin/sh\n") + script + "\n");
    ASSERT_EQ(::chmod((board.dir / "getent").c_str(), 0755), 0);
    const auto start = std::chrono::steady_clock::now();
    const int status = run_with_mounts(board, {{board.dir / "getent", "/usr/bin/getent"}});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_NE(status, kNoNamespace) << "the mount namespace could not be made";
    EXPECT_EQ(status, failure::kAccessDenied) << what;
    // getent's 5 seconds once, for every try the run makes in its second.
    EXPECT_LT(took, std::chrono::seconds(8)) << what;
    EXPECT_TRUE(board.dir.list("bbs/misc").empty()) << what << ": nothing made there";
  }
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
  // A run that listed its caller ends with 0, or with 3 where what came
  // after the change (the log, the export, in the directory being swapped)
  // was refused; every other end lists nobody.
  int added = 0;
  std::string other_ends;
  for (int round = 0; round < 16; ++round) {
    std::vector<std::unique_ptr<RunningProgram>> nodes;
    for (int node = 0; node < 16; ++node) {
      nodes.push_back(std::make_unique<RunningProgram>(TALLYON_BINARY, arguments, board.dir.path(),
                                                       board.environment()));
    }
    for (auto& node : nodes) {
      const int status = node->wait().exit_status;
      if (status == 0 || status == textio::Program::kDoneButFailedStatus) {
        ++added;
      } else {
        other_ends += " " + std::to_string(status);
      }
    }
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
  EXPECT_EQ(board.listed("FIRST"), added) << "the other runs ended with" << other_ends;
}

// Everything under `path` as it stands: each name with its type, owner,
// mode and, for a file, what it holds.
std::map<std::string, std::string> snapshot(const std::string& path) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
    if (S_ISREG(st.st_mode)) what += " " + textio::testing::read_file(entry.path());
    seen[entry.path().string().substr(path.size())] = what;
  }
  return seen;
}

void make_dir_of(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void write_as(const std::string& path, const std::string& bytes, const RunAs& user, mode_t mode) {
  textio::testing::write_file(path, bytes);
  ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

constexpr RunAs kRoot{0, 0};

// Root runs the door, its reset or tallyview on a board that other users
// (its owner, a member of its group) could write to in every way they may:
// whatever they wrote, nothing of root's outside the board is read out,
// made, changed or removed, and the run says why it went no further.
TEST(DoorOwnerTest, NothingTheBoardsUsersWriteSteersRootOutsideIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  struct Case {
    const char* name;
    // Lays out the attack; returns the program and its arguments.
    std::function<std::vector<std::string>(OwnedBoard&)> arrange;
    int status;
    std::string says;
  };
  const std::string tallyon = TALLYON_BINARY, tallyview = TALLYVIEW_BINARY;
  // A configuration of the board's user in root's own directory.
  auto users_configuration = [](OwnedBoard& b, const std::string& drop, const std::string& list,
                                const RunAs& owner = kOwner, mode_t mode = 0644) {
    make_dir_of(b.dir / "outside/etc", 0, 0, 0755);
    write_as(b.dir / "outside/etc/TALLYON.CFG", textio::testing::configuration(drop, list), owner,
             mode);
    return b.dir / "outside/etc/TALLYON.CFG";
  };
  const std::vector<Case> cases = {
      {"the user's configuration names root's file: the reset",
       [&](OwnedBoard& b) {
         const auto cfg = users_configuration(b, "C:\\BBS\\NODE1", b.dir / "outside/passwd");
         return std::vector<std::string>{tallyon, "--reset", "--config", cfg};
       },
       failure::kAccessDenied, "(as nobody, the owner of "},
      {"the user's configuration names root's file, the drop file in root's sticky directory",
       [&](OwnedBoard& b) {
         make_dir_of(b.dir / "outside/shm", 0, 0, 01777);
         write_as(b.dir / "outside/shm/DOOR.SYS",
                  textio::testing::drop_file("MALLORY", "HERE", "300"), kOwner, 0644);
         const auto cfg = users_configuration(b, b.dir / "outside/shm", b.dir / "outside/passwd");
         return std::vector<std::string>{tallyon, "--config", cfg};
       },
       failure::kAccessDenied, "(as nobody, the owner of "},
      {"the user's configuration names a new file in root's directory",
       [&](OwnedBoard& b) {
         const auto cfg = users_configuration(b, "C:\\BBS\\NODE1", b.dir / "outside/made.bbs");
         return std::vector<std::string>{tallyon, "--config", cfg};
       },
       failure::kAccessDenied, "(as nobody, the owner of "},
      {"a configuration anyone may write",
       [&](OwnedBoard& b) {
         const auto cfg =
             users_configuration(b, "C:\\BBS\\NODE1", b.dir / "outside/passwd", kRoot, 0666);
         return std::vector<std::string>{tallyon, "--config", cfg};
       },
       failure::kAccessDenied, "users other than its owner may write it (mode 0666)"},
      {"tallyview -o through the user's link",
       [&](OwnedBoard& b) {
         b.dir.make_dir("bbs/art");
         give_to(b.dir / "bbs/art", kOwner);
         b.plant("bbs/art/callers.html", b.dir / "outside/page.html");
         return std::vector<std::string>{tallyview,
                                         "--format",
                                         "html",
                                         "-o",
                                         b.dir / "bbs/art/callers.html",
                                         b.dir / "bbs/misc/CALLERS.BBS"};
       },
       1, "tallyview: cannot write "},
      {"tallyview -o through the user's link to a directory",
       [&](OwnedBoard& b) {
         b.plant("bbs/art", b.dir / "outside");
         return std::vector<std::string>{tallyview,
                                         "--format",
                                         "html",
                                         "-o",
                                         b.dir / "bbs/art/page.html",
                                         b.dir / "bbs/misc/CALLERS.BBS"};
       },
       1, "tallyview: cannot write "},
      {"tallyview -o of a list the user linked to root's secret",
       [&](OwnedBoard& b) {
         b.dir.make_dir("bbs/art");
         give_to(b.dir / "bbs/art", kOwner);
         b.plant("bbs/misc/SECRET.BBS", b.dir / "outside/secret");
         return std::vector<std::string>{tallyview,
                                         "--format",
                                         "text",
                                         "-o",
                                         b.dir / "bbs/art/callers.txt",
                                         b.dir / "bbs/misc/SECRET.BBS"};
       },
       1, "tallyview: cannot read "},
  };
  for (const Case& c : cases) {
    OwnedBoard board;
    ASSERT_EQ(board.run().exit_status, 0) << c.name << ": a list to start from";
    write_as(board.dir / "outside/passwd", "root:x:0:0::/root:/bin/sh\n", kRoot, 0644);
    write_as(board.dir / "outside/secret", "root's secret\n", kRoot, 0600);
    write_as(board.dir / "outside/page.html", "root's page\n", kRoot, 0644);
    const std::vector<std::string> command = c.arrange(board);
    const auto before = snapshot(board.dir / "outside");
    const auto result = textio::testing::run_program(
        command[0], {command.begin() + 1, command.end()}, board.dir.path(), board.environment());
    EXPECT_EQ(result.exit_status, c.status) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(snapshot(board.dir / "outside"), before) << c.name;
    if (board.dir.exists("bbs/art/callers.txt")) {
      EXPECT_NE(board.dir.read("bbs/art/callers.txt"), "root's secret\n") << c.name;
    }
  }
}

// A member of the board's group puts her own file in place of the list, in
// a list directory root shares with the group: root's run makes the exports
// in root's own directory, where she may not write, and none lets her (or
// anyone but root) write it.
TEST(DoorOwnerTest, AnExportLetsNobodyWriteItWhoMayNotWriteItsDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's";
  Board board;
  ASSERT_EQ(::chmod(board.dir.path().c_str(), 0755), 0);
  make_dir_of(board.dir / "bbs/misc", 0, kMember.gid, 02775);
  make_dir_of(board.dir / "art", 0, 0, 0755);
  board.caller("FIRST", "HERE", "300");
  write_as(board.dir / "bbs/misc/CALLERS.BBS", textio::testing::caller_list(3), kMember, 0777);
  const auto result =
      board.run("doors/tally", {"--export", "html:" + board.dir / "art/callers.html", "--export",
                                "json:" + board.dir / "art/callers.json"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  for (const char* made : {"art/callers.html", "art/callers.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat((board.dir / made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, 0u) << made << ": given to the member";
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << made << std::oct << st.st_mode;
  }
  struct stat list {};
  ASSERT_EQ(::stat((board.dir / "bbs/misc/CALLERS.BBS").c_str(), &list), 0);
  EXPECT_EQ(list.st_uid, kMember.uid) << "the list itself keeps its owner";
}

// In a list directory the group may write, a member exchanges the sysop's
// link to the list (or to its directory) with her own link to a file of
// root's, again and again, while root runs the door and the reset: the
// link root checked is the one it reads, and hers is never followed.
TEST(DoorOwnerTest, AMembersLinkExchangedForTheSysopsIsNeverFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's";
  struct Variant {
    const char* name;
    const char* link;      // the sysop's, in misc
    const char* target;    // where it leads
    const char* bulletin;  // line 5
  };
  for (const Variant& v : {Variant{"the list's link", "CALLERS.BBS", "../lists/callers.bbs",
                                   "C:\\BBS\\MISC\\CALLERS.BBS"},
                           Variant{"a directory link on the way", "LISTS", "../lists",
                                   "C:\\BBS\\MISC\\LISTS\\CALLERS.BBS"}}) {
    Board board;
    ASSERT_EQ(::chmod(board.dir.path().c_str(), 0755), 0);
    make_dir_of(board.dir / "bbs/misc", 0, kMember.gid, 02775);
    make_dir_of(board.dir / "bbs/lists", 0, 0, 0755);
    make_dir_of(board.dir / "outside", 0, 0, 0755);
    board.caller("FIRST", "HERE", "300");
    board.configure("doors/tally", "C:\\BBS\\NODE1", v.bulletin);
    const std::string misc = board.dir / "bbs/misc";
    ASSERT_EQ(::symlink(v.target, (misc + "/" + v.link).c_str()), 0);
    write_as(board.dir / "outside/callers.bbs", textio::testing::caller_list(2), kRoot, 0644);
    const auto before = snapshot(board.dir / "outside");
    const std::string sysops = misc + "/" + v.link, hers = misc + "/hers";
    const pid_t exchanger = ::fork();
    ASSERT_GE(exchanger, 0);
    if (exchanger == 0) {
      textio::testing::become(kMember);
      const std::string to = std::string(v.link) == "LISTS" ? board.dir / "outside"
                                                            : board.dir / "outside/callers.bbs";
      if (::symlink(to.c_str(), hers.c_str()) != 0) ::_exit(2);
      for (;;) {
        if (::renameat2(AT_FDCWD, sysops.c_str(), AT_FDCWD, hers.c_str(), RENAME_EXCHANGE) != 0) {
          ::_exit(3);
        }
      }
    }
    int done = 0;
    for (int round = 0; round < 5; ++round) {
      std::vector<std::unique_ptr<RunningProgram>> runs;
      for (int run = 0; run < 8; ++run) {
        std::vector<std::string> arguments = {"--quiet"};
        if (run % 2 == 1) arguments.push_back("--reset");
        runs.push_back(std::make_unique<RunningProgram>(
            TALLYON_BINARY, arguments, board.dir / "doors/tally", board.environment()));
      }
      for (auto& run : runs) {
        const auto result = run->wait();
        EXPECT_TRUE(result.exit_status == 0 || result.exit_status == failure::kAccessDenied)
            << v.name << ": " << result.exit_status << " " << result.err;
        done += result.exit_status == 0 ? 1 : 0;
      }
    }
    ::kill(exchanger, SIGKILL);
    int status = 0;
    ::waitpid(exchanger, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the exchanger stopped early: " << WEXITSTATUS(status);
    EXPECT_EQ(snapshot(board.dir / "outside"), before) << v.name << ": root's file was reached";
    EXPECT_GT(done, 0) << v.name << ": no run got through";
  }
}

// A run stuck on a volume that stopped answering is ended by the watchdog,
// whose report goes to the run log only where the run's walk found it: a
// member's link put on the log's way leads it nowhere.
TEST(DoorOwnerTest, TheWatchdogsReportFollowsNoLinkTheWalkRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's";
  Board board;
  ASSERT_EQ(::chmod(board.dir.path().c_str(), 0755), 0);
  board.dir.write("disk/CALLERS.BBS", textio::testing::caller_list(10));
  textio::testing::FaultyFileSystem disk("reads-hang:CALLERS.BBS", board.dir / "disk",
                                         board.dir / "bbs/misc");
  MOUNT_OR_SKIP(disk);
  board.caller("NIGHT OWL", "LAKE CITY", "2400");
  make_dir_of(board.dir / "outside", 0, 0, 0755);
  write_as(board.dir / "outside/tallyon.log", "root's log\n", kRoot, 0644);
  make_dir_of(board.dir / "logs", 0, kMember.gid, 02775);
  ASSERT_EQ(::symlink((board.dir / "outside").c_str(), (board.dir / "logs/node1").c_str()), 0);
  ASSERT_EQ(::lchown((board.dir / "logs/node1").c_str(), kMember.uid, kMember.gid), 0);
  const auto result = board.run("doors/tally", {"--log", board.dir / "logs/node1/tallyon.log"});
  EXPECT_EQ(result.exit_status, 71) << result.err;
  EXPECT_NE(result.err.find("Error 71 at pgm-ctr: 12"), std::string::npos) << result.err;
  EXPECT_EQ(board.dir.read("outside/tallyon.log"), "root's log\n") << "written through her link";
}

}  // namespace
