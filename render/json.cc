#include "render/json.h"

#include <cstdio>

#include "render/caller_lines.h"
#include "textio/cp437.h"

namespace render {

namespace {

// A JSON string of code page 437 text.
std::string quoted(std::string_view cp437) {
  std::string out = "\"";
  for (const char c : textio::utf8_from_cp437(cp437)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string json_list(std::string_view bulletin, const Board& board) {
  std::string out = "{\"bbs\": " + quoted(board.bbs_name) + ", \"callers\": [";
  const char* separator = "\n";
  for (const ListedCaller& caller : listed_callers(bulletin)) {
    out += separator;
    out += "  {\"name\": " + quoted(caller.name) + ", \"location\": " + quoted(caller.location) +
           ", \"speed\": " + quoted(caller.speed) + "}";
    separator = ",\n";
  }
  out += *separator == '\n' ? "]}\n" : "\n]}\n";
  return out;
}

}  // namespace render
