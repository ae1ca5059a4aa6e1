// Code page 437 and Unicode: the glyph of every byte (the control range
// included, as a PC shows it), and the way back for typed characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textio {

char32_t glyph(std::uint8_t byte);

// The CP437 byte whose glyph is `c`, if there is one.
std::optional<std::uint8_t> cp437_byte(char32_t c);

// The glyphs of `bytes` in UTF-8.
std::string utf8_from_cp437(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);

}  // namespace textio
