// A scratch directory for tests that use the real file system, and a way to
// run the real binaries in it as a BBS would.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace textio::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

  // Writes `bytes` to `relative`, making the directories on the way.
  void write(std::string_view relative, std::string_view bytes) const;
  std::string read(std::string_view relative) const;
  bool exists(std::string_view relative) const;
  void make_dir(std::string_view relative) const;
  // The names in `relative`, sorted, without "." and "..".
  std::vector<std::string> list(std::string_view relative = "") const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);

struct RunResult {
  int exit_status = -1;  // -1 when killed by a signal
  int signal = 0;        // the signal that killed it, if one did
  std::string out;
  std::string err;
};

// Another user to run a program as (a test run by root only): its user and
// group, and no other group.
struct RunAs {
  uid_t uid;
  gid_t gid;
};

// Runs `program` with `arguments` in `directory`, standard input from
// /dev/null, in a session of its own (no controlling terminal), with the given
// extra environment ("NAME=value") on top of the test's own, as `user` when
// one is given.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory,
                      const std::vector<std::string>& environment = {},
                      std::optional<RunAs> user = std::nullopt);

// In a child process: becomes `user` for good (125 on failure).
void become(const RunAs& user);

// A copy of the built program `program` in a directory every user may reach: for a run as another
// user, whom the build directory (a checkout in a private directory) may keep out. Made once per
// program for the test process, removed when it ends.
std::string reachable_by_others(const std::string& program);

// Waits for the child `pid` to end, for at most two minutes: a program that
// hangs is killed and the test fails, instead of holding the whole run.
// Returns the status waitpid gives.
int wait_bounded(int pid);

// In a child process: replaces it with `program`, with the extra environment.
[[noreturn]] void exec_program(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment);

// The same, started without waiting: several runs at once.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory, const std::vector<std::string>& environment = {},
                 std::optional<RunAs> user = std::nullopt);
  RunResult wait();
  void send(int signal) const;

 private:
  int pid_;
  int out_fd_, err_fd_;
  std::string out_path_, err_path_;
};

}  // namespace textio::testing
