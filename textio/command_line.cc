#include "textio/command_line.h"

#include <cstdio>
#include <string>

namespace textio {

bool answer_command_line(int argc, char** argv, const ProgramInfo& program) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::fwrite(program.help.data(), 1, program.help.size(), stdout);
      return true;
    }
    if (argument == "--version") {
      std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                  static_cast<int>(program.version.size()), program.version.data());
      return true;
    }
  }
  return false;
}

}  // namespace textio
