#include "render/caller_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "product/caller_line.h"

namespace render {

namespace {

using product::kBoxEdge;
using product::kLocationWidth;
using product::kNameWidth;
using product::kSpeedWidth;
constexpr std::string_view kNameMark = product::kPositionCode;
constexpr std::string_view kNameCode = product::kCallerNameCode;
constexpr std::string_view kEndCode = product::kCallerEndCode;

// `text` without the blanks at either end. The padding of a column is
// most of it: passed eight bytes at a time.
std::string_view trimmed(std::string_view text) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  auto eight_blanks = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word == kBlanks;
  };
  const char* first = text.data();
  const char* end = first + text.size();
  while (end - first >= 8 && eight_blanks(first)) first += 8;
  while (first != end && *first == ' ') ++first;
  while (end - first >= 8 && eight_blanks(end - 8)) end -= 8;
  while (end != first && end[-1] == ' ') --end;
  return {first, static_cast<std::size_t>(end - first)};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_code_at(std::string_view line, std::size_t at) {
  return at + 3 <= line.size() && line[at] == '|' && is_digit(line[at + 1]) &&
         is_digit(line[at + 2]);
}

// Where the first run of two blanks or more in `text` starts, from `from`.
std::size_t gap_in(std::string_view text, std::size_t from = 0) {
  const std::size_t at = text.find("  ", from);
  return at == std::string_view::npos ? text.size() : at;
}

// The location and the speed in what follows a caller's name, `name_size`
// bytes long, up to the closing codes. They are found by the blanks between
// them, not by their columns, so that a line edited by hand without its
// padding is read as it reads; only fields that touch (a location filling
// its column) are told apart by the columns.
void place_and_speed(std::string_view rest, std::size_t name_size, CallerInLine& caller) {
  // Walked once from each end: the padding is most of the line.
  const char* const b = rest.data();
  std::size_t first = 0, end = rest.size();
  while (first < end && b[first] == ' ') ++first;
  if (first == end) return;
  while (b[end - 1] == ' ') --end;
  std::size_t speed = end;  // back over the last field to two blanks before it
  while (speed >= first + 2 && !(b[speed - 1] == ' ' && b[speed - 2] == ' ')) --speed;
  if (speed >= first + 2) {
    std::size_t location_end = speed - 2;
    while (b[location_end - 1] == ' ') --location_end;
    caller.location = rest.substr(first, location_end - first);
    caller.speed = rest.substr(speed, end - speed);
    return;
  }
  // One field: the speed, where it stands in the speed's column; else the
  // location, with the speed after it where the two fill their columns.
  const std::string_view field = rest.substr(first, end - first);
  const std::size_t location_at = kNameWidth - std::min(name_size, kNameWidth);
  const std::size_t speed_at = location_at + kLocationWidth;
  if (first + 1 >= speed_at) {
    caller.speed = field;
  } else if (field.size() > kLocationWidth) {
    caller.location = trimmed(field.substr(0, kLocationWidth));
    caller.speed = trimmed(field.substr(kLocationWidth));
  } else {
    caller.location = field;
  }
}

// Where the box's characters stand in code page 437 (lines, corners, blocks).
bool is_box_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0xB0 && byte <= 0xDF;
}

