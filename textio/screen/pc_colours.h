// The PC's text colours 0 to 7 (black, blue, green, cyan, red, magenta,
// brown, light grey) as the numbers terminals give the same colours (ECMA-48
// order: black, red, green, yellow, blue, magenta, cyan, white). Colours 8 to
// 15 are their bright forms.
#pragma once

namespace textio {

inline constexpr int kTerminalColourOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace textio
