// Opens the console host: the terminal when the program has a usable one,
// else the headless host. The terminal's code is reached only then, so a
// program under a daemon never loads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/posix/terminal.h"
#include "textio/screen/console_host.h"

namespace textio {

namespace {

// The terminal the program was started on: its controlling terminal, or,
// for a program that is nothing without one (the setup form), where it has
// none of its own (su and the like start it in a session of its own), the
// terminal its standard input and output both are, read and written
// through them. -1 for none.
int terminal_descriptor(bool through_standard_streams) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0 || !through_standard_streams) return tty;
  struct stat in, out;
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0 ||
      ::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0 ||
      in.st_rdev != out.st_rdev) {
    return -1;
  }
  // Opened again it might refuse this user (the terminal is another's):
  // the descriptor already open is taken, where it may be read and written.
  if ((::fcntl(STDIN_FILENO, F_GETFL) & O_ACCMODE) != O_RDWR) return -1;
  return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

ConsoleHost open_console_host(bool needs_full_screen) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return headless_console_host();
  }
  // No terminal (a program under a daemon): the terminal library is not
  // even loaded.
  const int fd = terminal_descriptor(needs_full_screen);
  if (fd < 0) return headless_console_host();
  ConsoleHost host;
  if (!posix::open_terminal(fd, term, needs_full_screen, &host)) {
    return headless_console_host();
  }
  return host;
}

}  // namespace textio
