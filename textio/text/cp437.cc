/*
 * Converts between code page 437 bytes and Unicode by way of the glyph table, which is searched
 * backwards for the byte of a character. A strict UTF-8 decoder serves both the validity check and
 * the conversion from UTF-8, so the two agree on what is well formed.
 */
#include "textio/text/cp437.h"

#include <utility>

namespace textio {

std::optional<std::uint8_t> cp437_byte(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  // Starts at 1 because byte 0 shows the same blank as 0x20, which the line above has already
  // answered.
  for (int byte = 1; byte < 256; ++byte) {
    if (glyph(static_cast<std::uint8_t>(byte)) == c) return static_cast<std::uint8_t>(byte);
  }
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t c) {
  const Utf8Char utf8 = utf8_of(c);
  out.append(utf8.bytes, utf8.size);
}

namespace {

// The character that starts at `text[i]` and how many bytes it takes, or
// nothing when those bytes are not a shortest-form UTF-8 sequence of a
// Unicode scalar value.
std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
  std::size_t length;
  char32_t c;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is refused before any byte past the end is read.
  if (text.size() - i < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  // C0 AF would decode to 0x2F, below the 0x80 that two bytes must reach, so it is refused as
  // overlong.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair<char32_t, std::size_t>{c, length};
}

}  // namespace

std::optional<std::string> cp437_from_utf8(std::string_view text) {
  std::string out;
  bool multi_byte = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = decode_utf8(text, i);
    if (!decoded) return std::nullopt;
    const auto [c, length] = *decoded;
    i += length;
    // ASCII bytes, control bytes included, are copied without a lookup: no glyph is U+000A, so
    // cp437_byte would turn a line feed into "?".
    if (length == 1) {
      out += static_cast<char>(c);
      continue;
    }
    multi_byte = true;
    out += static_cast<char>(cp437_byte(c).value_or('?'));
  }
  if (!multi_byte) return std::nullopt;
  return out;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = decode_utf8(text, i);
    if (!decoded) return false;
    i += decoded->second;
  }
  return true;
}

std::string utf8_from_cp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) append_utf8(out, glyph(static_cast<std::uint8_t>(b)));
  return out;
}

}  // namespace textio
