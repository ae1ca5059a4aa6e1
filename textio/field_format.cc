#include "textio/field_format.h"

namespace textio {

std::string line_read_back_as_one_field(std::string_view value) {
  const bool read_back_differently =
      value.find_first_of(",\t\n\x1A") != std::string_view::npos || value.starts_with(' ');
  if (!read_back_differently || value.find('"') != std::string_view::npos) {
    return std::string(value);
  }
  return concat({"\"", value, "\""});
}

std::string first_field_of_line(std::string_view line) {
  struct LineBytes {
    std::string_view rest;
    int peek() const { return rest.empty() ? -1 : static_cast<unsigned char>(rest.front()); }
    std::string_view run() const { return rest; }
    void consume(std::size_t count) { rest.remove_prefix(count); }
  } bytes{line};
  // An empty line, or one of blanks, is an empty field, not the end of the data.
  if (line.find_first_not_of(' ') == std::string_view::npos) return {};
  return take_field(bytes, kFileFields);
}

}  // namespace textio
