/*
 * Reads standard input whole into a buffer and takes a single key from the controlling terminal,
 * both through even_if_stopped, so that a stop signal cuts neither short.
 */
#include "textio/posix/standard_streams.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "textio/failure.h"
#include "textio/posix/descriptor.h"
#include "textio/posix/host_failures.h"
#include "textio/posix/system_call.h"

namespace textio::posix {

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) != 0; }

void read_standard_input(ByteBuffer& bytes, std::size_t most) {
  for (;;) {
    constexpr std::size_t kPiece = 1 << 16;
    const ssize_t n =
        even_if_stopped([&] { return ::read(STDIN_FILENO, bytes.room(kPiece), kPiece); });
    if (n == 0) return;
    if (n < 0) {
      const int error = errno;
      throw Failure(failure_for_errno(error), "standard input: " + reason_for_errno(error));
    }
    bytes.added(static_cast<std::size_t>(n));
    // Checked after each piece is added: exactly `most` bytes pass, and the buffer may run past it
    // by up to 65536 bytes before this raises.
    if (bytes.size() > most) {
      throw Failure(failure::kOutOfMemory, "standard input: more than the " +
                                               std::to_string(most) + " bytes a list may hold");
    }
  }
}

void wait_for_key() {
  const Descriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0) return;  // no keyboard to wait for
  struct termios saved;
  if (::tcgetattr(tty.get(), &saved) != 0) return;
  struct termios raw = saved;
  // Without ICANON a read need not wait for the end of a line; VMIN 1 with VTIME 0 makes it wait,
  // without a time limit, for one byte.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(tty.get(), TCSANOW, &raw);
  char key;
  even_if_stopped([&] { return ::read(tty.get(), &key, 1); });
  ::tcsetattr(tty.get(), TCSANOW, &saved);
}

}  // namespace textio::posix
