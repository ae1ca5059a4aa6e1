// The callers bulletin: the fixed lines a fresh bulletin is made of and the
// pieces of a caller line, byte for byte in code page 437, with the BBS's
// display codes ("|15|23" colour pairs, "%CL" clear screen, "%PA" pause,
// "%PO#" position), which the door writes and never interprets.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "product/caller_line.h"

namespace door {

namespace box {
inline constexpr char kTopLeft = '\xDA';
inline constexpr char kTopRight = '\xBF';
inline constexpr char kBottomLeft = '\xC0';
inline constexpr char kBottomRight = '\xD9';
inline constexpr char kVertical = product::kBoxEdge;
inline constexpr char kHorizontal = '\xC4';
}  // namespace box

// The nine fixed lines of a fresh bulletin: seven heading lines (the top code
// line, the title box, the caller box's top, column headings and dotted
// rule), then the caller line goes, then the closing line and the end code
// line.
struct FreshLines {
  std::array<std::string, 7> heading;
  std::string closing;
  std::string end_code;
};
FreshLines fresh_bulletin_lines();

// The closing line as a rewrite writes it, before the blank it is given.
std::string rewrite_closing_line();

inline constexpr std::string_view kEndCode = "%PA";

// The two forms of a caller line differ only in the blank at each end.
enum class Form { kRewrite, kFresh };

std::string caller_lead_in(Form form);
std::string caller_end(Form form);

// A caller detail as it may stand in a file every later caller is shown,
// and that every board shows in its own way: no byte of it may begin a
// code of any board that shows the list, nor split the line into several
// items when the next run reads it back. Control bytes (Synchronet's
// Ctrl-A, WWIV's heart codes, ANSI's escape), "|" and "%" (the pipe and
// percent codes of this list, ENiGMA's MCI codes, Mystic's), "@"
// (Synchronet's @-codes, PCBoard's and Wildcat's @X codes) and the double
// quote each become "_"; a comma, which would end the item, becomes ";", so
// that "Arlington, VA" reads "Arlington; VA". The length stays the same.
std::string safe_detail(std::string_view detail);

// A caller detail as the BBS handed it over, ready for its column: in code
// page 437 (a board may hand over UTF-8), made safe, and cut to one byte
// less than `width`, so that one blank always stands before the next column.
std::string column_detail(std::string_view detail, std::size_t width);

}  // namespace door
