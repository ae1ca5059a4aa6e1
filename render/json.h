// The bulletin's callers as JSON, for anything that is not a board.
#pragma once

#include <string>
#include <string_view>

#include "render/formats.h"

namespace render {

// {"bbs": ..., "callers": [{"name": ..., "location": ..., "speed": ...}, ...]}
std::string json_list(std::string_view bulletin, const Board& board);

}  // namespace render
