// The bulletin's callers as JSON, for anything that is not a board.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "render/exporter.h"

namespace render {

// {"bbs": ..., "callers": [{"name": ..., "location": ..., "speed": ...}, ...]}
std::unique_ptr<Exporter> json_exporter(const Board& board, Sink sink);

}  // namespace render
