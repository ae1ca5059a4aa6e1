#include "render/render.h"

#include "textio/cp437.h"
#include "textio/pc_colours.h"

namespace render {

namespace {

// The colours the bulletin asks for and the colours the output stands in:
// the difference is written only when text follows.
class Pen {
 public:
  Pen(const Style& style, std::string& out) : style_(style), out_(out) {}

  void want_foreground(int pc) { foreground_ = pc; }
  void want_background(int pc) { background_ = pc; }

  // Before text: the output takes the colours asked for.
  void apply() {
    if (!style_.colour()) return;
    const bool bright_by_bold =
        foreground_ >= 8 && style_.bright_foreground[foreground_ & 7].empty();
    if (bold_ && !bright_by_bold && foreground_ >= 0) {
      // Bold goes only with everything else: the background comes back too.
      out_ += style_.reset;
      bold_ = false;
      shown_foreground_ = shown_background_ = -1;
    }
    if (foreground_ >= 0 && foreground_ != shown_foreground_) {
      if (bright_by_bold && !bold_) {
        out_ += style_.bold;
        bold_ = true;
      }
      out_ += foreground_ >= 8 && !bright_by_bold ? style_.bright_foreground[foreground_ & 7]
                                                  : style_.foreground[foreground_ & 7];
      shown_foreground_ = foreground_;
    }
    if (background_ >= 0 && background_ != shown_background_) {
      out_ += style_.background[background_];
      shown_background_ = background_;
    }
  }

  void end() {
    if (style_.colour()) out_ += style_.reset;
  }

 private:
  const Style& style_;
  std::string& out_;
  int foreground_ = -1, background_ = -1;  // asked for; -1: the output's own
  int shown_foreground_ = -1, shown_background_ = -1;
  bool bold_ = false;
};

bool stays_as_control(std::uint8_t byte) { return byte == '\n' || byte == '\t' || byte == '\r'; }

}  // namespace

char ascii_form(unsigned char byte) {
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

void append_glyph(std::string& out, std::uint8_t byte, Glyphs glyphs) {
  if (glyphs == Glyphs::kCp437 || (byte >= 0x20 && byte < 0x7F) || stays_as_control(byte)) {
    out += static_cast<char>(byte);
  } else if (glyphs == Glyphs::kUnicode) {
    textio::append_utf8(out, textio::glyph(byte));
  } else if (glyphs == Glyphs::kCp437Text) {
    out += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
  } else {
    out += byte < 0x80 ? '?' : ascii_form(byte);
  }
}

std::string render(std::string_view bulletin, const Style& style,
                   const std::function<void(const std::string&)>& pause) {
  std::string out;
  Pen pen(style, out);
  scan(bulletin, [&](const Piece& piece) {
    switch (piece.kind) {
      case Piece::Kind::kForeground:
        pen.want_foreground(piece.value);
        break;
      case Piece::Kind::kBackground:
        pen.want_background(piece.value);
        break;
      case Piece::Kind::kClear:
        out += style.clear;
        break;
      case Piece::Kind::kPause:
        if (pause) {
          pause(out);
          out.clear();
        }
        break;
      case Piece::Kind::kLineEnd:
        out += style.lf_line_ends ? "\n" : "\r\n";
        break;
      case Piece::Kind::kText:
        pen.apply();
        append_glyph(out, piece.byte, style.glyphs);
        break;
    }
  });
  pen.end();
  return out;
}

Style ansi_style() {
  Style style;
  for (int pc = 0; pc < 8; ++pc) {
    const std::string colour = std::to_string(textio::kTerminalColourOfPc[pc]);
    style.foreground[pc] = "\x1B[3" + colour + "m";
    style.background[pc] = "\x1B[4" + colour + "m";
  }
  style.bold = "\x1B[1m";
  style.reset = "\x1B[0m";
  style.clear = "\x1B[2J\x1B[H";
  style.glyphs = Glyphs::kCp437;
  return style;
}

Style plain_style(Glyphs glyphs, bool lf_line_ends) {
  Style style;
  style.glyphs = glyphs;
  style.lf_line_ends = lf_line_ends;
  return style;
}

}  // namespace render
