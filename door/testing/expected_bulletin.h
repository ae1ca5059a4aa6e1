// For the door's tests: the bulletin as the door must write it. The reference
// bulletins (door/testdata/FIRST-CALLER.BBS, SECOND-CALLER.BBS and
// THIRD-CALLER.BBS: a fresh bulletin for NIGHT OWL, then RED FOX's and GREY
// HERON's rewrites) are checked-in bytes, pinned to their exact shape by a
// test of their own, so the oracle owes nothing to the code that writes
// bulletins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textio/testing/scratch_dir.h"

namespace door::expected {

inline std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}
inline std::string blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }
inline const std::string kDash = "\xC4";

// The bulletin after caller `n` (1 to 3), whole.
inline std::string reference_bulletin(int n) {
  static const char* const kNames[] = {"FIRST-CALLER", "SECOND-CALLER", "THIRD-CALLER"};
  return textio::testing::read_file(std::string(TALLYON_TESTDATA) + "/" + kNames[n - 1] + ".BBS");
}

// Its lines, without their CR LF.
inline std::vector<std::string> reference_lines(int n) {
  const std::string bytes = reference_bulletin(n);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

// A caller line in its fresh form, by the column widths 25, 29 and 14.
inline std::string fresh_caller(const std::string& name, const std::string& from,
                                const std::string& speed) {
  return " |15|23 \xB3     |01|23" + name + "%PO#" + blanks(25 - static_cast<int>(name.size())) +
         from + blanks(29 - static_cast<int>(from.size())) + speed +
         blanks(14 - static_cast<int>(speed.size())) + "|00|23\xB3 ";
}

// A whole fresh bulletin with one caller line, as its lines: the reference
// fresh bulletin with its caller line replaced.
inline std::vector<std::string> fresh_bulletin(const std::string& caller_line) {
  std::vector<std::string> lines = reference_lines(1);
  lines[7] = caller_line;
  return lines;
}

}  // namespace door::expected
