// How a BBS shows a bulletin, for a terminal: code page 437 as UTF-8, the
// colour codes |00 to |15 (foregrounds) and |16 to |23 (backgrounds) as
// terminal colours, %CL as a cleared screen, %PA as a pause, %PO# as nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace view {

// The bulletin's bytes as terminal text. Without colour the codes are left
// out and no escape sequence is written. At each %PA, `pause` (when given)
// is handed the text so far to show before it waits; the text then starts anew.
std::string render(std::string_view bulletin, bool colour,
                   const std::function<void(const std::string&)>& pause = nullptr);

}  // namespace view
