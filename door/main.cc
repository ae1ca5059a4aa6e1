#include "door/door.h"
#include "door/options.h"
#include "product/host_names.h"
#include "textio/command_line.h"
#include "textio/host_program.h"

namespace {

constexpr char kHelp[] =
    "Usage: tallyon [-c FILE] [-d PATH] [--by-handle] [-q] [-l FILE] [--shared]\n"
    "               [-e FORMAT:PATH]...\n"
    "       tallyon --reset [-c FILE] [-l FILE] [--shared] [-e FORMAT:PATH]...\n"
    "Adds the current caller to the callers bulletin. Run by the BBS once per caller;\n"
    "bare arguments are ignored (a node number, say), unknown options refused.\n"
    "\n"
    "Reads tallyon.cfg from the current directory (five lines: BBS name, sysop name,\n"
    "door directory, the directory of DOOR.SYS, the bulletin's path), DOOR.SYS\n"
    "(lines 2, 10 and 11: speed, name, location), and rewrites the bulletin.\n"
    "\n"
    "  -c, --config FILE read this configuration file instead of tallyon.cfg\n"
    "  -d, --drop-file PATH\n"
    "                    read the caller from this drop file, or from DOOR.SYS in\n"
    "                    this directory, instead of the configured directory\n"
    "  --by-handle       list the caller by the handle on DOOR.SYS line 36, where\n"
    "                    the board writes one, not by the name on line 10\n"
    "  -q, --quiet       touch no terminal at all (the door's terminal is the caller's)\n"
    "  -l, --log FILE    append one line per run: the caller added, or the failure\n"
    "  --reset           remove the bulletin, under its lock, to start a new day\n"
    "  --shared          the bulletin is on a volume several machines share: refuse\n"
    "                    (71) where it is not, or where its locks stay on this machine\n"
    "  -e, --export FORMAT:PATH\n"
    "                    after each run, keep PATH current with the bulletin as\n"
    "                    FORMAT: ansi (art with a SAUCE record), plain (code page\n"
    "                    437 without codes), text (UTF-8), html (a web page) or\n"
    "                    json; may be given more than once\n"
    "\n"
    "Environment: TALLYON_DRIVE_X=DIR maps the DOS drive letter X: to DIR.\n"
    "Exit status: 0 on success, 2 for a wrong command line, else the failure number\n"
    "of the report \"Error N at pgm-ctr: P\", shown on the terminal, sent to the\n"
    "system log, and written to standard error when there is no terminal.\n";

}  // namespace

int main(int argc, char** argv) {
  const textio::ProgramInfo info{"tallyon", TALLYON_VERSION, kHelp};
  if (textio::answer_command_line(argc, argv, info)) return 0;
  const door::ParsedOptions parsed = door::parse_options(argc, argv);
  if (!parsed.error.empty()) return textio::refuse_command_line(info, parsed.error);
  const door::Options& options = parsed.options;
  textio::HostSettings settings = product::host_settings();
  settings.use_terminal = !options.quiet;
  settings.run_log = options.log;
  settings.act_as_owner = true;
  settings.stall_limit = door::kStallLimit;
  return textio::run_on_host(
      "tallyon", settings,
      [&](textio::Program& program, textio::Files& files, textio::Console& console) {
        door::Door door(program, files, console,
                        {options.configuration, options.drop_file, options.shared, options.log,
                         options.by_handle},
                        options.exports);
        if (options.reset) {
          door.reset();
        } else {
          door.run();
        }
      });
}
