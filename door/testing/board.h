// For the door's end-to-end tests: a scratch board laid out as a BBS lays it
// out (a door directory, a node directory with DOOR.SYS, a misc directory for
// the bulletin, all on drive C:), and the real tallyon binary run on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "textio/testing/bbs_files.h"
#include "textio/testing/scratch_dir.h"

namespace door::testing {

using textio::testing::ScratchDir;

inline std::vector<std::string> split_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "every line ends in CR LF";
  return lines;
}

class Board {
 public:
  Board() {
    dir.make_dir("doors/tally");
    dir.make_dir("bbs/node1");
    dir.make_dir("bbs/misc");
    configure("doors/tally", "C:\\BBS\\NODE1");
  }

  void configure(const std::string& door_dir, const std::string& drop_dir,
                 const std::string& bulletin = "C:\\BBS\\MISC\\CALLERS.BBS") {
    dir.write(door_dir + "/TALLYON.CFG", textio::testing::configuration(drop_dir, bulletin));
  }

  void caller(const std::string& name, const std::string& from, const std::string& speed,
              const std::string& node = "bbs/node1") {
    dir.write(node + "/DOOR.SYS", textio::testing::drop_file(name, from, speed));
  }

  // Node `n`, its own door directory (doors/nodeN) and drop file
  // (bbs/nN), with the caller `CALLER n` on it; returns its door directory.
  std::string node(int n) {
    const std::string number = std::to_string(n);
    dir.make_dir("doors/node" + number);
    configure("doors/node" + number, "C:\\BBS\\N" + number);
    caller("CALLER " + number, "NODE " + number, "33600", "bbs/n" + number);
    return "doors/node" + number;
  }

  // Starts one run in the door directory `door_dir`, not waiting for it.
  std::unique_ptr<textio::testing::RunningProgram> start(
      const std::string& door_dir, const std::vector<std::string>& arguments = {}) const {
    return std::make_unique<textio::testing::RunningProgram>(TALLYON_BINARY, arguments,
                                                             dir / door_dir, environment());
  }

  std::vector<std::string> environment() const {
    return {"TERM=dumb", "TALLYON_DRIVE_C=" + dir.path()};
  }

  textio::testing::RunResult run(const std::string& door_dir = "doors/tally",
                                 const std::vector<std::string>& arguments = {},
                                 std::optional<textio::testing::RunAs> user = std::nullopt) {
    return textio::testing::run_program(TALLYON_BINARY, arguments, dir / door_dir, environment(),
                                        user);
  }

  std::string bulletin() const { return dir.read("bbs/misc/CALLERS.BBS"); }

  // How many lines of the bulletin list the caller `name`.
  int listed(const std::string& name) const {
    const std::vector<std::string> lines = split_lines(bulletin());
    const std::string marker = "|01|23" + name + "%PO#";
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(marker) != std::string::npos;
    }));
  }

  ScratchDir dir;
};

}  // namespace door::testing
