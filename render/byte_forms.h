// How each byte of code page 437 is written in the forms that write most
// bytes as they stand: tables made when the program is built, so that no
// run spends its start making them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "textio/text/cp437_glyphs.h"

namespace render {

// How bytes above 0x7F (and the control range, for Unicode) are written.
enum class Glyphs {
  kUnicode,  // every byte as its glyph, in UTF-8 (LF, TAB and CR stay)
  kAscii,    // line characters as ASCII, everything else above 0x7F as "?"
  // The bytes as they stand, but ESC as "?": art viewers and terminals take
  // it as the start of a code, never as its glyph (code page 437's only ←).
  kCp437,
  kCp437Text,  // the bytes as they stand, but control bytes other than LF, TAB and CR as "?"
};

// A byte of code page 437 as ASCII: line characters as "-", "|" and "+",
// shades and blocks as "#", everything else above 0x7F as "?".
constexpr char ascii_form(unsigned char byte) {
  switch (byte) {
    case 0xB3:
    case 0xBA:
      return '|';
    case 0xC4:
    case 0xCD:
      return '-';
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      return '#';
    default:
      return byte >= 0xB4 && byte <= 0xDA ? '+' : '?';
  }
}

// How each byte is written where most bytes stand for themselves: the
// printable ASCII bytes other than `escaped` as they are (and the bytes
// from 0x80 too, where `high_as_is`), every byte in `form` (at most 7
// bytes of it).
struct ByteForms {
  struct Form {
    char bytes[7];
    std::uint8_t size;
  };
  std::array<Form, 256> form{};
  std::string_view escaped;  // printable ASCII bytes that have a form of their own
  bool high_as_is = false;   // every byte from 0x80 is its own form
  // Each escaped byte sixteen times over, for comparing sixteen at once.
  std::array<std::array<char, 16>, 5> escaped_wide{};

  constexpr void set(unsigned char byte, std::string_view bytes) {
    Form& to = form[byte];
    to = Form{};
    to.size = static_cast<std::uint8_t>(bytes.copy(to.bytes, sizeof to.bytes));
  }
  constexpr void set(unsigned char byte, const textio::Utf8Char& utf8) {
    set(byte, std::string_view(utf8.bytes, utf8.size));
  }
  // Sets `escaped` (at most five bytes).
  constexpr void escape(std::string_view bytes) {
    escaped = bytes;
    // (0x7F, never plain, where fewer than five are escaped.)
    for (std::size_t i = 0; i < escaped_wide.size(); ++i) {
      escaped_wide[i].fill(i < bytes.size() ? bytes[i] : '\x7F');
    }
  }
  constexpr std::string_view of(unsigned char byte) const {
    return {form[byte].bytes, form[byte].size};
  }
};

// The forms of the bytes as `glyphs` writes them: printable ASCII and LF,
// TAB and CR as themselves, the rest by `glyphs` (kCp437's bytes all stand
// as they are).
constexpr ByteForms forms_of(Glyphs glyphs) {
  ByteForms forms;
  forms.high_as_is = glyphs == Glyphs::kCp437Text;
  forms.escape("");
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const char as_is = static_cast<char>(byte);
    const bool stays =
        (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\t' || byte == '\r';
    if (stays || glyphs == Glyphs::kCp437) {
      forms.set(byte, {&as_is, 1});
      continue;
    }
    char one = as_is;
    switch (glyphs) {
      case Glyphs::kUnicode:
        forms.set(byte, textio::utf8_of(textio::glyph(byte)));
        continue;
      case Glyphs::kCp437Text:
        one = byte < 0x20 || byte == 0x7F ? '?' : as_is;
        break;
      case Glyphs::kAscii:
        one = byte < 0x80 ? '?' : ascii_form(byte);
        break;
      case Glyphs::kCp437:
        break;
    }
    forms.set(byte, {&one, 1});
  }
  return forms;
}

// The forms of code page 437 in UTF-8: the glyph of every byte, but LF,
// TAB and CR and printable ASCII as themselves.
inline constexpr ByteForms kUtf8Forms = forms_of(Glyphs::kUnicode);

}  // namespace render
