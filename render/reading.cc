#include "render/reading.h"

#include <functional>

namespace render {

namespace {

// Whether `part` lies inside `whole` (an empty part lies anywhere).
bool inside(std::string_view whole, std::string_view part) {
  if (part.empty()) return true;
  const std::less_equal<const char*> not_after;
  return not_after(whole.data(), part.data()) &&
         not_after(part.data() + part.size(), whole.data() + whole.size());
}

}  // namespace

void CodeReader::add(std::string_view piece, Block& into) {
  into_ = &into;
  piece_ = piece;
  scanner_.add(piece, *this);
}

void CodeReader::finish(Block& into) {
  into_ = &into;
  piece_ = {};
  scanner_.finish(*this);
}

void CodeReader::text(std::string_view run) {
  // A run the scanner held back from the piece before lies in the scanner.
  if (!inside(piece_, run)) run = into_->kept.emplace_back(run);
  into_->events.push_back({run.data(), static_cast<std::uint32_t>(run.size()), Event::kText, 0});
}

void CallerReader::add(std::string_view piece, Block& into) {
  into_ = &into;
  piece_ = piece;
  lines_.add(piece);
}

void CallerReader::finish(Block& into) {
  into_ = &into;
  piece_ = {};
  lines_.finish();
}

void CallerReader::found(const CallerInLine& caller) {
  CallerInLine& listed = into_->callers.emplace_back(caller);
  // A line two pieces share is read from a copy of it that the next line
  // replaces.
  if (inside(piece_, caller.name) && inside(piece_, caller.location) &&
      inside(piece_, caller.speed)) {
    return;
  }
  listed.name = into_->kept.emplace_back(caller.name);
  listed.location = into_->kept.emplace_back(caller.location);
  listed.speed = into_->kept.emplace_back(caller.speed);
}

}  // namespace render
