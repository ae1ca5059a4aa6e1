#include "render/caller_lines.h"

#include <algorithm>
#include <optional>

#include "product/caller_line.h"
#include "render/render.h"

namespace render {

namespace {

using product::kLocationWidth;
using product::kNameWidth;
using product::kSpeedWidth;
constexpr std::string_view kNameMark = product::kPositionCode;

std::string trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

// What stands in `text` from `at`, at most `width` bytes.
std::string_view column(std::string_view text, std::size_t at, std::size_t width) {
  return at >= text.size() ? std::string_view{} : text.substr(at, width);
}

bool is_code_at(std::string_view line, std::size_t at) {
  return at + 3 <= line.size() && line[at] == '|' && detail::is_digit(line[at + 1]) &&
         detail::is_digit(line[at + 2]);
}

std::optional<ListedCaller> caller_in(std::string_view line) {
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
  return ListedCaller{trimmed(name), trimmed(column(rest, location_at, kLocationWidth)),
                      trimmed(column(rest, location_at + kLocationWidth, kSpeedWidth))};
}

}  // namespace

std::vector<ListedCaller> listed_callers(std::string_view bulletin) {
  bulletin = bulletin.substr(0, std::min(bulletin.find('\x1A'), bulletin.size()));
  std::vector<ListedCaller> callers;
  while (!bulletin.empty()) {
    const std::size_t end = std::min(bulletin.find('\n'), bulletin.size());
    std::string_view line = bulletin.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto caller = caller_in(line)) callers.push_back(std::move(*caller));
    bulletin.remove_prefix(std::min(end + 1, bulletin.size()));
  }
  return callers;
}

}  // namespace render
