// TALLYON.CFG: the five values the setup form writes and the door reads, one
// per line, known only by their position.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "textio/text/cp437.h"

namespace product {

// The file as the setup form writes it, beside the door, and as the door
// opens it in its current directory (names are upper-cased before they
// reach the disk, so the two are one file).
inline constexpr char kConfigurationFile[] = "TALLYON.CFG";
inline constexpr char kConfigurationName[] = "tallyon.cfg";

// The lines, in their order in the file.
enum ConfigurationLine : std::size_t {
  kBbsName,
  kSysopName,
  kDoorDirectory,
  kDropFileDirectory,  // where the BBS writes DOOR.SYS, no trailing "\"
  kBulletinPath,       // the bulletin file itself
  kConfigurationLines,
};

struct Configuration {
  std::array<std::string, kConfigurationLines> lines;

  const std::string& bbs_name() const { return lines[kBbsName]; }
  const std::string& sysop_name() const { return lines[kSysopName]; }
  const std::string& door_directory() const { return lines[kDoorDirectory]; }
  const std::string& drop_file_directory() const { return lines[kDropFileDirectory]; }
  const std::string& bulletin_path() const { return lines[kBulletinPath]; }

  // Once read: a file an editor wrote in UTF-8 (it starts with a byte-order
  // mark, or it is valid UTF-8 holding non-ASCII bytes) has its names taken
  // into code page 437, as a drop file's details are ("?" for a character
  // it lacks), so that every form of the list shows them, and cuts them,
  // by whole characters. The paths stay the bytes the file system knows,
  // less the blanks after them: DOS takes no name to end in a blank, and a
  // line an editor left padded names the file without them.
  void take_text_as_written() {
    for (const std::size_t path : {kDoorDirectory, kDropFileDirectory, kBulletinPath}) {
      std::string& line = lines[path];
      line.erase(line.find_last_not_of(' ') + 1);
    }
    bool utf8 = lines[kBbsName].starts_with(textio::kUtf8ByteOrderMark);
    if (utf8) lines[kBbsName].erase(0, textio::kUtf8ByteOrderMark.size());
    utf8 = utf8 || std::all_of(lines.begin(), lines.end(),
                               [](const std::string& line) { return textio::valid_utf8(line); });
    if (!utf8) return;
    for (std::string* name : {&lines[kBbsName], &lines[kSysopName]}) {
      if (std::optional<std::string> cp437 = textio::cp437_from_utf8(*name)) *name = *cp437;
    }
  }
};

}  // namespace product
