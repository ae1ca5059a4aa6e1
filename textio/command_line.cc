#include "textio/command_line.h"

#include <cstdio>
#include <string>

#ifndef TALLYON_VERSION
#define TALLYON_VERSION "unknown"
#endif

namespace textio {

bool answer_command_line(int argc, char** argv, std::string_view program, std::string_view help) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::fwrite(help.data(), 1, help.size(), stdout);
      return true;
    }
    if (argument == "--version") {
      std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), TALLYON_VERSION);
      return true;
    }
  }
  return false;
}

}  // namespace textio
