// A program on the machine it runs on: the answers to --help and --version,
// the POSIX file host, the console on the controlling terminal (or headless),
// the system log for reports nobody could see, and the program runner.
#pragma once

#include <string>
#include <string_view>

#include "textio/command_line.h"
#include "textio/console.h"
#include "textio/console_host.h"
#include "textio/files.h"
#include "textio/posix_file_host.h"
#include "textio/program.h"
#include "textio/system_log.h"

namespace textio {

// REQUIRES: App is constructed from (Program&, Files&, Console&) and has run().
// Returns the exit status.
template <class App>
int run_on_host(std::string_view name, std::string_view help, int argc, char** argv) {
  if (answer_command_line(argc, argv, name, help)) return 0;
  PosixFileHost file_host;
  Files files(file_host);
  ConsoleHost console_host = open_console_host();
  Console console(*console_host.display, *console_host.keyboard);
  PosixSystemLog log{std::string(name)};
  Program program(files, console, log);
  App app(program, files, console);
  return program.run([&] { app.run(); });
}

}  // namespace textio
