#include "view/render.h"

#include "textio/cp437.h"

namespace view {

namespace {

// PC colour numbers 0 to 7 as terminal colour numbers.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string render(std::string_view bulletin, bool colour,
                   const std::function<void(const std::string&)>& pause) {
  std::string out;
  std::size_t i = 0;
  while (i < bulletin.size()) {
    const std::string_view rest = bulletin.substr(i);
    if (rest.size() >= 3 && rest[0] == '|' && is_digit(rest[1]) && is_digit(rest[2])) {
      const int code = (rest[1] - '0') * 10 + (rest[2] - '0');
      if (code <= 23) {
        if (colour) {
          const int number = code < 16 ? (code & 8 ? 90 : 30) + kTerminalColour[code & 7]
                                       : 40 + kTerminalColour[code - 16];
          out += "\x1b[" + std::to_string(number) + "m";
        }
        i += 3;
        continue;
      }
    }
    if (rest.starts_with("%CL")) {
      if (colour) out += "\x1b[2J\x1b[H";
      i += 3;
      continue;
    }
    if (rest.starts_with("%PA")) {
      if (pause) {
        pause(out);
        out.clear();
      }
      i += 3;
      continue;
    }
    if (rest.starts_with("%PO")) {
      i += rest.starts_with("%PO#") ? 4 : 3;
      continue;
    }
    const auto byte = static_cast<unsigned char>(rest[0]);
    if (byte >= 0x80) {
      textio::append_utf8(out, textio::glyph(byte));
    } else {
      out += rest[0];
    }
    ++i;
  }
  if (colour) out += "\x1b[0m";
  return out;
}

}  // namespace view
