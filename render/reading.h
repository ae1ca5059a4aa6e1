// The list read for its exports and its preview: what its display codes
// say (for the art and the text forms) and who its caller lines list (for
// the JSON and the page's table), handed on in blocks that each cover a
// stretch of the list, so that every export of a run can be made from the
// same reading.
//
// The codes: |00 to |15 set the foreground and |16 to |23 the background,
// %CL clears the screen, %PA pauses, %PO# (and %PO) mark the caller's name
// and show as nothing, CR LF ends a line; a 0x1A byte ends the text, as it
// ends a DOS text file. Everything else is text in code page 437; each ESC
// in it is handed on alone, for the forms that must not pass it on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/caller_lines.h"

namespace render {

// One thing the list's codes say, or a run of text between them. The
// colour codes are no event of their own: colours show only in text, and
// each run of text (and each ESC) carries the colours asked for where it
// stands.
struct Event {
  enum What : std::uint8_t { kText, kClear, kPause, kLineEnd, kEscape };
  // What a run of text holds that a form may write otherwise: a form
  // writes a run without either as it stands.
  enum Marks : std::uint8_t {
    kHigh = 1,   // a byte from 0x80
    kOther = 2,  // a control byte, 0x7F or one of & < > " '
  };
  const char* text;  // kText: the run's bytes
  std::uint32_t size;
  What what;
  std::int8_t foreground;  // kText, kEscape: 0 to 15; -1: none asked for yet
  std::int8_t background;  // 0 to 7; -1: none asked for yet
  std::uint8_t marks;      // kText: Marks
};

// The events of a block, in order: written in place by the reader, which
// makes room for a window's worth at a time.
class Events {
 public:
  const Event* begin() const { return events_.get(); }
  const Event* end() const { return events_.get() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // Where the next `more` events may go.
  Event* room(std::size_t more) {
    if (capacity_ - size_ < more) grow(more);
    return events_.get() + size_;
  }
  // The events up to `end` (from room()) are written.
  void written_up_to(const Event* end) { size_ = static_cast<std::size_t>(end - events_.get()); }

 private:
  void grow(std::size_t more);

  std::unique_ptr<Event[]> events_;
  std::size_t size_ = 0, capacity_ = 0;
};

// What is read of a stretch of the list. Its text and values point into
// the list's own bytes where they lie there, and into `kept` where they
// do not (a line or a code that two pieces of the list share).
struct Block {
  Events events;
  std::vector<CallerInLine> callers;
  std::deque<std::string> kept;  // (a deque: what it holds never moves)

  void clear() {
    events.clear();
    callers.clear();
    kept.clear();
  }
};

// About how many of the list's bytes a block covers, or how many events
// it holds, whichever comes first; it is read a stretch at a time.
inline constexpr std::size_t kBlockBytes = 64 * 1024;
inline constexpr std::size_t kBlockEvents = 8 * 1024;
inline constexpr std::size_t kStretchBytes = 8 * 1024;

// Hands `piece` to `take` in stretches of at most kStretchBytes.
template <class Take>
void in_stretches(std::string_view piece, Take&& take) {
  while (piece.size() > kStretchBytes) {
    take(piece.substr(0, kStretchBytes));
    piece.remove_prefix(kStretchBytes);
  }
  if (!piece.empty()) take(piece);
}

// Hands each of `block`'s events to `handler`: text(run, foreground,
// background, marks), escape(foreground, background), clear(), pause() and
// line_end().
template <class Handler>
void replay(const Block& block, Handler& handler) {
  for (const Event& event : block.events) {
    if (event.what == Event::kText) [[likely]] {
      handler.text({event.text, event.size}, event.foreground, event.background, event.marks);
      continue;
    }
    switch (event.what) {
      case Event::kText:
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
        handler.escape(event.foreground, event.background);
        break;
    }
  }
}

// Reads the codes of the list, whose bytes come in pieces that may end
// anywhere, even inside a code.
class CodeReader {
 public:
  // How many bytes are looked at at once: 32 where the processor can, or
  // (kSixteen, which every processor with SSE2 reads the same) 16.
  enum class Scan { kWidest, kSixteen };
  explicit CodeReader(Scan scan = Scan::kWidest);

  // The next piece, its events added to `into`; they point into the piece.
  void add(std::string_view piece, Block& into);
  // Nothing more comes: what was held back is text.
  void finish(Block& into);

 private:
  // Adds the events of `bytes` up to a code that may go on past their end
  // (when `more` may come); returns how many bytes it used. `lasting`:
  // the bytes stay where they are (else the text is kept in the block).
  std::size_t scan(std::string_view bytes, bool more, bool lasting, Block& into);

  char held_[8];  // the start of a code that the next bytes may complete
  std::size_t held_size_ = 0;
  bool wide_;
  bool ended_ = false;                             // a 0x1A byte was met
  std::int8_t foreground_ = -1, background_ = -1;  // asked for so far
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

// Reads the list with a `Reader` (CodeReader or CallerReader), handing each
// block to `take` as soon as it is read: `feed(add)` hands the list to
// `add` piece by piece, whole.
template <class Reader, class Feed, class Take>
void read_list(Feed& feed, Take&& take) {
  Reader reader;
  Block block;
  feed([&](std::string_view piece) {
    in_stretches(piece, [&](std::string_view stretch) {
      reader.add(stretch, block);
      take(block);
      block.clear();
    });
  });
  reader.finish(block);
  take(block);
}

}  // namespace render
