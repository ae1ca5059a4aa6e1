// The two options every program answers, --help and --version, printed to
// standard output before anything else happens. A door is often started with
// arguments of the BBS's own (a node number, a drop file path); every other
// argument is left alone for the program to ignore.
#pragma once

#include <string_view>

namespace textio {

// What a program says of itself.
struct ProgramInfo {
  std::string_view name;
  std::string_view version;
  std::string_view help;
};

// True when the arguments asked for help or the version and it was printed.
bool answer_command_line(int argc, char** argv, const ProgramInfo& program);

}  // namespace textio
