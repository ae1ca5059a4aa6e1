// The list's title and the caller line's layout, which the door writes and
// every form of the list reads back: the box edge, the colour code before the
// name, the name, the %PO# mark, the location and the speed, each in its
// column counted from the start of the name's, and the colour code after.
#pragma once

#include <cstddef>
#include <string_view>

namespace product {

inline constexpr std::string_view kListTitle = "Log Of Today's Calls";

inline constexpr char kBoxEdge = '\xB3';  // code page 437's vertical line
inline constexpr std::string_view kCallerNameCode = "|01|23";
inline constexpr std::string_view kCallerEndCode = "|00|23";
inline constexpr std::string_view kPositionCode = "%PO#";
inline constexpr std::size_t kNameWidth = 25;
inline constexpr std::size_t kLocationWidth = 29;
inline constexpr std::size_t kSpeedWidth = 14;

}  // namespace product
