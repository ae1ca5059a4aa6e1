// A terminal's own sequences, from its terminfo entry (TERM), and the
// character set the locale gives: for a program that shows text in the
// terminal it runs in. Links ncursesw.
#pragma once

#include <array>
#include <string>

namespace textio::posix {

struct TerminalSequences {
  std::string clear;
  std::string erase_line;
  // Whether the terminal sets foreground and background colours; the
  // sequences below are empty when it does not.
  bool colours = false;
  // Foreground and background for the PC's colours 0 to 7 (pc_colours.h),
  // and the bright foregrounds 8 to 15 where the terminal has sixteen.
  std::array<std::string, 8> foreground, background, bright_foreground;
  std::string bold;
  std::string reset;
};

// The sequences of the terminal on standard output, of the type TERM
// names; all empty when it has no entry.
TerminalSequences output_terminal_sequences();

// Whether the locale's character set is UTF-8 (the locale is taken from the
// environment first).
bool utf8_locale();

}  // namespace textio::posix
