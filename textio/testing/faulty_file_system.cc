/*
 * Shows a directory through a FUSE server that runs as a Python child process for as long as the
 * object lives. The constructor checks for root, the device and the Python module in turn, and
 * stops at the first one lacking, with the reason in why_. Otherwise it forks the server and polls
 * the mount table until the mount appears, the server ends or ten seconds pass.
 */
#include "textio/testing/faulty_file_system.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "textio/testing/scratch_dir.h"

namespace textio::testing {

namespace {

bool is_fuse_mount(const std::string& mount_point) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, where;
    fields >> id >> parent >> device >> root >> where;
    // The fifth field is the mount point; the type follows " - ", so "fuse.name" matches as well
    // as "fuse".
    if (where == mount_point && line.find(" - fuse") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

FaultyFileSystem::FaultyFileSystem(const std::string& fault, const std::string& root,
                                   const std::string& mount_point)
    : mount_point_(mount_point) {
  if (::geteuid() != 0) {
    why_ = "mounting a FUSE file system here needs root";
    may_skip_ = true;
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "no /dev/fuse in this kernel";
    may_skip_ = true;
    return;
  }
  // An install can mend this, so may_skip_ stays false and MOUNT_OR_SKIP fails the test under
  // CI=true.
  if (run_program("/usr/bin/python3", {"-c", "import fusepy"}, "/").exit_status != 0) {
    why_ = "python3-fusepy is not installed";
    return;
  }
  server_ = ::fork();
  if (server_ == 0) {
    exec_program("/usr/bin/python3", {TALLYON_FAULTY_FS, fault, root, mount_point}, {});
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(mounted_ = is_fuse_mount(mount_point)) && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      // The child is reaped, so its pid may be reused: -1 keeps the destructor from killing
      // another process.
      server_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!mounted_) why_ = "faulty_fs.py did not mount " + mount_point;
}

FaultyFileSystem::~FaultyFileSystem() {
  if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  if (server_ > 0) {
    ::kill(server_, SIGKILL);
    ::waitpid(server_, nullptr, 0);
  }
}

}  // namespace textio::testing
