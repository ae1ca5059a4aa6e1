/*
 * Reads a program's command line in two independent ways. answer_command_line scans argv and
 * consumes nothing, while Arguments moves next_ forward only on a match, so flag and value can be
 * tried in turn on the same argument.
 */
#include "textio/program/command_line.h"

#include <cstdio>
#include <string>

namespace textio {

bool answer_command_line(int argc, char** argv, const ProgramInfo& program) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;  // what follows is no option
    if (argument == "--help" || argument == "-h") {
      std::fwrite(program.help.data(), 1, program.help.size(), stdout);
      return true;
    }
    if (argument == "--version") {
      // The views carry a length and need not end in a null, hence the explicit precision.
      std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                  static_cast<int>(program.version.size()), program.version.data());
      return true;
    }
  }
  return false;
}

// A lone "-" counts as bare, "--" as an option.
bool is_option(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

int refuse_command_line(const ProgramInfo& program, std::string_view why) {
  // The whole synopsis: the Usage lines and the lines that go on from them.
  std::size_t end = program.help.find('\n') + 1;
  // Here end is the start of a line, so a blank or unindented line stops the synopsis.
  while (end < program.help.size() && program.help[end] == ' ') {
    end = program.help.find('\n', end) + 1;
  }
  const std::string_view usage = program.help.substr(0, end);
  std::fprintf(stderr, "%.*s: %.*s\n%.*s", static_cast<int>(program.name.size()),
               program.name.data(), static_cast<int>(why.size()), why.data(),
               static_cast<int>(usage.size()), usage.data());
  return 2;
}

bool Arguments::flag(std::string_view name, std::string_view short_name) {
  if (done()) return false;
  const std::string_view argument = peek();
  // Without the empty check, an empty argument would match an omitted short_name.
  if (argument != name && (short_name.empty() || argument != short_name)) return false;
  ++next_;
  return true;
}

std::optional<std::string> Arguments::value(std::string_view name, std::string_view short_name) {
  if (done()) return std::nullopt;
  const std::string_view argument = peek();
  if (argument == name || (!short_name.empty() && argument == short_name)) {
    ++next_;
    // Whatever follows is taken, even another option: "--log --quiet" yields "--quiet".
    return done() ? std::string() : std::string(take());
  }
  // "--logs=x" fails for "--log" because index 5 holds 's'; "--log=" yields an empty string, not
  // nullopt.
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
    ++next_;
    return std::string(argument.substr(name.size() + 1));
  }
  return std::nullopt;
}

}  // namespace textio
