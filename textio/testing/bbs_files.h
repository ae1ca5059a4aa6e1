// The files of a board as the tests write them: the drop file a BBS writes
// for each caller, the door's configuration as the setup form writes it, and
// long callers lists.
#pragma once

#include <string>
#include <string_view>

namespace textio::testing {

// A drop file in the 52-line layout: the speed on line 2, the name on line
// 10, the location on line 11, and the other lines as a board fills them in
// (some with commas). `lines` cuts it short; `line_end` "\n" is a board on
// Linux.
inline std::string drop_file(std::string_view name, std::string_view location,
                             std::string_view speed, int lines = 52,
                             std::string_view line_end = "\r\n") {
  std::string bytes;
  for (int line = 1; line <= lines; ++line) {
    switch (line) {
      case 1:
        bytes += "COM1:";
        break;
      case 2:
        bytes += speed;
        break;
      case 3:
        bytes += "8";
        break;
      case 5:
        bytes += "57600";
        break;
      case 6:
      case 7:
      case 8:
      case 9:
        bytes += "Y";
        break;
      case 10:
        bytes += name;
        break;
      case 11:
        bytes += location;
        break;
      case 23:
        bytes += "1,2,5";
        break;
      case 50:
        bytes += "Hello, world";
        break;
      default:
        bytes += std::to_string(line);
    }
    bytes += line_end;
  }
  return bytes;
}

// TALLYON.CFG as the setup form writes it.
inline std::string configuration(std::string_view drop_directory, std::string_view bulletin) {
  std::string bytes = "Vellmoor BBS\r\nThe Sysop\r\nC:\\DOORS\\TALLY\r\n";
  return bytes.append(drop_directory).append("\r\n").append(bulletin).append("\r\n");
}

// A whole list around `lines` (each with its CR LF): the clear-screen code
// first, the box's closing line and the end code last, as the door writes
// them.
inline std::string whole_list(std::string_view lines) {
  return "%CL\r\n" + std::string(lines) + "|15|23 \xC0|00|23" + std::string(71, '\xC4') +
         "\xD9 \r\n%PA \r\n";
}

// A bulletin of `callers` lines ("caller 0" and on, each followed by
// `filler`) between a first line and the two closing lines.
inline std::string caller_list(int callers, std::string_view filler = "") {
  std::string bytes;
  for (int i = 0; i < callers; ++i) {
    bytes.append("caller ").append(std::to_string(i)).append(filler).append("\r\n");
  }
  return whole_list(bytes);
}

}  // namespace textio::testing
