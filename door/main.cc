#include "door/door.h"
#include "textio/command_line.h"
#include "textio/console_host.h"
#include "textio/posix_file_host.h"
#include "textio/system_log.h"

namespace {

constexpr char kHelp[] =
    "Usage: tallyon\n"
    "Adds the current caller to the callers bulletin. Run by the BBS once per caller,\n"
    "with the door directory as the current directory; other arguments are ignored.\n"
    "\n"
    "Reads tallyon.cfg from the current directory (five lines: BBS name, sysop name,\n"
    "door directory, the directory of DOOR.SYS, the bulletin's path), DOOR.SYS\n"
    "(lines 2, 10 and 11: speed, name, location), and rewrites the bulletin.\n"
    "\n"
    "Environment: TALLYON_DRIVE_X=DIR maps the DOS drive letter X: to DIR.\n"
    "Exit status: 0 on success, else the failure number of the report\n"
    "\"Error N at pgm-ctr: P\", shown on the terminal or sent to the system log.\n";

}  // namespace

int main(int argc, char** argv) {
  if (textio::answer_command_line(argc, argv, "tallyon", kHelp)) return 0;
  textio::PosixFileHost file_host;
  textio::Files files(file_host);
  textio::ConsoleHost console_host = textio::open_console_host();
  textio::Console console(*console_host.display, *console_host.keyboard);
  textio::PosixSystemLog log("tallyon");
  textio::Program program(files, console, log);
  door::Door door(program, files, console);
  return program.run([&] { door.run(); });
}
