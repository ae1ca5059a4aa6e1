// The callers a bulletin lists, read back from its caller lines: the name
// between its colour code and the %PO# mark, then the location and the
// speed in their columns of 29 and 14 bytes, counted from the start of the
// name's column of 25. Lines without the mark (the heading, the box, a note
// the sysop added) list nobody.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace render {

struct ListedCaller {
  std::string name;  // code page 437, the padding after each trimmed
  std::string location;
  std::string speed;
};

std::vector<ListedCaller> listed_callers(std::string_view bulletin);

}  // namespace render
