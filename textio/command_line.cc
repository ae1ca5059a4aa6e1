/*
 * Prints a program's help or version on standard output, or its complaint about a bad command line
 * on standard error. Neither path exits: the caller acts on the result.
 */
#include "textio/command_line.h"

#include <cstdio>
#include <string>

namespace textio {

bool answer_command_line(int argc, char** argv, const ProgramInfo& program) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fwrite(program.help.data(), 1, program.help.size(), stdout);
      return true;
    }
    if (argument == "--version") {
      // A string_view need not end in a null byte, so its length is passed along.
      std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                  static_cast<int>(program.version.size()), program.version.data());
      return true;
    }
  }
  return false;
}

bool is_option(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

int refuse_command_line(const ProgramInfo& program, std::string_view why) {
  // Keeps the newline, as the format adds none.
  const std::string_view usage = program.help.substr(0, program.help.find('\n') + 1);
  std::fprintf(stderr, "%.*s: %.*s\n%.*s", static_cast<int>(program.name.size()),
               program.name.data(), static_cast<int>(why.size()), why.data(),
               static_cast<int>(usage.size()), usage.data());
  return 2;
}

}  // namespace textio
