#include "product/list.h"

#include <vector>

namespace product {

namespace {

// The list's lines, without their line ends and the blanks after them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view kClearScreen = "%CL";
constexpr std::string_view kEndCode = "%PA";
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';

bool is_closing_line(std::string_view line) {
  return line.find(kBottomLeft) != std::string_view::npos && !line.empty() &&
         line.back() == kBottomRight;
}

}  // namespace

std::optional<std::string> what_the_list_lacks(std::string_view list) {
  const std::string_view text = list.substr(0, list.find('\x1A'));
  if (text.empty()) return "it is empty";
  const std::vector<std::string_view> lines = lines_of(text);
  if (!lines.front().starts_with(kClearScreen)) return "its heading is not at its start";
  // (The end code may stand without a line end after it, as an editor may
  // leave the last line.)
  if (text.back() != '\n' && lines.back() != kEndCode) return "its last line is cut";
  if (lines.size() < 3 || lines.back() != kEndCode || !is_closing_line(lines[lines.size() - 2])) {
    return "its closing lines are not at its end";
  }
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] == kEndCode) return "its closing lines are in its middle too";
  }
  return std::nullopt;
}

}  // namespace product
