// The callers list as a whole, as every program that reads it takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace product {

// The most bytes of a list a program reads into memory: about 2.5 million
// callers, far more than any board's day; a list larger than this (a
// sparse file, a device, a list never reset) is refused before it is read,
// not taken until the machine's memory runs out.
inline constexpr std::uint64_t kLargestList = std::uint64_t{256} << 20;

// What a list the door wrote always has, and one caught in the middle of
// another program's save (or cut short) lacks: the clear-screen code on its
// first line and, at its end and nowhere before, the box's closing line and
// the end code, each a whole line. Nothing when `list` has them all (what
// follows a 0x1A byte is no part of it); else what it lacks, in words:
// "its last line is cut".
std::optional<std::string> what_the_list_lacks(std::string_view list);

}  // namespace product
