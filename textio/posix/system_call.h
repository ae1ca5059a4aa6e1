// System calls made again when a signal interrupts them. The program's
// signals are caught without SA_RESTART (stop_signals.h), so that a hang-up
// ends a wait; every blocking call therefore comes back with EINTR now and
// then, and is made again here.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "textio/stop_signals.h"

namespace textio::posix {

// Makes `call` again while a signal interrupts it; a stop signal that came
// meanwhile ends the program's work with its failure (raise_if_stopped).
template <typename Call>
auto unless_stopped(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    raise_if_stopped();
  }
}

// Makes `call` again while a signal interrupts it, whatever the signal: for
// what must be done even while the program stops (its reports).
template <typename Call>
auto even_if_stopped(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Writes as much of `bytes` as `fd` takes, even while the program stops:
// for reports to a log or a terminal, which no failure of theirs may stop.
// False when not all of it went.
inline bool write_what_goes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = even_if_stopped([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace textio::posix
