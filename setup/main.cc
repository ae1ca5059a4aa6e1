/*
 * Starts the setup form from the command line. Help, version requests and unknown options are
 * settled first, so the form opens only once the arguments are accepted. The host runner then
 * hands over the program, files and console the form works on, and its result becomes the exit
 * status.
 */
#include <string>

#include "product/host_names.h"
#include "setup/setup.h"
#include "textio/program/command_line.h"
#include "textio/posix/host_program.h"
#include "textio/posix/program_path.h"

namespace {

// Repeats file names and the N answer that setup.cc decides, so a change there needs one here.
constexpr char kHelp[] =
    "Usage: tallyset\n"
    "The door's setup form. Asks for the BBS name, the sysop name, the door\n"
    "directory, the directory of DOOR.SYS and the bulletin's path, writes them to\n"
    "TALLYON.CFG in the door directory, and, unless answered N, writes a start file\n"
    "beside it: tallyon.sh, a shell script, for a door directory of this machine\n"
    "(/srv/bbs/doors/tally), or the DOS batch file tallyon.bat for a DOS-style one\n"
    "(C:\\DOORS\\TALLY). Needs a terminal; bare arguments are ignored, options other\n"
    "than -h, --help and --version refused.\n"
    "\n"
    "Environment: TALLYON_DRIVE_X=DIR maps the DOS drive letter X: to DIR.\n"
    "Exit status: 0 on success; 130 after Ctrl-C; else the failure number of the\n"
    "report \"Error N at pgm-ctr: P\" left on the terminal (and, with its file and\n"
    "reason, on standard error).\n";

}  // namespace

int main(int argc, char** argv) {
  const textio::ProgramInfo info{"tallyset", TALLYON_VERSION, kHelp};
  if (textio::answer_command_line(argc, argv, info)) return 0;
  // Bare words pass unread; the first option left ends the run, so -x is refused as "unknown
  // option -x".
  for (int i = 1; i < argc; ++i) {
    if (textio::is_option(argv[i])) {
      return textio::refuse_command_line(info, std::string("unknown option ") + argv[i]);
    }
  }
  textio::HostSettings settings = product::host_settings();
  settings.needs_full_screen = true;
  settings.act_as_owner = true;
  // The start file runs the door that came with this form.
  const std::string door = textio::posix::beside_this_program("tallyon");
  return textio::run_on_host(
      "tallyset", settings,
      [&door](textio::Program& program, textio::Files& files, textio::Console& console) {
        // Setup keeps its own copy of door, which the lambda holds only by reference.
        setup::Setup(program, files, console, door).run();
      });
}
