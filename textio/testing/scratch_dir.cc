/*
 * Gives a test a directory of its own and runs programs as child processes whose output is
 * gathered in temporary files. A RunningProgram forks when it is constructed: the child takes on
 * its session, user, directory and descriptors and then becomes the program, while the test
 * carries on. wait() reaps the child, reads both files and deletes them, so it is called once per
 * program. Setup that fails in the parent throws; in the child it ends the process with status
 * 125, 126 or 127.
 */
#include "textio/testing/scratch_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace textio::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // mkdtemp writes the final name over the X's, so it needs a writable string, which then holds
  // the path.
  std::string pattern = (fs::temp_directory_path() / "tallyon-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Errors are collected here and dropped, since a destructor must not throw.
  std::error_code ignored;
  // Give back write permission first so that read-only fixtures can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows a link, which could alter a file outside the scratch directory.
    // A directory is handled before the walk descends into it, so its contents become reachable in
    // time.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void ScratchDir::write(std::string_view relative, std::string_view bytes) const {
  const fs::path target = *this / relative;
  fs::create_directories(target.parent_path());
  write_file(target.string(), bytes);
}

std::string ScratchDir::read(std::string_view relative) const {
  return read_file(*this / relative);
}

bool ScratchDir::exists(std::string_view relative) const {
  std::error_code ignored;
  // Looks at the link itself, so a dangling symbolic link counts as existing.
  return fs::symlink_status(*this / relative, ignored).type() != fs::file_type::not_found;
}

void ScratchDir::make_dir(std::string_view relative) const {
  fs::create_directories(*this / relative);
}

std::vector<std::string> ScratchDir::list(std::string_view relative) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(*this / relative)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Takes over `fd` and closes it. A read error ends the loop as the end of the file does, and what
// was read so far is returned.
std::string slurp(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

}  // namespace

// execv returns only on failure. The child then leaves by _exit, so that the test's own exit
// handlers and buffered output are not run a second time.
void exec_program(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
  // putenv keeps the pointer instead of copying, so the strings must live until the exec.
  for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

void become(const RunAs& user) {
  // Groups go first: once the user id is given up, the right to change them is gone. Setting the
  // real, effective and saved ids together leaves no way back.
  if (::setgroups(1, &user.gid) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
      ::setresuid(user.uid, user.uid, user.uid) != 0) {
    ::_exit(125);
  }
}

namespace {

// Where reachable_by_others puts its copies, removed with the test process.
class SharedPrograms {
 public:
  SharedPrograms() {
    // mkdtemp makes the directory for its owner alone, hence the chmod to 0755.
    std::string dir = (fs::temp_directory_path() / "tallyon-programs-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(dir.c_str(), 0755);
    dir_ = dir;
  }
  ~SharedPrograms() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string copy_of(const std::string& program) {
    const fs::path from(program);
    const fs::path to = dir_ / from.filename();
    if (!fs::exists(to)) {
      // copy_file carries the permission bits along, so the copy stays executable.
      fs::copy_file(from, to);
    }
    return to.string();
  }

 private:
  fs::path dir_;
};

}  // namespace

std::string reachable_by_others(const std::string& program) {
  // Made on first use and destroyed at normal exit. Forked children end by exec or _exit, so they
  // never delete the copies.
  static SharedPrograms shared;
  return shared.copy_of(program);
}

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& directory,
                               const std::vector<std::string>& environment,
                               std::optional<RunAs> user) {
  // Copied before the fork, while still the test's own user and in the process that will remove
  // the copy.
  const std::string runs = user ? reachable_by_others(program) : program;
  out_path_ = (fs::temp_directory_path() / "tallyon-out-XXXXXX").string();
  err_path_ = (fs::temp_directory_path() / "tallyon-err-XXXXXX").string();
  // Files instead of pipes: the program can write any amount without blocking while nobody reads.
  out_fd_ = ::mkstemp(out_path_.data());
  err_fd_ = ::mkstemp(err_path_.data());
  if (out_fd_ < 0 || err_fd_ < 0) throw std::runtime_error("mkstemp failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setsid();
    // The user changes before the chdir, so the directory must be reachable by that user. The
    // output files are already open and need no further permission.
    if (user) become(*user);
    int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out_fd_, 1);
    ::dup2(err_fd_, 2);
    exec_program(runs, arguments, environment);
  }
}

int wait_bounded(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  for (;;) {
    // WNOHANG gives 0 while the child still runs, so the loop looks again every millisecond until
    // the deadline.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return status;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Records the failure without leaving the function, so the kill and the reaping still
      // follow.
      ADD_FAILURE() << "process " << pid << " did not end within two minutes: killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

RunResult RunningProgram::wait() {
  const int status = wait_bounded(pid_);
  RunResult result;
  // A program that exits with 3 gives 3 and signal 0; one killed by SIGKILL gives -1 and 9.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  ::close(out_fd_);
  ::close(err_fd_);
  // Opened anew by name, because out_fd_ shares its file position with the child's output and
  // stands where the writing stopped.
  result.out = slurp(::open(out_path_.c_str(), O_RDONLY));
  result.err = slurp(::open(err_path_.c_str(), O_RDONLY));
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
  return result;
}

// For use before wait(): once the child is reaped, its number may belong to another process.
void RunningProgram::send(int signal) const { ::kill(pid_, signal); }

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, const std::vector<std::string>& environment,
                      std::optional<RunAs> user) {
  return RunningProgram(program, arguments, directory, environment, user).wait();
}

}  // namespace textio::testing
