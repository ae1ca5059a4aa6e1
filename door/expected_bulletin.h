// For the door's tests: the bulletin's lines as the door must write them,
// spelled out piece by piece, independently of the code that writes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace door::expected {

inline std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}
inline std::string blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }
inline const std::string kDash = "\xC4";

// Lines 1 to 7 of a fresh bulletin.
inline const std::vector<std::string> kFreshHeading = {
    "%CL",
    blanks(8) + "|00|17 \xDA" + repeat(kDash, 59) + "|09|17\xBF ",
    blanks(8) + "|00|17 \xB3" + blanks(19) + "|15|17Log Of Today's Calls" + blanks(20) +
        "|09|17\xB3 ",
    blanks(8) + "|00|17 \xC0|09|17" + repeat(kDash, 59) + "\xD9 ",
    " |15|23 \xDA" + repeat(kDash, 71) + "|00|23\xBF ",
    " |15|23 \xB3" + blanks(5) + "|04|23Callers Name" + blanks(11) + "Calling From" + blanks(15) +
        "Baud Rate" + blanks(7) + "|00|23\xB3 ",
    " |15|23 \xB3|04|23" + repeat(".", 71) + "|00|23\xB3 ",
};
inline const std::string kFreshClosing = " |15|23 \xC0|00|23" + repeat(kDash, 71) + "\xD9 ";

// A caller line in its fresh form.
inline std::string fresh_caller(const std::string& name, const std::string& from,
                                const std::string& speed) {
  return " |15|23 \xB3     |01|23" + name + "%PO#" + blanks(25 - static_cast<int>(name.size())) +
         from + blanks(29 - static_cast<int>(from.size())) + speed +
         blanks(14 - static_cast<int>(speed.size())) + "|00|23\xB3 ";
}

// A whole fresh bulletin with one caller line, as its lines.
inline std::vector<std::string> fresh_bulletin(const std::string& caller_line) {
  std::vector<std::string> lines = kFreshHeading;
  lines.push_back(caller_line);
  lines.push_back(kFreshClosing);
  lines.push_back("%PA");
  return lines;
}

}  // namespace door::expected
