// The SAUCE record that ANSI art carries after its end-of-file byte, read by
// BBS art viewers and art editors: a title, an author, a group, a date and
// the picture's width and height.
#pragma once

#include <cstdint>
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

// The lines of ANSI art, counted as its bytes go by: every line end, and a
// last line without one where it shows something (more than sequences).
class ArtLines {
 public:
  void add(std::string_view art);
  std::uint32_t count() const;

 private:
  std::uint64_t ends_ = 0;
  std::string last_;  // what stands after the last line end (its first 4 KB)
};

// What follows art of `size` bytes and `lines` lines: the end-of-file byte
// and its SAUCE record, an ANSi character file of `columns` by `lines`.
std::string sauce_after(std::uint64_t size, std::uint32_t lines, const SauceFields& fields);

// `art` followed by the end-of-file byte and its SAUCE record.
std::string with_sauce(std::string art, const SauceFields& fields);

}  // namespace render
