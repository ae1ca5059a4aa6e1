/*
 * Checks the glyph table in both directions, then whole strings from code page 437 to UTF-8 and
 * back. The last test is a table of cases in which an empty optional means that the input is not
 * converted, either because it is plain ASCII or because it is not valid UTF-8.
 */
#include "textio/text/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace textio {
namespace {

TEST(Cp437Test, EveryByteHasItsOwnGlyphAndTheWayBack) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shares its blank with 0x20, and is checked on its own after the
  // loop.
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
  // Carriage return and line feed become glyphs here too, not line ends.
  EXPECT_EQ(utf8_from_cp437("\x01\x0D\x0A\x7F"),
            "\xE2\x98\xBA\xE2\x99\xAA\xE2\x97\x99\xE2\x8C\x82");
  EXPECT_EQ(utf8_from_cp437("caf\x82 \xE1"), "caf\xC3\xA9 \xC3\x9F");
}

TEST(Cp437Test, Utf8TextsBecomeCodePage437) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> cp437;
  };
  const Case cases[] = {
      {"accented letters", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", "Zo\x89 \x8Fngstr\x94m"},
      {"box drawing and a control glyph", "\xE2\x94\x8C\xE2\x98\xBA", "\xDA\x01"},
      {"no code page 437 form", "\xE2\x82\xAC 5 \xF0\x9F\x98\x80", "? 5 ?"},
      {"plain ASCII is left alone", "NIGHT OWL", std::nullopt},
      {"CP437 bytes already", "caf\x82", std::nullopt},
      {"a cut-off sequence", "Zo\xC3", std::nullopt},
      {"an overlong form", "\xC0\xAF", std::nullopt},
      {"a surrogate", "\xED\xA0\x80", std::nullopt},
      {"past the last character", "\xF4\x90\x80\x80", std::nullopt},
  };
  // The case's name is printed on a mismatch, to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(cp437_from_utf8(c.text), c.cp437) << c.name;
}

}  // namespace
}  // namespace textio
