// The callers a bulletin lists, read back from its caller lines. A line
// still in the door's layout (its box edge, the name's code, and the
// closing code where the columns of 25, 29 and 14 end) is read by those
// columns, whatever the fields hold. A line a hand edit changed is read by
// its marks: the name between its colour code and the %PO# mark (or, where
// the mark was taken away, after the box edge and the name's code), then the
// location and the speed, told apart by the blanks between them (by the
// columns only where they touch). No value keeps a code or a box character.
// Lines of neither kind (the heading, the box, a note the sysop added) list
// nobody.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace render {

struct ListedCaller {
  std::string name;  // code page 437, the padding after each trimmed
  std::string location;
  std::string speed;
};

// The same, as it stands in the line it was read from.
struct CallerInLine {
  std::string_view name;
  std::string_view location;
  std::string_view speed;
  // Which of them every form writes as they stand (printable ASCII, with
  // no quote, ampersand, angle bracket or backslash), where the reading
  // says so: kName | kLocation | kSpeed.
  enum Plain : std::uint8_t { kName = 1, kLocation = 2, kSpeed = 4 };
  std::uint8_t plain = 0;
};

// The callers of a bulletin whose bytes come in pieces that may end
// anywhere: `found` is called for each, in order. Only the line the last
// piece ended inside is kept until the next.
class CallerLines {
 public:
  explicit CallerLines(std::function<void(const CallerInLine&)> found) : found_(std::move(found)) {}
  void add(std::string_view bulletin);
  void finish();

 private:
  void line(std::string_view line);

  std::function<void(const CallerInLine&)> found_;
  std::string partial_;  // the start of a line the next piece ends
  bool ended_ = false;   // a 0x1A byte was met: the text ends there
};

std::vector<ListedCaller> listed_callers(std::string_view bulletin);

}  // namespace render
