#include "render/caller_lines.h"

#include <algorithm>
#include <optional>

#include "product/caller_line.h"
#include "render/scanner.h"

namespace render {

namespace {

using product::kLocationWidth;
using product::kNameWidth;
using product::kSpeedWidth;
constexpr std::string_view kNameMark = product::kPositionCode;

std::string_view trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// What stands in `text` from `at`, at most `width` bytes.
std::string_view column(std::string_view text, std::size_t at, std::size_t width) {
  return at >= text.size() ? std::string_view{} : text.substr(at, width);
}

bool is_code_at(std::string_view line, std::size_t at) {
  return at + 3 <= line.size() && line[at] == '|' && detail::is_digit(line[at + 1]) &&
         detail::is_digit(line[at + 2]);
}

std::optional<CallerInLine> caller_in(std::string_view line) {
  const std::size_t mark = line.find(kNameMark);
  if (mark == std::string_view::npos) return std::nullopt;
  // The name follows the last colour code before the mark; a caller's
  // details never hold a "|".
  std::size_t name_start = line.find_first_not_of(' ');
  const std::size_t bar = line.rfind('|', mark);
  if (bar != std::string_view::npos && is_code_at(line, bar)) name_start = bar + 3;
  const std::string_view name = line.substr(name_start, mark - name_start);
  std::string_view rest = line.substr(mark + kNameMark.size());
  rest = rest.substr(0, std::min(rest.find('|'), rest.size()));  // up to the closing codes
  const std::size_t location_at = kNameWidth - std::min(name.size(), kNameWidth);
  return CallerInLine{trimmed(name), trimmed(column(rest, location_at, kLocationWidth)),
                      trimmed(column(rest, location_at + kLocationWidth, kSpeedWidth))};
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
