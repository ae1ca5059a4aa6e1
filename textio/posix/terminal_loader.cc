// Opens the console host: the terminal module when the program has a usable
// terminal, else the headless host. The module (terminal.cc, with ncursesw)
// is loaded only then, so a program under a daemon starts without it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/screen/console_host.h"
#include "textio/posix/program_path.h"
#include "textio/stop_signals.h"

// The program's unwinder, for a terminal module that has none of its own
// (module_unwinding.cc).
extern "C" [[noreturn, gnu::visibility("default")]] void textio_resume_unwinding(
    _Unwind_Exception* exception) {
  _Unwind_Resume(exception);
  __builtin_unreachable();
}

namespace textio {

namespace {

using OpenTerminal = bool (*)(int fd, const char* term, bool needs_full_screen,
                              void (*raise_if_stopped)(), ConsoleHost* host);

// Beside the program (a build tree), else where the installation puts it
// relative to the program's bin directory. When it cannot be loaded,
// `trouble` says where it was looked for, or why loading it failed.
void* load_terminal_module(const TerminalModule& wanted, std::string& trouble) {
  const std::string here = posix::this_program_directory();
  const std::string candidates[] = {here + "/" + wanted.file,
                                    here + "/../" + wanted.dir + "/" + wanted.file};
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), R_OK) != 0) continue;
    if (void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    const char* error = ::dlerror();
    trouble = "cannot load the terminal module " + candidate + ": " +
              (error != nullptr ? error : "unknown reason");
    return nullptr;
  }
  const std::string parent = here.substr(0, here.rfind('/'));
  trouble = "the terminal module " + wanted.file + " is missing: it is in neither " + here +
            " nor " + parent + "/" + wanted.dir;
  return nullptr;
}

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

ConsoleHost open_console_host(const TerminalModule& wanted, bool needs_full_screen) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return headless_console_host();
  }
  // No terminal (a program under a daemon): the terminal library is not
  // even loaded.
  const int fd = terminal_descriptor(needs_full_screen);
  if (fd < 0) return headless_console_host();
  // Never unloaded: the terminal's objects live as long as the program.
  std::string trouble;
  void* module = load_terminal_module(wanted, trouble);
  const auto open = module == nullptr
                        ? nullptr
                        : reinterpret_cast<OpenTerminal>(::dlsym(module, "textio_open_terminal"));
  if (open == nullptr) {
    ::close(fd);
    if (trouble.empty()) trouble = "the terminal module has no entry point textio_open_terminal";
    return headless_console_host(trouble);
  }
  ConsoleHost host;
  if (!open(fd, term, needs_full_screen, raise_if_stopped, &host)) return headless_console_host();
  return host;
}

}  // namespace textio
