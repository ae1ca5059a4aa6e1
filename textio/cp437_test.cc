/*
 * Checks the code page 437 tables in both directions, then whole strings turned into UTF-8.
 */
#include "textio/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace textio {
namespace {

TEST(Cp437Test, EveryByteHasItsOwnGlyphAndTheWayBack) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shares its blank with the space, byte 32, and would break the
  // uniqueness check.
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t c = glyph(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(seen.insert(c).second) << "byte " << byte << " shares its glyph";
    EXPECT_EQ(cp437_byte(c), byte) << "byte " << byte;
  }
  EXPECT_EQ(glyph(0), U' ') << "byte 0 shows as a blank cell";
  EXPECT_EQ(cp437_byte(U'\u20AC'), std::nullopt) << "no euro sign in code page 437";
}

TEST(Cp437Test, GlyphsAsUtf8) {
  EXPECT_EQ(utf8_from_cp437("\xDA\xC4\xBF\xB3\xC0\xD9"),
            "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82\xE2\x94\x94\xE2\x94\x98");
  // Carriage return and line feed come out as glyphs, not as controls.
  EXPECT_EQ(utf8_from_cp437("\x01\x0D\x0A\x7F"),
            "\xE2\x98\xBA\xE2\x99\xAA\xE2\x97\x99\xE2\x8C\x82");
  EXPECT_EQ(utf8_from_cp437("caf\x82 \xE1"), "caf\xC3\xA9 \xC3\x9F");
}

}  // namespace
}  // namespace textio
