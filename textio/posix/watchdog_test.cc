#include "textio/posix/watchdog.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "textio/testing/scratch_dir.h"

namespace textio::posix {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLimit{1000};

struct Ended {
  int status;  // the exit status, or -1 when killed
  Clock::duration took;
};

// Runs `work` in a process of its own, watched from the start with a limit
// of a second; its standard error and run log go into `dir`.
template <class Work>
Ended watched(const testing::ScratchDir& dir, Work work) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    ::alarm(5);  // a watchdog that never answers fails the test, not the suite
    Watchdog watchdog(
        kLimit, {.program = "probe", .to_standard_error = true, .position = [] { return 12; }});
    watchdog.log_to(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY), "run.log");
    work();
    ::_exit(0);
  }
  const int status = testing::wait_bounded(child);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Clock::now() - start};
}

TEST(WatchdogTest, AThreadStuckInTheKernelEndsTheRunWithItsReport) {
  testing::ScratchDir dir;
  dir.write("run.log", "");
  const Ended ended = watched(dir, [] {
    int nobody_writes[2];
    if (::pipe(nobody_writes) != 0) ::_exit(99);
    char byte;
    if (::read(nobody_writes[0], &byte, 1) < 0) ::_exit(98);  // waits in the kernel for good
  });
  EXPECT_EQ(ended.status, Watchdog::kStuckStatus);
  EXPECT_GE(ended.took, kLimit);
  EXPECT_LT(ended.took, kLimit + std::chrono::milliseconds(900)) << "within a look of the limit";
  const std::string report =
      "Error 71 at pgm-ctr: 12 (no progress for 1 seconds: a call to the file system did not "
      "return";
  EXPECT_EQ(dir.read("stderr").rfind("probe: " + report, 0), 0u) << dir.read("stderr");
  EXPECT_NE(dir.read("run.log").find(report), std::string::npos) << dir.read("run.log");
}

// The watchdog is not waited for when it goes: from then on it makes no
// look and asks nothing of what its report names, which may be gone.
TEST(WatchdogTest, OnceGoneItAsksNothingMore) {
  std::atomic<int> asked{0};
  auto watchdog = std::make_unique<Watchdog>(
      std::chrono::seconds(60),
      Watchdog::Report{
          .program = "probe", .to_standard_error = false, .position = [&] { return ++asked; }});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_GT(asked.load(), 0) << "it looked while it was there";
  const auto start = Clock::now();
  watchdog.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)) << "not waited for";
  const int when_gone = asked.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(asked.load(), when_gone);
}

// Run by root, a program that becomes another user can no longer open what
// the looks read about it; opened beforehand, they still show its work: here
// only bytes written and calls made, with no processor time to speak of.
TEST(WatchdogTest, AProgramThatBecameAnotherUserIsStillSeenAtWork) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  testing::ScratchDir dir;
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(5);
    Watchdog watchdog(
        kLimit, {.program = "probe", .to_standard_error = false, .position = [] { return 12; }});
    watchdog.open_the_looks_now();
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(99);
    }
    const int sink = ::open("/dev/null", O_WRONLY);
    for (const auto until = Clock::now() + 3 * kLimit; Clock::now() < until;) {
      if (::write(sink, "x", 1) != 1) ::_exit(98);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::_exit(0);
  }
  const int status = testing::wait_bounded(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "ended as stuck";
}

TEST(WatchdogTest, AThreadAtWorkIsLeftAloneHoweverLongItTakes) {
  testing::ScratchDir dir;
  const Ended ended = watched(dir, [] {
    const auto until = Clock::now() + 2 * kLimit;
    volatile unsigned spin = 0;
    while (Clock::now() < until) spin = spin + 1;  // processor time used all along
  });
  EXPECT_EQ(ended.status, 0) << dir.read("stderr");
  EXPECT_EQ(dir.read("stderr"), "");
}

TEST(WatchdogTest, AThreadWaitingForAnotherAtWorkIsLeftAlone) {
  testing::ScratchDir dir;
  const Ended ended = watched(dir, [] {
    std::thread worker([] {
      const auto until = Clock::now() + 2 * kLimit;
      volatile unsigned spin = 0;
      while (Clock::now() < until) spin = spin + 1;
    });
    worker.join();  // the watched thread itself uses no processor time meanwhile
  });
  EXPECT_EQ(ended.status, 0) << dir.read("stderr");
  EXPECT_EQ(dir.read("stderr"), "");
}

}  // namespace
}  // namespace textio::posix
