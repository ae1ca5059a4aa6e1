// The bulletin as a web page.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "render/exporter.h"

namespace render {

// One HTML5 page: the list in a <pre>, the PC colours as CSS classes.
std::unique_ptr<Exporter> html_exporter(const Board& board, Sink sink);

}  // namespace render
