// The door's configuration: five values, one per line of TALLYON.CFG, known
// only by their position.
#pragma once

#include <string>

namespace door {

inline constexpr char kConfigurationName[] = "tallyon.cfg";

struct Configuration {
  std::string bbs_name;
  std::string sysop_name;
  std::string door_directory;
  std::string drop_file_directory;  // where the BBS writes DOOR.SYS, no trailing "\"
  std::string bulletin_path;        // the bulletin file itself
};

}  // namespace door
