/*
 * Turns a value into a line of a file and such a line back into its value, using double quotes to
 * protect commas, TABs and leading blanks.
 */
#include "textio/files/field_format.h"

namespace textio {

std::string line_read_back_as_one_field(std::string_view value) {
  const bool read_back_differently =
      value.find_first_of(",\t\n\x1A") != std::string_view::npos || value.starts_with(' ');
  if (!read_back_differently || value.find('"') != std::string_view::npos) {
    return std::string(value);
  }
  return concat({"\"", value, "\""});
}

std::string value_of_line(std::string_view line, Tabs tabs) {
  const std::size_t start = line.find_first_not_of(' ');
  // A line that is empty or all blanks gives an empty value, where take_field fails with 62 on
  // empty data.
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  if (line.front() == '"') {
    line.remove_prefix(1);
    // Without a closing quote, find gives npos and substr takes the rest; text after a closing
    // quote is dropped, so `"a,b" x` gives `a,b`.
    return std::string(line.substr(0, line.find('"')));
  }
  std::string value;
  value.reserve(line.size());
  for (char c : line) {
    if (c != '\t' || tabs == Tabs::kKept) value += c;
  }
  return value;
}

}  // namespace textio
