// TALLYON.CFG: the five values the setup form writes and the door reads, one
// per line, known only by their position.
#pragma once

#include <array>
#include <cstddef>
#include <string>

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
};

}  // namespace product
