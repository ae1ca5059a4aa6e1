// tallyview FILE: shows a callers bulletin as a caller sees it, or writes it
// in one of the forms the door exports.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "product/configuration.h"
#include "product/host_names.h"
#include "product/list.h"
#include "render/formats.h"
#include "render/render.h"
#include "textio/files/byte_buffer.h"
#include "textio/posix/host_clock.h"
#include "textio/program/command_line.h"
#include "textio/failure.h"
#include "textio/files/field_format.h"
#include "textio/files/files.h"
#include "textio/posix/file_host.h"
#include "textio/posix/system_call.h"
#include "view/terminal_style.h"

#ifndef TALLYON_VERSION
#define TALLYON_VERSION "unknown"
#endif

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
constexpr char kPausePrompt[] = "Press any key to continue...";

void write_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Waits for one key on the terminal, without echo.
void wait_for_key() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;  // no keyboard to wait for
  struct termios saved;
  if (::tcgetattr(tty, &saved) == 0) {
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(tty, TCSANOW, &raw);
    char key;
    textio::posix::even_if_stopped([&] { return ::read(tty, &key, 1); });
    ::tcsetattr(tty, TCSANOW, &saved);
  }
  ::close(tty);
}

int cannot(std::string_view what, std::string_view name, std::string_view why) {
  std::fprintf(stderr, "tallyview: cannot %.*s %.*s: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(name.size()), name.data(),
               static_cast<int>(why.size()), why.data());
  return 1;
}

// Standard input to its end, up to the most a list may hold.
std::optional<int> read_standard_input(textio::ByteBuffer& bytes) {
  for (;;) {
    constexpr std::size_t kPiece = 1 << 16;
    const ssize_t n = textio::posix::even_if_stopped(
        [&] { return ::read(STDIN_FILENO, bytes.room(kPiece), kPiece); });
    if (n == 0) return std::nullopt;
    if (n < 0) return cannot("read", "standard input", std::strerror(errno));
    bytes.added(static_cast<std::size_t>(n));
    if (bytes.size() > product::kLargestList) {
      return cannot("read", "standard input",
                    "more than the " + std::to_string(product::kLargestList) +
                        " bytes a list may hold");
    }
  }
}

const textio::ProgramInfo kProgram{"tallyview", TALLYON_VERSION, kHelp};

int usage_error(const std::string& why) { return textio::refuse_command_line(kProgram, why); }

// The reason a failure gives, without the file it names (the report names it).
std::string reason_of(const textio::Failure& f) {
  const std::string& concerning = f.concerning();
  const std::size_t colon = concerning.find(": ");
  return colon == std::string::npos ? concerning : concerning.substr(colon + 2);
}

// The file as the door finds it: the path as it stands when it is there,
// else the DOS-style name resolved without regard to case.
std::string find_file(textio::posix::PosixFileHost& host, const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) return name;
  return host.resolve(textio::host_name(name));
}

// What the command line asks for.
struct Request {
  std::vector<std::string> files;
  std::optional<render::Format> format;
  std::string output;
  std::string config;
};

// The request, or the exit status when the command line asks for no
// bulletin (help, version, a wrong command line).
std::optional<int> parse(int argc, char** argv, Request& request) {
  if (textio::answer_command_line(argc, argv, kProgram)) return 0;
  textio::Arguments arguments(argc, argv);
  bool options_done = false;
  while (!arguments.done()) {
    const std::string_view argument = arguments.peek();
    if (options_done || argument == "-" || argument.empty() || argument.front() != '-') {
      request.files.emplace_back(arguments.take());
    } else if (arguments.flag("--")) {
      options_done = true;
    } else if (auto format = arguments.value("--format")) {
      request.format = render::format_named(*format);
      if (!request.format) {
        return usage_error("--format takes ansi, ansi-nosauce, plain, text, html or json");
      }
    } else if (auto output = arguments.value("--output", "-o")) {
      if (output->empty()) return usage_error("-o needs a file");
      request.output = *output;
    } else if (auto config = arguments.value("--config")) {
      if (config->empty()) return usage_error("--config needs a file");
      request.config = *config;
    } else {
      return usage_error("unknown option " + std::string(argument));
    }
  }
  if (request.files.size() != 1) {
    return usage_error(request.files.empty() ? "no file named" : "one file at a time");
  }
  if (!request.output.empty() && !request.format) return usage_error("-o goes with --format");
  return std::nullopt;
}

// The bulletin's bytes, from the file or standard input, and when the file
// last changed (unknown for standard input); the exit status when they
// cannot be had.
std::optional<int> load(textio::posix::PosixFileHost& host, textio::Files& files,
                        const std::string& name, textio::ByteBuffer& bytes, std::string& changed,
                        std::string& found) {
  if (name == "-") {
    if (const auto status = read_standard_input(bytes)) return status;
  } else {
    try {
      found = find_file(host, name);
      // A network volume's client may call a file stale, or gone, when a
      // server came back meanwhile: opened again by its name, it is read,
      // as the door reads it.
      for (int attempt = 1;; ++attempt) {
        try {
          files.open(1, textio::NativeName{found, {}});
          files.read_all(1, bytes, product::kLargestList);
          files.close(1);
          break;
        } catch (const textio::Failure& f) {
          files.close_all();
          if (!f.gone_under_the_reader() || attempt == 3) throw;
        }
      }
      struct stat st;
      if (::stat(found.c_str(), &st) == 0) changed = textio::posix::utc_time_text(st.st_mtime);
    } catch (const textio::Failure& f) {
      return cannot("read", name, reason_of(f));
    }
  }
  // The text ends at a 0x1A byte, as the door reads it: what follows (a
  // SAUCE record, say) is no part of it.
  const std::string_view text = bytes.view();
  if (text.substr(0, text.find('\x1A')).find('\0') != std::string_view::npos) {
    std::fprintf(stderr, "tallyview: %s is not a text file (it holds NUL bytes)\n", name.c_str());
    return 1;
  }
  return std::nullopt;
}

