#include "render/sauce.h"

#include <algorithm>
#include <cstdint>

namespace render {

namespace {

void field(std::string& out, std::string_view text, std::size_t width, char pad = ' ') {
  text = text.substr(0, width);
  out += text;
  out.append(width - text.size(), pad);
}

void little_endian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Whether `text` shows anything: bytes other than ESC [ ... sequences.
bool shows_something(std::string_view text) {
  while (!text.empty()) {
    if (!text.starts_with("\x1B[")) return true;
    const std::size_t end =
        text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 2);
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 1);
  }
  return false;
}

std::uint32_t lines_in(std::string_view art) {
  std::uint32_t lines = 0;
  std::size_t at = 0;
  for (std::size_t end; (end = art.find('\n', at)) != std::string_view::npos; at = end + 1) ++lines;
  // A last line without its line end counts; the closing reset is no line.
  if (shows_something(art.substr(at))) ++lines;
  return lines;
}

}  // namespace

std::string with_sauce(std::string art, const SauceFields& fields) {
  constexpr std::uint8_t kCharacter = 1, kAnsi = 1;
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(art.size(), UINT32_MAX));
  const std::uint32_t lines = std::min<std::uint32_t>(lines_in(art), UINT16_MAX);
  art += '\x1A';
  art += "SAUCE00";
  field(art, fields.title, 35);
  field(art, fields.author, 20);
  field(art, fields.group, 20);
  field(art, fields.date, 8);
  little_endian(art, size, 4);
  art += static_cast<char>(kCharacter);
  art += static_cast<char>(kAnsi);
  little_endian(art, static_cast<std::uint32_t>(fields.columns), 2);
  little_endian(art, lines, 2);
  little_endian(art, 0, 4);  // TInfo3, TInfo4
  art += '\0';               // no comment block
  art += '\0';               // no flags: the viewer's own spacing and aspect
  field(art, "IBM VGA", 22, '\0');
  return art;
}

}  // namespace render
