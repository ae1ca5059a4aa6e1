// How a BBS shows a bulletin, for a terminal or a pipe: code page 437 as
// UTF-8 (or as plain ASCII lines and corners where the locale is not UTF-8),
// the colour codes |00 to |15 (foregrounds) and |16 to |23 (backgrounds) in
// the terminal's own colour sequences, %CL as the terminal's clear, %PA as a
// pause, %PO# as nothing.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace view {

// What the output can show, as the terminal's own sequences; an empty
// sequence is one the terminal does not have.
struct Style {
  std::array<std::string, 8> foreground;         // the PC's dark colours 0 to 7
  std::array<std::string, 8> bright_foreground;  // 8 to 15; empty: dark colour in bold
  std::array<std::string, 8> background;
  std::string bold;
  std::string reset;  // back to the terminal's own colours (and no bold)
  std::string clear;
  bool utf8 = true;           // else box characters as ASCII, other bytes above 0x7F as "?"
  bool lf_line_ends = false;  // CR LF written as LF

  bool colour() const { return !foreground[0].empty(); }
};

// The bulletin's bytes as output text. At each %PA, `pause` (when given) is
// handed the text so far to show before it waits; the text then starts anew.
std::string render(std::string_view bulletin, const Style& style,
                   const std::function<void(const std::string&)>& pause = nullptr);

// A byte of code page 437 as ASCII: line characters as "-", "|" and "+",
// shades and blocks as "#", everything else above 0x7F as "?".
char ascii_form(unsigned char byte);

}  // namespace view
