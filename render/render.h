// How a BBS shows a bulletin: its display codes read once, here, for every
// form it is shown in. The colour codes |00 to |15 set the foreground and
// |16 to |23 the background, %CL clears the screen, %PA pauses, %PO# (and
// %PO) mark the caller's name and show as nothing; a 0x1A byte ends the text,
// as it ends a DOS text file. Everything else is text in code page 437.
//
// The door never interprets the bulletin it keeps; what reads the codes is
// the preview on a terminal and the exports made for boards and the web.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace render {

// One piece of a bulletin, in the order it stands.
struct Piece {
  enum class Kind {
    kText,        // `byte`, shown as it stands
    kForeground,  // `value`: PC colour 0 to 15
    kBackground,  // `value`: PC colour 0 to 7
    kClear,
    kPause,
    kLineEnd,  // CR LF
  };
  Kind kind;
  int value = 0;
  std::uint8_t byte = 0;
};

namespace detail {
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace detail

// Calls `visit(const Piece&)` for every piece of `bulletin`.
template <class Visit>
void scan(std::string_view bulletin, Visit&& visit) {
  using detail::is_digit;
  std::size_t i = 0;
  while (i < bulletin.size()) {
    const std::string_view rest = bulletin.substr(i);
    if (rest[0] == '\x1A') return;
    if (rest.size() >= 3 && rest[0] == '|' && is_digit(rest[1]) && is_digit(rest[2])) {
      const int code = (rest[1] - '0') * 10 + (rest[2] - '0');
      if (code <= 23) {
        visit(code < 16 ? Piece{Piece::Kind::kForeground, code}
                        : Piece{Piece::Kind::kBackground, code - 16});
        i += 3;
        continue;
      }
    }
    if (rest.starts_with("%CL")) {
      visit(Piece{Piece::Kind::kClear});
      i += 3;
    } else if (rest.starts_with("%PA")) {
      visit(Piece{Piece::Kind::kPause});
      i += 3;
    } else if (rest.starts_with("%PO")) {
      i += rest.starts_with("%PO#") ? 4 : 3;
    } else if (rest.starts_with("\r\n")) {
      visit(Piece{Piece::Kind::kLineEnd});
      i += 2;
    } else {
      visit(Piece{Piece::Kind::kText, 0, static_cast<std::uint8_t>(rest[0])});
      ++i;
    }
  }
}

// How bytes above 0x7F (and the control range, for Unicode) are written.
enum class Glyphs {
  kUnicode,    // every byte as its glyph, in UTF-8 (LF, TAB and CR stay)
  kAscii,      // line characters as ASCII, everything else above 0x7F as "?"
  kCp437,      // the bytes as they stand
  kCp437Text,  // the bytes as they stand, but control bytes other than LF, TAB and CR as "?"
};

// What the output can show, as its own sequences; an empty sequence is one
// the output does not have.
struct Style {
  std::array<std::string, 8> foreground;         // the PC's dark colours 0 to 7
  std::array<std::string, 8> bright_foreground;  // 8 to 15; empty: dark colour in bold
  std::array<std::string, 8> background;
  std::string bold;
  std::string reset;  // back to the output's own colours (and no bold)
  std::string clear;
  Glyphs glyphs = Glyphs::kUnicode;
  bool lf_line_ends = false;  // CR LF written as LF

  bool colour() const { return !foreground[0].empty(); }
};

// The bulletin as output text. Colours are written where they change, just
// before the text they colour, and reset at the end. At each %PA, `pause`
// (when given) is handed the text so far to show before it waits; the text
// then starts anew.
std::string render(std::string_view bulletin, const Style& style,
                   const std::function<void(const std::string&)>& pause = nullptr);

// ANSI as BBS terminals take it: foregrounds 30 to 37, bold for the bright
// eight, backgrounds 40 to 47, ESC[2J ESC[H for %CL, code page 437, CR LF.
Style ansi_style();

// Text without a sequence: Unicode or ASCII glyphs, LF or CR LF line ends.
Style plain_style(Glyphs glyphs, bool lf_line_ends);

// A byte of code page 437 as ASCII: line characters as "-", "|" and "+",
// shades and blocks as "#", everything else above 0x7F as "?".
char ascii_form(unsigned char byte);

// A byte as `glyphs` writes it, appended to `out`.
void append_glyph(std::string& out, std::uint8_t byte, Glyphs glyphs);

}  // namespace render
