// A display that records what it was asked to do and a keyboard that plays a
// script of keys, for tests of the console and of the programs' screens.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "textio/screen/console_host.h"

namespace textio::testing {

class RecordingDisplay : public Display {
 public:
  explicit RecordingDisplay(int start_mode = 3, int start_row = 1, int start_column = 1)
      : start_mode_(start_mode), start_row_(start_row), start_column_(start_column) {}

  bool visible() const override { return visible_; }
  int start_mode() const override { return start_mode_; }
  int start_row() const override { return start_row_; }
  int start_column() const override { return start_column_; }
  void switch_mode(int mode) override { modes.push_back(mode); }
  void show(const ScreenView& view) override {
    ++shows;
    last.assign(view.cells, view.cells + kRows * 80);
    last_row = view.cursor_row;
    last_column = view.cursor_column;
    if (view.cursor_shown) ++shows_with_cursor;
  }
  // The cell last shown at `row`, `column`.
  Cell shown(int row, int column) const {
    return last[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
  }
  void stream(std::string_view bytes) override { streamed += bytes; }
  void stream_line_end() override { streamed += "\r\n"; }

  bool visible_ = true;
  std::vector<int> modes;
  int shows = 0;
  int shows_with_cursor = 0;
  std::vector<Cell> last = std::vector<Cell>(kRows * 80);
  int last_row = 0, last_column = 0;
  std::string streamed;

 private:
  int start_mode_, start_row_, start_column_;
};

class ScriptedKeyboard : public Keyboard {
 public:
  // Typed text: each byte one key with that character.
  void type(std::string_view text) {
    for (char c : text) keys_.push_back(Key{static_cast<std::uint8_t>(c), 0});
  }
  void press(Key key) { keys_.push_back(key); }
  Key read_key() override;
  bool empty() const { return keys_.empty(); }

 private:
  std::deque<Key> keys_;
};

}  // namespace textio::testing

#include "textio/program/journal.h"

namespace textio::testing {

// A journal that keeps what it is told: the failure reports in `lines`, what
// each concerned in `concerning`, and the successes.
class RecordingLog : public Journal {
 public:
  void failure(std::string_view report, std::string_view about) override {
    lines.emplace_back(report);
    concerning.emplace_back(about);
  }
  void success(std::string_view line) override { successes.emplace_back(line); }
  std::vector<std::string> lines;
  std::vector<std::string> concerning;
  std::vector<std::string> successes;
};

}  // namespace textio::testing
