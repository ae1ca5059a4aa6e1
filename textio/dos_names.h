// How the POSIX host reads DOS-style names. `\\` and `/` both separate
// components. `X:` at the start stands for the directory the drive map gives
// drive X (the program takes it from its environment); a drive that is not
// set up is failure 68. A name starting with a separator is taken from the
// host's root, any other from the current directory. Each component is
// looked up without regard to case: the upper-cased spelling itself when it
// exists, else the entry that matches it case-insensitively (the lowest in
// byte order when several do); a file that does not exist yet is created
// under the upper-cased spelling. A missing directory on the way is failure
// 76, so 53 always means "no such file in a directory that exists".
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace textio {

// The host directories that DOS drive letters stand for.
struct DriveMap {
  std::array<std::string, 26> roots;  // A to Z; empty: not set up
  std::string prefix;                 // the variables they came from, for reports

  // From the variables `prefix` + letter (TALLYON_DRIVE_C=/srv/bbs).
  static DriveMap from_environment(std::string_view prefix);
};

namespace posix {

class DosNames {
 public:
  explicit DosNames(DriveMap drives) : drives_(std::move(drives)) {}

  // The host path a DOS-style name stands for.
  std::string resolve(std::string_view name);

  // The entry of `directory` (ending in "/", or empty for the current one)
  // that `component` names, found without regard to case; `component` itself
  // when nothing matches and it is the `last` one (a file to create), 76
  // when it is a directory on the way.
  std::string find_entry(const std::string& directory, const std::string& component, bool last);

 private:
  DriveMap drives_;
  std::map<std::string, std::string> directories_;  // resolved directory components
};

}  // namespace posix
}  // namespace textio
