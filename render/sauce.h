// The SAUCE record that ANSI art carries after its end-of-file byte, read by
// BBS art viewers and art editors: a title, an author, a group, a date and
// the picture's width and height.
#pragma once

#include <string>
#include <string_view>

namespace render {

inline constexpr std::size_t kSauceSize = 128;

struct SauceFields {
  std::string_view title;   // code page 437, cut to 35 bytes
  std::string_view author;  // cut to 20
  std::string_view group;   // cut to 20
  std::string_view date;    // CCYYMMDD
  std::size_t columns = 80;
};

// `art` followed by the end-of-file byte and its SAUCE record: an ANSi
// character file of `columns` by the number of lines `art` holds.
std::string with_sauce(std::string art, const SauceFields& fields);

}  // namespace render
