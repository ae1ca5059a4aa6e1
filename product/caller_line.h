// The caller line's layout, which the door writes and every form of the list
// reads back: the name, the %PO# mark, the location and the speed, each in
// its column, counted from the start of the name's.
#pragma once

#include <cstddef>
#include <string_view>

namespace product {

inline constexpr std::string_view kPositionCode = "%PO#";
inline constexpr std::size_t kNameWidth = 25;
inline constexpr std::size_t kLocationWidth = 29;
inline constexpr std::size_t kSpeedWidth = 14;

}  // namespace product
