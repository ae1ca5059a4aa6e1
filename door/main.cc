/*
 * Turns the command line into one run of the door. A command line that answer_command_line deals
 * with ends in status 0, and a wrong one is refused, both before the host settings are filled in.
 * Those settings then go to run_on_host, whose callback builds the door and either resets it or
 * runs it.
 */
#include "door/door.h"
#include "door/options.h"
#include "product/host_names.h"
#include "textio/program/command_line.h"
#include "textio/posix/host_program.h"

int main(int argc, char** argv) {
  const textio::ProgramInfo info{"tallyon", TALLYON_VERSION, door::kHelp};
  if (textio::answer_command_line(argc, argv, info)) return 0;
  const door::ParsedOptions parsed = door::parse_options(argc, argv);
  if (!parsed.error.empty()) return textio::refuse_command_line(info, parsed.error);
  const door::Options& options = parsed.options;
  textio::HostSettings settings = product::host_settings();
  settings.use_terminal = !options.quiet;
  settings.run_log = options.log;
  settings.act_as_owner = true;
  settings.plain_inputs_only = true;
  settings.stall_limit = door::kStallLimit;
  settings.change_note = options.reset ? "the list is removed" : "the caller is listed";
  return textio::run_on_host(
      "tallyon", settings,
      [&](textio::Program& program, textio::Files& files, textio::Console& console) {
        // `options` is a reference into `parsed`, which outlives this callback because main
        // returns only after run_on_host does.
        door::Door door(program, files, console,
                        {options.configuration, options.drop_file, options.shared, options.log,
                         options.by_handle},
                        options.exports);
        if (options.reset) {
          door.reset();
        } else {
          door.run();
        }
      });
}
