// A program on the machine it runs on: the POSIX file host, the console on
// the controlling terminal (or headless), the journal that keeps every
// failure report where the sysop can find it, hang-ups and terminations
// turned into an orderly end, and the program runner.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "textio/files/files.h"
#include "textio/program/program.h"
#include "textio/screen/console.h"
#include "textio/screen/console_host.h"

namespace textio {

struct HostSettings {
  // The environment variables that map DOS drive letters: prefix + letter.
  std::string drive_variable_prefix;
  // The first word of the version records in lock files (posix/version_record.h).
  std::string record_tag;
  // False: the program touches no terminal at all, not even to report.
  bool use_terminal = true;
  // A file that gets one line for each run; empty for none.
  std::string run_log;
  // The program's screen needs all 80 by 25 cells: wait until it has them.
  bool needs_full_screen = false;
  // Run by root, the program acts as the owner of the board it works in
  // (posix/owner.h): for programs that write where a board's files say.
  bool act_as_owner = false;
  // Only plain files are read (posix/file_host.h): for a program that reads
  // its files whole and may never wait on one.
  bool plain_inputs_only = false;
  // A program stuck in the kernel this long (a volume that stopped
  // answering) is ended with a report (posix/watchdog.h); 0: never. For a
  // program that never waits on a person.
  std::chrono::milliseconds stall_limit{0};
  // What the program's change means, for a report of a run ended after it
  // ("the caller is listed").
  std::string change_note;
};

using ProgramBody = std::function<void(Program&, Files&, Console&)>;

// Runs `body` as the whole program named `name` and returns its exit status.
// A failure report is also written to the system log, and to standard error
// when the program has no terminal (and may use one).
// Process-wide settings (signals, the umask) are made here, once.
int run_on_host(std::string_view name, const HostSettings& settings, const ProgramBody& body);

}  // namespace textio
