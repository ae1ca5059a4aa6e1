// The callers list as a whole, as every program that reads it takes it.
#pragma once

#include <cstdint>

namespace product {

// The most bytes of a list a program reads into memory: about 2.5 million
// callers, far more than any board's day; a list larger than this (a
// sparse file, a device, a list never reset) is refused before it is read,
// not taken until the machine's memory runs out.
inline constexpr std::uint64_t kLargestList = std::uint64_t{256} << 20;

}  // namespace product
