/*
 * Parses argv in one pass over two tables, flags first and then options with a value, whose
 * entries point into the Options being filled. Export values go through export_target, and
 * export_text puts such a value together again. The first error ends the parse and comes back
 * beside whatever was read before it, so a caller has to test `error` before it uses the options,
 * as main does.
 */
#include "door/options.h"

#include <string_view>
#include <utility>

#include "textio/program/command_line.h"

namespace door {

namespace {

// An option that takes a value, and where its value goes.
struct ValueOption {
  std::string_view name;
  std::string_view short_name;  // for command lines a board keeps short
  // At most one of these three pointers is set. parse_options tests `exports`, then `plain`, and
  // otherwise writes through `optional`, so an entry in its table of valued options must set one
  // of them. The flags' entries set none, since only their names are used.
  std::string* plain = nullptr;
  std::optional<std::string>* optional = nullptr;
  std::vector<render::Export>* exports = nullptr;
};

// These names are written out by hand, apart from format_named, so a new format has to be added
// here and in kHelp as well.
constexpr char kExportForm[] =
    "--export needs FORMAT:PATH, FORMAT one of ansi, ansi-nosauce, plain, text, html, json";

}  // namespace

// Splits at the first colon only, so the path may hold colons of its own: "ansi:C:\A.ANS" gives
// the format ansi and the path "C:\A.ANS".
std::optional<render::Export> export_target(std::string_view value) {
  const std::size_t colon = value.find(':');
  // An empty path is no export: in "text:" the colon is at 4 and the size is 5, so 4 + 1 equals
  // the size.
  if (colon == std::string_view::npos || colon + 1 == value.size()) return std::nullopt;
  const auto format = render::format_named(value.substr(0, colon));
  if (!format) return std::nullopt;
  return render::Export{*format, std::string(value.substr(colon + 1))};
}

std::string export_text(const render::Export& target) {
  return std::string(render::format_name(target.format)) + ":" + target.path;
}

// Paths are native, as the BBS hands them over. The short forms are for
// boards whose command-line field is short (Synchronet's holds 100
// characters).
const char kHelp[] =
    "Usage: tallyon [-c FILE] [-d PATH] [--by-handle] [-q] [-l FILE] [--shared]\n"
    "               [-e FORMAT:PATH]...\n"
    "       tallyon --reset [-c FILE] [-q] [-l FILE] [--shared] [-e FORMAT:PATH]...\n"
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
    "  --reset           remove the bulletin, under its lock, to start a new day; the\n"
    "                    exports the door keeps (or those given) then show it empty\n"
    "  --shared          the bulletin is on a volume several machines share: refuse\n"
    "                    (71) where it is not, or where its locks stay on this machine\n"
    "  -e, --export FORMAT:PATH\n"
    "                    after each run, keep PATH current with the bulletin as\n"
    "                    FORMAT: ansi (art with a SAUCE record), ansi-nosauce (the\n"
    "                    same without it), plain (code page 437 without codes),\n"
    "                    text (UTF-8), html (a web page) or json; may be given more\n"
    "                    than once. The exports are kept beside the bulletin, in\n"
    "                    BULLETIN.EXPORTS, for --reset\n"
    "  -h, --help        this text\n"
    "  --version         the version\n"
    "\n"
    "Environment: TALLYON_DRIVE_X=DIR maps the DOS drive letter X: to DIR.\n"
    "Exit status: 0 on success, 2 for a wrong command line, else the failure number\n"
    "of the report \"Error N at pgm-ctr: P\", shown on the terminal, sent to the\n"
    "system log, and written to standard error when there is no terminal.\n";

ParsedOptions parse_options(int argc, const char* const* argv) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  const ValueOption valued[] = {
      {"--config", "-c", nullptr, &options.configuration},
      {"--drop-file", "-d", nullptr, &options.drop_file},
      {"--log", "-l", &options.log, nullptr},
      {"--export", "-e", nullptr, nullptr, &options.exports},
  };
  // Each flag is paired with the bool it sets; the ValueOption beside it lends only its two names.
  const std::pair<bool*, ValueOption> flags[] = {
      {&options.quiet, {"--quiet", "-q"}},
      {&options.reset, {"--reset", ""}},
      {&options.shared, {"--shared", ""}},
      {&options.by_handle, {"--by-handle", ""}},
  };
  textio::Arguments arguments(argc, argv);
  while (!arguments.done()) {
    bool known = false;
    for (const auto& [set, option] : flags) {
      if (!arguments.flag(option.name, option.short_name)) continue;
      // Setting `known` here also keeps the loop below from asking for a value in the same pass.
      known = *set = true;
      break;
    }
    for (const ValueOption& option : valued) {
      // Tested before each entry, so that after a match no later option is asked for until the
      // outer loop comes round again.
      if (known) break;
      const std::optional<std::string> value = arguments.value(option.name, option.short_name);
      if (!value) continue;
      known = true;
      if (option.exports != nullptr) {
        // An empty value fails here too, having no colon, and so gets the message about the form,
        // not the one about a path.
        const auto target = export_target(*value);
        if (!target) {
          parsed.error = kExportForm;
          return parsed;
        }
        // Exports add up in the order given, while a repeated --config, --drop-file or --log keeps
        // its last value.
        option.exports->push_back(*target);
      } else if (value->empty()) {
        // Refused before it is stored, so a `configuration` or `drop_file` that is set holds at
        // least one character.
        parsed.error = std::string(option.name) + " needs a path";
        return parsed;
      } else if (option.plain != nullptr) {
        *option.plain = *value;
      } else {
        *option.optional = *value;
      }
    }
    if (known) continue;
    // A bare argument (a node number) is the BBS's own; an option the door
    // does not know is a typo, and runs nothing.
    const std::string_view argument = arguments.take();
    if (textio::is_option(argument)) {
      parsed.error = "unknown option " + std::string(argument);
      return parsed;
    }
  }
  return parsed;
}

}  // namespace door
