// Code page 437 and Unicode: the glyph of every byte (the control range
// included, as a PC shows it), and the way back for typed characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/text/cp437_glyphs.h"

namespace textio {

// The CP437 byte whose glyph is `c`, if there is one.
std::optional<std::uint8_t> cp437_byte(char32_t c);

// The glyphs of `bytes` in UTF-8.
std::string utf8_from_cp437(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);

// `text` in code page 437 when it is valid UTF-8 holding at least one
// multi-byte sequence: each character becomes its CP437 byte, "?" where it has
// none. Anything else is taken to be CP437 already: nothing is returned.
std::optional<std::string> cp437_from_utf8(std::string_view text);

// Whether `text` is valid UTF-8 (plain ASCII is).
bool valid_utf8(std::string_view text);

// The byte-order mark an editor may put before UTF-8 text.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace textio
