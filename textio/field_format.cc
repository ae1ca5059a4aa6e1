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

}  // namespace textio
