/*
 * Turns the command line into a Request, or into an exit status that main returns at once. Options
 * are taken in a loop while file names are collected, and the rules that involve several arguments
 * are checked after it, so options and the file may come in any order. Each refusal goes through
 * one helper that supplies the program's name, version and help.
 */
#include "view/options.h"

#include <string_view>
#include <vector>

#include "textio/program/command_line.h"

#ifndef TALLYON_VERSION
// Used when the build does not define a version.
#define TALLYON_VERSION "unknown"
#endif

namespace view {

namespace {

constexpr char kHelp[] =
    "Usage: tallyview [--format ansi|ansi-nosauce|plain|text|html|json [-o OUTPUT]]\n"
    "                 [--config FILE] [--] FILE\n"
    "Shows a callers bulletin as a BBS shows it: code page 437 as UTF-8 (as ASCII\n"
    "lines and corners where the locale is not UTF-8), the colour codes |00 to |23\n"
    "in the terminal's colours, %CL as the terminal's clear, %PA as a pause that\n"
    "waits for a key. Without a terminal on standard output, or with NO_COLOR set,\n"
    "writes plain text (LF line ends when not on a terminal).\n"
    "\n"
    "FILE is found as the door finds it: DOS-style names (C:\\BBS\\CALLERS.BBS)\n"
    "through the TALLYON_DRIVE_X variables, every name without regard to case;\n"
    "\"-\" reads standard input.\n"
    "\n"
    "  --format FORMAT  write the bulletin as the door's --export writes it: ansi\n"
    "                   (art with a SAUCE record), ansi-nosauce (without it),\n"
    "                   plain (code page 437, no codes), text (UTF-8), html or json\n"
    "  -o, --output OUTPUT\n"
    "                   with --format: put it at OUTPUT in one step, not on\n"
    "                   standard output\n"
    "  --config FILE    the BBS and sysop names for the page title, the JSON and\n"
    "                   the SAUCE record, from this TALLYON.CFG\n"
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "  --               the next argument is the file, whatever it starts with\n"
    "\n"
    "Exit status: 0; 1 when a file cannot be read or written, or is not text; 2 for\n"
    "a wrong command line.\n";

const textio::ProgramInfo kProgram{"tallyview", TALLYON_VERSION, kHelp};

int usage_error(const std::string& why) { return textio::refuse_command_line(kProgram, why); }

}  // namespace

std::optional<int> parse(int argc, char** argv, Request& request) {
  // Comes before the loop, so once this call has answered, the other arguments are not parsed and
  // main exits with 0.
  if (textio::answer_command_line(argc, argv, kProgram)) return 0;
  textio::Arguments arguments(argc, argv);
  std::vector<std::string> files;
  bool options_done = false;
  while (!arguments.done()) {
    const std::string_view argument = arguments.peek();
    // A lone "-" starts with a dash but names standard input, so it is let through before the test
    // for options. After "--", everything counts as a file, even "--format".
    if (options_done || argument == "-" || argument.empty() || argument.front() != '-') {
      files.emplace_back(arguments.take());
    } else if (arguments.flag("--")) {
      options_done = true;
    } else if (auto format = arguments.value("--format")) {
      // A repeated option overwrites the earlier value, so the last one counts.
      request.format = render::format_named(*format);
      if (!request.format) {
        return usage_error("--format takes ansi, ansi-nosauce, plain, text, html or json");
      }
    } else if (auto output = arguments.value("--output", "-o")) {
      // An empty output is how main recognises that no -o was given, so an explicit empty one has
      // to be refused here.
      if (output->empty()) return usage_error("-o needs a file");
      request.output = *output;
    } else if (auto config = arguments.value("--config")) {
      // read_board takes an empty path to mean that there is no configuration, so an empty name
      // would be ignored silently.
      if (config->empty()) return usage_error("--config needs a file");
      request.config = *config;
    } else {
      return usage_error("unknown option " + std::string(argument));
    }
  }
  if (files.size() != 1) {
    return usage_error(files.empty() ? "no file named" : "one file at a time");
  }
  request.file = files.front();
  // Tested only now because --format may follow -o. Without a format, main shows the bulletin and
  // writes nothing to the output path.
  if (!request.output.empty() && !request.format) return usage_error("-o goes with --format");
  return std::nullopt;
}

}  // namespace view
