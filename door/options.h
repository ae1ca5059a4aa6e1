// The door's command line: the options `tallyon --help` lists (kHelp), read
// into Options. A BBS starts the door with arguments of its own (a node
// number, a drop file's path): bare arguments are ignored, and an option the
// door does not know is refused, so that a typo never runs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/formats.h"

namespace door {

// What `tallyon --help` says of the door and its options.
extern const char kHelp[];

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

// An export as --export writes it, FORMAT:PATH; nothing when it is not that.
std::optional<render::Export> export_target(std::string_view value);
// The same, as written: "ansi:/srv/bbs/art/callers.ans".
std::string export_text(const render::Export& target);

}  // namespace door
