// tallyview FILE: shows a callers bulletin as a caller sees it.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "view/render.h"
#include "view/terminal_style.h"

#ifndef TALLYON_VERSION
#define TALLYON_VERSION "unknown"
#endif

namespace {

constexpr char kUsage[] = "Usage: tallyview [--] FILE\n";
constexpr char kHelp[] =
    "Usage: tallyview [--] FILE\n"
    "Shows a callers bulletin as a BBS shows it: code page 437 as UTF-8 (as ASCII\n"
    "lines and corners where the locale is not UTF-8), the colour codes |00 to |23\n"
    "in the terminal's colours, %CL as the terminal's clear, %PA as a pause that\n"
    "waits for a key. Without a terminal on standard output, or with NO_COLOR set,\n"
    "writes plain text (LF line ends when not on a terminal).\n"
    "\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "  --           the next argument is the file, whatever it starts with\n"
    "\n"
    "Exit status: 0; 1 when the file cannot be read or is not text; 2 for a wrong\n"
    "command line.\n";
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
    while (::read(tty, &key, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(tty, TCSANOW, &saved);
  }
  ::close(tty);
}

bool read_whole(const char* path, std::string& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    ::close(fd);
    return false;
  }
  char buffer[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  const int error = errno;
  ::close(fd);
  errno = error;
  return n == 0;
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "tallyview: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_done && argument == "--") {
      options_done = true;
    } else if (!options_done && (argument == "-h" || argument == "--help")) {
      write_out(kHelp);
      return 0;
    } else if (!options_done && argument == "--version") {
      write_out("tallyview " TALLYON_VERSION "\n");
      return 0;
    } else if (!options_done && argument.size() > 1 && argument.front() == '-') {
      return usage_error("unknown option " + std::string(argument));
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 1) return usage_error(files.empty() ? "no file named" : "one file at a time");

  std::string bytes;
  if (!read_whole(files[0], bytes)) {
    std::fprintf(stderr, "tallyview: cannot read %s: %s\n", files[0], std::strerror(errno));
    return 1;
  }
  if (bytes.find('\0') != std::string::npos) {
    std::fprintf(stderr, "tallyview: %s is not a text file (it holds NUL bytes)\n", files[0]);
    return 1;
  }

  const bool utf8 = view::utf8_locale();
  if (::isatty(STDOUT_FILENO) == 0) {
    write_out(view::render(bytes, view::plain_style(utf8, true)));
    return 0;
  }
  std::string erase_line;
  const char* no_color = std::getenv("NO_COLOR");
  view::Style style = view::terminal_style(STDOUT_FILENO, utf8, erase_line);
  if (no_color != nullptr && *no_color != '\0') style = view::plain_style(utf8, false);
  const std::string prompt = kPausePrompt;
  const std::string erase =
      "\r" + (erase_line.empty() ? std::string(prompt.size(), ' ') + "\r" : erase_line);
  write_out(view::render(bytes, style, [&](const std::string& so_far) {
    write_out(so_far + prompt);
    wait_for_key();
    write_out(erase);
  }));
  return 0;
}
