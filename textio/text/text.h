// Text values: CP437 byte strings of at most 32750 bytes, and the few text
// operations the programs build their lines and paths with. Each one raises
// the failure a text operation raises when its result could not be a text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace textio {

inline constexpr std::size_t kMaxText = 32750;

// The pieces joined in order; 15 when the result would be longer than a text.
std::string concat(std::initializer_list<std::string_view> pieces);

// count blanks; 15 for a negative count or one longer than a text.
std::string spaces(long count);

// The first `count` bytes (all of them when shorter); 5 for a negative count.
std::string left(std::string_view text, long count);

// The last `count` bytes (all of them when shorter); 5 for a negative count.
std::string right(std::string_view text, long count);

// The letters a to z upper-cased, as DOS upper-cases a file name, whatever
// the locale; every other byte as it is.
constexpr char dos_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string dos_upper(std::string_view text);

}  // namespace textio
