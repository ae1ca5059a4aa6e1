/*
 * Turns a bulletin into output text in one pass from left to right. At each position render tries
 * the codes first, then the line end, then a single byte, so anything that is no known code comes
 * out as it stands. Colour codes go through a Pen, which appends to the same string and remembers
 * bold and background from one code to the next.
 */
#include "view/render.h"

#include "textio/cp437.h"

namespace view {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The colours as they stand in the output, so that only changes are written.
class Pen {
 public:
  Pen(const Style& style, std::string& out) : style_(style), out_(out) {}

  // Without bright sequences, |12 writes bold and dark colour 12 & 7 = 4; a following |04 must
  // then reset, put the background back and write colour 4 again.
  void foreground(int pc) {
    const int dark = pc & 7;
    if (pc >= 8 && !style_.bright_foreground[dark].empty()) {
      out_ += style_.bright_foreground[dark];
    } else if (pc >= 8) {
      if (!bold_) out_ += style_.bold;
      bold_ = true;
      out_ += style_.foreground[dark];
    } else {
      if (bold_) {
        // Bold goes only with everything else: the background comes back.
        out_ += style_.reset;
        bold_ = false;
        if (background_ >= 0) out_ += style_.background[background_];
      }
      out_ += style_.foreground[dark];
    }
  }

  void background(int pc) {
    background_ = pc;
    out_ += style_.background[pc];
  }

 private:
  const Style& style_;
  std::string& out_;
  bool bold_ = false;
  // -1 until a background is set: nothing to restore after a reset.
  int background_ = -1;
};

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
      // The straight lines inside this range were taken above; corners and junctions are left.
      return byte >= 0xB4 && byte <= 0xDA ? '+' : '?';
  }
}

std::string render(std::string_view bulletin, const Style& style,
                   const std::function<void(const std::string&)>& pause) {
  std::string out;
  Pen pen(style, out);
  std::size_t i = 0;
  while (i < bulletin.size()) {
    const std::string_view rest = bulletin.substr(i);
    if (rest.size() >= 3 && rest[0] == '|' && is_digit(rest[1]) && is_digit(rest[2])) {
      const int code = (rest[1] - '0') * 10 + (rest[2] - '0');
      // |24 to |99 fall through and are shown as text.
      if (code <= 23) {
        if (style.colour()) code < 16 ? pen.foreground(code) : pen.background(code - 16);
        i += 3;
        continue;
      }
    }
    if (rest.starts_with("%CL")) {
      out += style.clear;
      i += 3;
      continue;
    }
    if (rest.starts_with("%PA")) {
      if (pause) {
        pause(out);
        // The Pen refers to this same string and keeps its state, so bold and background carry
        // over the pause.
        out.clear();
      }
      i += 3;
      continue;
    }
    if (rest.starts_with("%PO")) {
      i += rest.starts_with("%PO#") ? 4 : 3;
      continue;
    }
    if (style.lf_line_ends && rest.starts_with("\r\n")) {
      out += '\n';
      i += 2;
      continue;
    }
    // Unsigned, or a byte above 0x7F could be negative and pass as ASCII.
    const auto byte = static_cast<unsigned char>(rest[0]);
    if (byte < 0x80) {
      out += rest[0];
    } else if (style.utf8) {
      textio::append_utf8(out, textio::glyph(byte));
    } else {
      out += ascii_form(byte);
    }
    ++i;
  }
  if (style.colour()) out += style.reset;
  return out;
}

}  // namespace view
