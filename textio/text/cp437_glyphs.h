// The glyph of every byte of code page 437 as a PC shows it (the control
// range included), and the UTF-8 of a character: both known when the
// program is built, so that the tables made from them are too.
#pragma once

#include <array>
#include <cstdint>

namespace textio {

namespace cp437_tables {

// Indexed by the byte itself, so the order is the mapping: entry 0x0D is U+266A. Entry 0 is a
// blank, the same glyph as 0x20.
constexpr std::array<char16_t, 32> kLow = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};

// Indexed by the byte less 0x80: 0xDA is entry 90, U+250C. Entries must stay distinct, or the
// reverse search in cp437_byte would find only the first of two equal ones.
constexpr std::array<char16_t, 128> kHigh = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

}  // namespace cp437_tables

constexpr char32_t glyph(std::uint8_t byte) {
  if (byte < 0x20) return cp437_tables::kLow[byte];
  // Has to come before the ASCII case below, which would return 0x7F as the control character
  // U+007F.
  if (byte == 0x7F) return U'\u2302';
  if (byte < 0x80) return byte;
  return cp437_tables::kHigh[byte - 0x80];
}

// A character in UTF-8: its one to four bytes.
struct Utf8Char {
  // Not NUL-terminated: only the first `size` bytes belong to the character, so they are appended
  // with an explicit length.
  char bytes[4];
  std::uint8_t size;
};

// Picks the shortest form by the size of c, and expects a Unicode scalar value without checking
// for one. U+250C takes three bytes: 0xE0 | 2, 0x80 | 0x14 and 0x80 | 0x0C, which is E2 94 8C.
constexpr Utf8Char utf8_of(char32_t c) {
  // The explicit cast is needed because braces do not allow narrowing a run-time char32_t to char.
  auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (c < 0x80) return {{byte(c)}, 1};
  // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, so C3 A9.
  if (c < 0x800) return {{byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))}, 2};
  if (c < 0x10000) {
    return {{byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))}, 3};
  }
  return {{byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)),
           byte(0x80 | (c & 0x3F))},
          4};
}

}  // namespace textio
