// The options every program answers, -h or --help and --version, printed to
// standard output before anything else happens, and how a program refuses a
// command line it cannot take. A door is often started with arguments of the
// BBS's own (a node number, a drop file path): bare arguments are left alone
// for the program to ignore, but an option it does not know is an error, so
// that a typo never runs the program.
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

// Whether `argument` is written as an option ("-x", "--name"), not a bare
// argument.
bool is_option(std::string_view argument);

// Says `why` and the usage line (the help's first line) on standard error;
// the exit status for a wrong command line, 2.
int refuse_command_line(const ProgramInfo& program, std::string_view why);

}  // namespace textio
