// DOOR.SYS, the 52-line drop file a BBS writes for each caller: what the door
// reads of it.
#pragma once

#include <cstddef>

namespace product {

inline constexpr char kDropFileName[] = "DOOR.SYS";

// The lines the door uses, counted from 1, and how many it needs.
inline constexpr std::size_t kSpeedLine = 2;
inline constexpr std::size_t kNameLine = 10;
inline constexpr std::size_t kLocationLine = 11;
inline constexpr std::size_t kLinesNeeded = 11;
// How many lines the boards write (the 52-line form).
inline constexpr std::size_t kDropFileLines = 52;
// The caller's handle, where a board writes one.
inline constexpr std::size_t kHandleLine = 36;

}  // namespace product
