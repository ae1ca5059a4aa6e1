// The options every program answers, -h or --help and --version, printed to
// standard output before anything else happens, and how a program refuses a
// command line it cannot take. A door is often started with arguments of the
// BBS's own (a node number, a drop file path): bare arguments are left alone
// for the program to ignore, but an option it does not know is an error, so
// that a typo never runs the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace textio {

// What a program says of itself.
struct ProgramInfo {
  std::string_view name;
  std::string_view version;
  std::string_view help;
};

// True when the arguments (up to a "--") asked for help or the version, and
// it was printed.
bool answer_command_line(int argc, char** argv, const ProgramInfo& program);

// Whether `argument` is written as an option ("-x", "--name"), not a bare
// argument.
bool is_option(std::string_view argument);

// Says `why` and the usage line (the help's first line) on standard error;
// the exit status for a wrong command line, 2.
int refuse_command_line(const ProgramInfo& program, std::string_view why);

// A command line taken an argument at a time: a flag (`--quiet`, `-q`) or an
// option with its value, given as the next argument (`--log FILE`) or after
// "=" (`--log=FILE`).
class Arguments {
 public:
  Arguments(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  bool done() const { return next_ >= argc_; }
  // The argument that comes next; only while not done().
  std::string_view peek() const { return argv_[next_]; }
  // Takes the next argument, whatever it is; only while not done().
  std::string_view take() { return argv_[next_++]; }
  // Takes the next argument when it is the flag `name` (or `short_name`).
  bool flag(std::string_view name, std::string_view short_name = {});
  // Takes the next argument when it is the option `name` (or
  // `short_name`), and its value: empty when it has none.
  std::optional<std::string> value(std::string_view name, std::string_view short_name = {});

 private:
  int argc_;
  const char* const* argv_;
  int next_ = 1;
};

}  // namespace textio
