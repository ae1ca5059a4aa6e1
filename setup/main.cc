#include "setup/setup.h"
#include "textio/console_host.h"
#include "textio/posix_file_host.h"
#include "textio/system_log.h"

int main() {
  textio::PosixFileHost file_host;
  textio::Files files(file_host);
  textio::ConsoleHost console_host = textio::open_console_host();
  textio::Console console(*console_host.display, *console_host.keyboard);
  textio::PosixSystemLog log("tallyset");
  textio::Program program(files, console, log);
  setup::Setup setup(program, files, console);
  return program.run([&] { setup.run(); });
}
