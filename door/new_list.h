// The list a run writes, as pieces in the order they are written: what the
// bulletin's new version is made from, and every export after it.
#pragma once

#include <functional>
#include <string_view>

namespace door {

// `lead` and `text` are one line, its CR LF to come, when `line_end`; else
// `text` is whole lines, each with its CR LF. `position`: the statement
// that writes it.
struct ListPiece {
  int position;
  std::string_view lead;
  std::string_view text;
  bool line_end = true;
};
using PieceSink = std::function<void(const ListPiece&)>;
// Hands the list, piece by piece, to the sink: as often as it is asked.
using NewList = std::function<void(const PieceSink&)>;

}  // namespace door
