/*
 * Runs a program on a pseudo-terminal and gathers what it writes until the terminal closes or
 * falls silent. Standard output and error share that terminal, so both land in result.out and
 * result.err stays empty.
 */
#include "textio/testing/pty.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace textio::testing {

RunResult run_in_pty(const std::string& program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const std::string& prompt,
                     const std::string& keys) {
  int master = -1;
  struct termios raw;
  ::cfmakeraw(&raw);
  const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    exec_program(program, arguments, environment);
  }
  RunResult result;
  bool typed = false;
  for (;;) {
    // Tested before each poll, on all the output so far, so a prompt split between two reads is
    // still found. An empty prompt matches at once.
    if (!typed && result.out.find(prompt) != std::string::npos) {
      if (!keys.empty() && ::write(master, keys.data(), keys.size()) < 0) break;
      typed = true;
    }
    struct pollfd ready = {master, POLLIN, 0};
    if (::poll(&ready, 1, 15000) <= 0) break;  // nothing for fifteen seconds: give up
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  // The master is closed first: a program still running after the loop gave up gets a hangup, and
  // wait_bounded limits the rest.
  const int status = wait_bounded(pid);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace textio::testing