// `value` without a box character at either end (a hand-edited line's edge).
std::string_view without_box(std::string_view value) {
  while (!value.empty() && (is_box_byte(value.front()) || value.front() == ' ')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (is_box_byte(value.back()) || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  return value;
}

// A line still in the door's own layout: after the name's code, the three
// columns (the name's with the %PO# mark after the name, where it is there)
// and the closing code just where they end. It is read by those columns,
// whatever the fields hold (a name that fills its column, blanks inside a
// location).
std::optional<CallerInLine> caller_in_columns(std::string_view line) {
  const std::size_t edge = line.find(kBoxEdge);
  if (edge == std::string_view::npos) return std::nullopt;
  const std::size_t code = line.find(kNameCode, edge);
  if (code == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(code + kNameCode.size());
  const std::size_t columns = kNameWidth + kLocationWidth + kSpeedWidth;
  const std::size_t mark = text.substr(0, kNameWidth + kNameMark.size()).find(kNameMark);
  const std::size_t marked = mark == std::string_view::npos ? 0 : kNameMark.size();
  if (text.size() < columns + marked + kEndCode.size() ||
      text.substr(columns + marked, kEndCode.size()) != kEndCode) {
    return std::nullopt;
  }
  CallerInLine caller;
  caller.name = trimmed(marked ? text.substr(0, mark) : text.substr(0, kNameWidth));
  text.remove_prefix(kNameWidth + marked);
  caller.location = trimmed(text.substr(0, kLocationWidth));
  caller.speed = trimmed(text.substr(kLocationWidth, kSpeedWidth));
  return caller;
}

// A caller line: one in the door's columns; else one with the %PO# mark
// after the name, or, where a hand edit took the mark away, one whose box
// edge is followed by the name's code, read by the blanks between its
// fields. Every other line (the heading, the box, a sysop's note) lists
// nobody. No value holds a code or a box character.
std::optional<CallerInLine> caller_in(std::string_view line) {
  if (auto caller = caller_in_columns(line)) return caller;
  CallerInLine caller;
  std::string_view rest;
  const std::size_t mark = line.find(kNameMark);
  if (mark != std::string_view::npos) {
    // The name follows the last colour code before the mark; a caller's
    // details never hold a "|".
    std::size_t name_start = line.find_first_not_of(' ');
    const std::size_t bar = line.rfind('|', mark);
    if (bar != std::string_view::npos && is_code_at(line, bar)) name_start = bar + 3;
    caller.name = line.substr(name_start, mark - name_start);
    rest = line.substr(mark + kNameMark.size());
  } else {
    const std::size_t edge = line.find(kBoxEdge);
    const std::size_t code = edge == std::string_view::npos ? edge : line.find(kNameCode, edge);
    if (code == std::string_view::npos) return std::nullopt;
    std::string_view text = line.substr(code + kNameCode.size());
    text = text.substr(0, std::min(text.find('|'), text.size()));  // up to the closing codes
    const std::size_t name_end = gap_in(text);
    caller.name = text.substr(0, name_end);
    rest = text.substr(name_end);
  }
  rest = rest.substr(0, std::min(rest.find('|'), rest.size()));  // up to the closing codes
  place_and_speed(rest, caller.name.size(), caller);
  caller.name = without_box(caller.name);
  caller.location = without_box(caller.location);
  caller.speed = without_box(caller.speed);
  return caller;
}

}  // namespace

void CallerLines::line(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (auto caller = caller_in(text)) found_(*caller);
}

void CallerLines::add(std::string_view bulletin) {
  if (ended_) return;
  const std::size_t marker = bulletin.find('\x1A');
  if (marker != std::string_view::npos) {
    bulletin = bulletin.substr(0, marker);
    ended_ = true;
  }
  std::size_t end = bulletin.find('\n');
  if (!partial_.empty() && end != std::string_view::npos) {
    partial_.append(bulletin.substr(0, end));
    line(partial_);
    partial_.clear();
    bulletin.remove_prefix(end + 1);
    end = bulletin.find('\n');
  }
  for (; end != std::string_view::npos; end = bulletin.find('\n')) {
    line(bulletin.substr(0, end));
    bulletin.remove_prefix(end + 1);
  }
  partial_.append(bulletin);
  if (ended_) finish();
}

void CallerLines::finish() {
  if (!partial_.empty()) line(partial_);
  partial_.clear();
}

std::vector<ListedCaller> listed_callers(std::string_view bulletin) {
  std::vector<ListedCaller> callers;
  CallerLines lines([&](const CallerInLine& caller) {
    callers.push_back(
        {std::string(caller.name), std::string(caller.location), std::string(caller.speed)});
  });
  lines.add(bulletin);
  lines.finish();
  return callers;
}

}  // namespace render
