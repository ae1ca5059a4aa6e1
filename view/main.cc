// tallyview FILE: shows a callers bulletin on the terminal as a caller sees it.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/command_line.h"
#include "view/render.h"

namespace {

constexpr char kHelp[] =
    "Usage: tallyview FILE\n"
    "Shows a callers bulletin as a BBS shows it: code page 437 as UTF-8, the colour\n"
    "codes |00 to |23 as colours, %CL as a cleared screen, %PA as a wait for a key.\n"
    "Without a terminal on standard output, or with NO_COLOR set, prints plain text.\n"
    "Exit status: 0, or 1 when the file cannot be read.\n";

void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Waits for one key on the terminal, without echo.
void wait_for_key(const std::string& so_far) {
  write_out(so_far);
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

}  // namespace

int main(int argc, char** argv) {
  if (textio::answer_command_line(argc, argv, "tallyview", kHelp)) return 0;
  if (argc != 2) {
    std::fputs("usage: tallyview FILE\n", stderr);
    return 2;
  }
  std::string bytes;
  if (!read_whole(argv[1], bytes)) {
    std::fprintf(stderr, "tallyview: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  const char* no_color = std::getenv("NO_COLOR");
  const bool colour = terminal && (no_color == nullptr || *no_color == '\0');
  write_out(view::render(bytes, colour, terminal ? wait_for_key : nullptr));
  return 0;
}
