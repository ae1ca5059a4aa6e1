// The bulletin shown in the terminal as a caller sees it, or written in one
// of the forms the door exports.
#pragma once

#include <string>
#include <string_view>

#include "render/formats.h"
#include "textio/files/files.h"

namespace view {

// On standard output: in the terminal's colours, pausing where it pauses;
// as plain text when standard output is no terminal or NO_COLOR is set.
void show(std::string_view bytes);

// In `format`, on standard output, or put at the host path `output` in one
// step (when it is not empty) with the owner, group and permissions of
// `like`, the list it is made from. Raises the failure of an output that
// cannot be written.
void write_form(render::Format format, const render::Board& board, std::string_view bytes,
                textio::Files& files, const std::string& output, const std::string& like);

}  // namespace view
