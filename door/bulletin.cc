/*
 * Builds the bulletin's text as plain strings and leaves the writing to its callers. A fresh line
 * is the rewrite form with a blank added, so both forms share one spelling. Caller details take
 * another path: column_detail converts them, has safe_detail replace bytes one for one, then cuts
 * the result to its column.
 */
#include "door/bulletin.h"

#include <optional>

#include "product/caller_line.h"
#include "textio/text/cp437.h"

namespace door {

namespace {

std::string repeat(char c, std::size_t count) { return std::string(count, c); }
std::string blanks(std::size_t count) { return std::string(count, ' '); }

}  // namespace

FreshLines fresh_bulletin_lines() {
  using namespace box;
  // Every row inside a box must fill the same width as its rules. The headings row adds up to
  // 5+12+11+12+15+9+7 = 71, and the title row reaches 59 only with a 20-byte title (19+20+20).
  const std::string title_indent = blanks(8);
  return {
      {
          "%CL",
          title_indent + "|00|17 " + kTopLeft + repeat(kHorizontal, 59) + "|09|17" + kTopRight +
              " ",
          title_indent + "|00|17 " + kVertical + blanks(19) + "|15|17" + std::string(product::kListTitle) +
              blanks(20) + "|09|17" + kVertical + " ",
          title_indent + "|00|17 " + kBottomLeft + "|09|17" + repeat(kHorizontal, 59) +
              kBottomRight + " ",
          std::string(" |15|23 ") + kTopLeft + repeat(kHorizontal, 71) + "|00|23" + kTopRight + " ",
          std::string(" |15|23 ") + kVertical + blanks(5) + "|04|23Callers Name" + blanks(11) +
              "Calling From" + blanks(15) + "Baud Rate" + blanks(7) + "|00|23" + kVertical + " ",
          std::string(" |15|23 ") + kVertical + "|04|23" + repeat('.', 71) + "|00|23" + kVertical +
              " ",
      },
      " " + rewrite_closing_line() + " ",
      std::string(kEndCode)};
}

std::string rewrite_closing_line() {
  return std::string("|15|23 ") + box::kBottomLeft + "|00|23" + repeat(box::kHorizontal, 71) +
         box::kBottomRight;
}

std::string caller_lead_in(Form form) {
  // The first piece is made a std::string because adding a char to a bare literal would move the
  // pointer instead of joining text.
  const std::string lead_in = std::string("|15|23 ") + box::kVertical + blanks(5) +
                              std::string(product::kCallerNameCode);
  return form == Form::kFresh ? " " + lead_in : lead_in;
}

std::string caller_end(Form form) {
  const std::string end = std::string(product::kCallerEndCode) + box::kVertical;
  return form == Form::kFresh ? end + " " : end;
}

std::string safe_detail(std::string_view detail) {
  std::string safe(detail);
  for (char& c : safe) {
    // Compared unsigned: where char is signed, box and accented bytes from 0x80 up would be
    // negative, pass as below 0x20 and turn into "_".
    const auto byte = static_cast<unsigned char>(c);
    if (c == ',') {
      c = ';';
    } else if (byte < 0x20 || byte == 0x7F || c == '|' || c == '%' || c == '"' || c == '@') {
      c = '_';
    }
  }
  return safe;
}

// `width` must be at least 1, since width - 1 wraps at 0. With width 5, "ABCDE" becomes "ABCD" and
// "ABCD" stays whole.
std::string column_detail(std::string_view detail, std::size_t width) {
  const std::optional<std::string> converted = textio::cp437_from_utf8(detail);
  // Converting comes first so that each character is one byte when the column is measured; a
  // detail that does not convert is used as it came.
  std::string safe = safe_detail(converted ? *converted : detail);
  // A detail cut to its column keeps one blank before the next one.
  if (safe.size() >= width) safe.resize(width - 1);
  return safe;
}

}  // namespace door
