// The door's command line. A BBS starts the door with arguments of its own
// (a node number, a drop file's path) and the door ignores every one it does
// not know; these let one door entry serve every node of a board:
//
//   --config FILE     the configuration file, instead of tallyon.cfg here
//   --drop-file PATH  the drop file, or the directory that holds DOOR.SYS,
//                     instead of the configuration's fourth line
//   --quiet           touch no terminal at all (under BBSes whose door
//                     terminal is the caller's)
//   --log FILE        append one line per run: the caller added, or the
//                     failure report and what it concerned
//   --reset           remove the bulletin under its lock, for a new day
//   --shared          the bulletin lives on a volume several machines share:
//                     refuse to run where it is not (a mount point that fell
//                     back to the local disk, locks kept on this machine)
//   --export FORMAT:PATH
//                     keep PATH current with the bulletin in FORMAT (ansi,
//                     plain, text, html or json); as often as there are exports
//   --by-handle       list the caller by the handle on DOOR.SYS line 36,
//                     where the board writes one, not by the name on line 10
//
// Paths are native, as the BBS hands them over. A value may follow its
// option as the next argument or after "=". -c, -d, -l, -e and -q are
// --config, --drop-file, --log, --export and --quiet, for boards whose
// command line field is short (Synchronet's holds 100 characters).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/formats.h"

namespace door {

struct Options {
  std::optional<std::string> configuration;
  std::optional<std::string> drop_file;
  std::string log;
  bool quiet = false;
  bool reset = false;
  bool shared = false;
  bool by_handle = false;
  std::vector<render::Export> exports;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line is usable
};

ParsedOptions parse_options(int argc, const char* const* argv);

}  // namespace door
