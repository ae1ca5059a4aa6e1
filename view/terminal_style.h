// The style of the output from what it is written to: the terminal's own
// sequences from terminfo (TERM), the character set from the locale.
#pragma once

#include "render/render.h"

namespace view {

using render::Style;

// For a terminal on `fd` of the type TERM names: colours where it has them,
// its clear, and the erase-line sequence for the pause prompt in `erase_line`.
Style terminal_style(int fd, bool utf8, std::string& erase_line);

// Whether the locale's character set is UTF-8.
bool utf8_locale();

}  // namespace view
