#pragma once

#include "textio/screen/console_host.h"

namespace textio::posix {

// Draws the console on the terminal open as `fd` (terminal.cc). Takes `fd`
// over, and closes it when it fails.
bool open_terminal(int fd, const char* term, bool needs_full_screen, ConsoleHost* host);

}  // namespace textio::posix
