#include "door/door.h"
#include "textio/host_program.h"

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
  return textio::run_on_host<door::Door>("tallyon", kHelp, argc, argv);
}