// A list caught in the middle of a save, or cut short, is shown as it is,
// and then said to be so (after it: the list may start by clearing the
// screen).
void say_if_not_whole(const std::string& name, std::string_view list) {
  if (render::is_ansi_art(list)) return;  // an export, not a list
  if (const std::optional<std::string> lacks = product::what_the_list_lacks(list)) {
    std::fprintf(stderr, "tallyview: %s is not a whole list (%s); shown as it is\n",
                 name == "-" ? "standard input" : name.c_str(), lacks->c_str());
  }
}

// Writes the bulletin in the form the door's --export gives it.
// The BBS and sysop names from --config, if given, and today's date: for
// the page title, the JSON and the SAUCE record. A --config that cannot be
// read is refused whatever tallyview is asked to do.
std::optional<int> read_board(const Request& request, textio::Files& files, render::Board& board) {
  textio::posix::HostClock clock;
  board.date = clock.today();
  if (request.config.empty()) return std::nullopt;
  try {
    files.open(1, textio::NativeName{request.config, {}});
    // Its lines as the door reads them; the BBS name and the sysop's are
    // the ones shown.
    product::Configuration configuration;
    for (std::string& line : configuration.lines) {
      if (files.at_end(1)) break;
      line = files.read_line_value(1);
    }
    files.close(1);
    configuration.take_text_as_written();
    board.bbs_name = configuration.bbs_name();
    board.sysop_name = configuration.sysop_name();
  } catch (const textio::Failure& f) {
    return cannot("read", request.config, reason_of(f));
  }
  return std::nullopt;
}

int write_form(const Request& request, textio::Files& files, std::string_view bytes,
               const render::Board& board, const std::string& list) {
  // Made a piece at a time, straight to standard output or into the file.
  auto made = [&](render::Sink sink) {
    const auto making = render::exporter(*request.format, board, std::move(sink));
    render::make_export(*making, [&](const auto& add) { add(bytes); });
  };
  if (request.output.empty()) {
    made([](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
    std::fflush(stdout);
    return 0;
  }
  try {
    // Made after the list: readable by no more users than the list is.
    textio::Files::Publication file = files.publication(request.output, {.like = list});
    made([&](std::string_view piece) { file.write(piece); });
    file.close();
  } catch (const textio::Failure& f) {
    return cannot("write", request.output, reason_of(f));
  }
  return 0;
}

// Shows the bulletin as a caller sees it: in the terminal's colours, pausing
// where it pauses; as plain text when standard output is no terminal.
int show(std::string_view bytes) {
  const bool utf8 = view::utf8_locale();
  const render::Glyphs glyphs = utf8 ? render::Glyphs::kUnicode : render::Glyphs::kAscii;
  if (render::is_ansi_art(bytes)) {
    // ANSI art (an export): as a caller's terminal shows it; without its
    // sequences where standard output is no terminal, or NO_COLOR is set.
    const char* no_color = std::getenv("NO_COLOR");
    const bool sequences =
        ::isatty(STDOUT_FILENO) != 0 && (no_color == nullptr || *no_color == '\0');
    write_out(render::ansi_art_shown(bytes, glyphs, sequences));
    return 0;
  }
  if (::isatty(STDOUT_FILENO) == 0) {
    write_out(render::render(bytes, render::plain_style(glyphs, true)));
    return 0;
  }
  std::string erase_line;
  const char* no_color = std::getenv("NO_COLOR");
  render::Style style = view::terminal_style(STDOUT_FILENO, utf8, erase_line);
  if (no_color != nullptr && *no_color != '\0') style = render::plain_style(glyphs, false);
  const std::string prompt = kPausePrompt;
  const std::string erase =
      "\r" + (erase_line.empty() ? std::string(prompt.size(), ' ') + "\r" : erase_line);
  write_out(render::render(bytes, style, [&](const std::string& so_far) {
    write_out(so_far + prompt);
    wait_for_key();
    write_out(erase);
  }));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (const auto status = parse(argc, argv, request)) return *status;
  try {
    // Run by root, a file written with -o is written as the owner of where
    // it goes (posix/owner.h): no link there leads root anywhere that owner
    // could not write. That place is walked to first, so that the list is
    // then read as that owner: no copy goes to anyone who could not read it.
    const bool writes = !request.output.empty();
    textio::posix::PosixFileHost host(
        textio::posix::DriveMap::from_environment(product::kDriveVariablePrefix),
        textio::posix::process_umask(), {.record_tag = product::kRecordTag},
        {.act_as_owner = writes});
    if (writes) {
      try {
        host.place_of_native(request.output);
      } catch (const textio::Failure& f) {
        return cannot("write", request.output, reason_of(f));
      }
    }
    textio::Files files(host);
    render::Board board;
    if (const auto status = read_board(request, files, board)) return *status;
    textio::ByteBuffer bytes;
    std::string found;
    if (const auto status = load(host, files, request.files[0], bytes, board.changed, found)) {
      return *status;
    }
    const int status = request.format ? write_form(request, files, bytes.view(), board, found)
                                      : show(bytes.view());
    say_if_not_whole(request.files[0], bytes.view());
    return status;
  } catch (const std::bad_alloc&) {
    std::fputs("tallyview: out of memory\n", stderr);
    return 1;
  }
}
