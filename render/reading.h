// The list read for its exports: what its display codes say (for the art
// and the text forms) and who its caller lines list (for the JSON and the
// page's table), read once and handed on in blocks that each cover a
// stretch of the list, so that every export of a run can be made from the
// same reading.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "render/caller_lines.h"
#include "render/scanner.h"

namespace render {

// One thing the list's codes say, or a run of text between them.
struct Event {
  enum What : std::uint8_t { kText, kForeground, kBackground, kClear, kPause, kLineEnd, kEscape };
  const char* text;  // kText: the run's bytes
  std::uint32_t size;
  What what;
  std::uint8_t colour;  // kForeground 0 to 15, kBackground 0 to 7
};

// What is read of a stretch of the list. Its text and values point into
// the list's own bytes where they lie there, and into `kept` where they
// do not (a line or a code that two pieces of the list share).
struct Block {
  std::vector<Event> events;
  std::vector<CallerInLine> callers;
  std::deque<std::string> kept;  // (a deque: what it holds never moves)

  bool empty() const { return events.empty() && callers.empty(); }
  void clear() {
    events.clear();
    callers.clear();
    kept.clear();
  }
};

// About how many of the list's bytes a block covers.
inline constexpr std::size_t kBlockBytes = 32 * 1024;

// Hands `piece` to `take` in stretches of at most kBlockBytes.
template <class Take>
void in_stretches(std::string_view piece, Take&& take) {
  while (piece.size() > kBlockBytes) {
    take(piece.substr(0, kBlockBytes));
    piece.remove_prefix(kBlockBytes);
  }
  if (!piece.empty()) take(piece);
}

// Hands each of `block`'s events to a scanner's handler (scanner.h).
template <class Handler>
void replay(const Block& block, Handler& handler) {
  for (const Event& event : block.events) {
    switch (event.what) {
      case Event::kText:
        handler.text({event.text, event.size});
        break;
      case Event::kForeground:
        handler.foreground(event.colour);
        break;
      case Event::kBackground:
        handler.background(event.colour);
        break;
      case Event::kClear:
        handler.clear();
        break;
      case Event::kPause:
        handler.pause();
        break;
      case Event::kLineEnd:
        handler.line_end();
        break;
      case Event::kEscape:
        handler.escape();
        break;
    }
  }
}

// Reads the codes of the list, whose bytes come in pieces that may end
// anywhere and stay where they are while their blocks are used.
class CodeReader {
 public:
  // The next piece, its events added to `into`.
  void add(std::string_view piece, Block& into);
  // Nothing more comes.
  void finish(Block& into);

  // The scanner's handler.
  void text(std::string_view run);
  void foreground(int pc) { code(Event::kForeground, pc); }
  void background(int pc) { code(Event::kBackground, pc); }
  void clear() { code(Event::kClear); }
  void pause() { code(Event::kPause); }
  void line_end() { code(Event::kLineEnd); }
  void escape() { code(Event::kEscape); }

 private:
  void code(Event::What what, int colour = 0) {
    into_->events.push_back({nullptr, 0, what, static_cast<std::uint8_t>(colour)});
  }

  Scanner scanner_;
  Block* into_ = nullptr;
  std::string_view piece_;  // what text may point into as it stands
};

// Reads the callers of the list, pieces as for CodeReader.
class CallerReader {
 public:
  CallerReader() : lines_([this](const CallerInLine& caller) { found(caller); }) {}
  CallerReader(const CallerReader&) = delete;
  CallerReader& operator=(const CallerReader&) = delete;
  void add(std::string_view piece, Block& into);
  void finish(Block& into);

 private:
  void found(const CallerInLine& caller);

  CallerLines lines_;
  Block* into_ = nullptr;
  std::string_view piece_;
};

}  // namespace render
